# The password field's text hook (hook 51; argument: 2 when the field was submitted, 1 when its
# input was refused, 0 when it changed): Enter in the password field logs in as the login button
# does.
script "login_password_submit"
args int 1
locals int 1
push_int_local 0
push_int 2
branch_equals submitted
return
submitted:
call $LOGIN_BUTTON_SCRIPT
return
