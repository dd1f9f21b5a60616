# The chat input's text hook (hook 51; argument: 2 when the field was submitted, 1 when its input
# was refused, 0 when it changed): Enter shows the typed line in the chat panel's line, empties
# the input and says the line in public chat.
script "main_chat_submit"
args int 1
locals int 1 string 1
push_int_local 0
push_int 2
branch_equals submitted
return
submitted:
push_int $CHAT_FIELD
get_text
pop_string_local 0
push_string_local 0
push_int $CHAT_LINE
set_text
push_string ""
push_int $CHAT_FIELD
set_text
push_string_local 0
op 291
return
