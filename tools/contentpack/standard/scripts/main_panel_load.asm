# The main panel's load hook (hook 36 of its rectangle): the name text shows the local player's
# name.
script "main_panel_load"
local_player_name
push_int $PLAYER_NAME_TEXT
set_text
return
