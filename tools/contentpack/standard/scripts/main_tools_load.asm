# The tools panel's load hook (hook 36 of its rectangle): the bell's release hook bound to the bell
# script with an int and a text; the lantern's second option on the key "d"; the chat input
# configured (plain text, at most $CHAT_LENGTH characters); the satchel sub-interface opened under
# its container; the chat input takes the keyboard focus; last the drop-down is filled from the
# enumeration of the ground colours' names with one selection (the first entry); then the
# Diagnostics preference is set to 1 (op 717, the set of a preference by its script index), which
# shows the debug panels left of the debug corner's anchor.
script "main_tools_load"
push_int $BELL_SCRIPT
push_int $BELL_INT
push_string "$BELL_STRING"
push_string "is"
push_int $BELL_BUTTON
set_hook2
push_int 2
push_int $LANTERN_KEY
push_int $LANTERN_BUTTON
set_component_op_key_code
push_int 0
push_int 0
push_int $CHAT_LENGTH
push_int $CHAT_FIELD
set_input_field_mode
push_int $SATCHEL_PARENT
push_int $SATCHEL_INTERFACE
open_script_interface
push_int $CHAT_FIELD
focus_component
push_int $DROP_DOWN_ENUM
push_int $DROP_DOWN
fill_drop_down_from_enum
push_int 1
push_int $DROP_DOWN
set_drop_down_selection_limit
push_int $DIAGNOSTICS_INDEX
push_int 1
op 717
return
