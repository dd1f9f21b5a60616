# The password field's text hook (hook 51; argument: 1 when the field was submitted): Enter in
# the password field logs in as the login button does.
script "login_password_submit"
args int 1
locals int 1
push_int_local 0
push_int 1
branch_equals submitted
return
submitted:
call $LOGIN_BUTTON_SCRIPT
return
