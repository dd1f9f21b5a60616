# The login button's release hook (hook 2): the world login with the two fields' texts, flag 0
# and an empty code.
script "login_button"
push_int $NAME_FIELD
get_text
push_int $PASSWORD_FIELD
get_text
push_string ""
push_int 0
world_login_with_password
return
