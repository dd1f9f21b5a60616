# The logout button's release hook (hook 2): back to the login screen.
script "main_logout"
logout
return
