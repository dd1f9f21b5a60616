# The status text's tick hook (hook 37): "Connecting..." while the world reply code is -3,
# "Login failed (code N)" for a login that ended without the world (a server's refusal, or the
# client's own code such as -5 when the attempts to reach the server ran out, also after a lost
# world); the idle code -2 and the accepted login's 2 leave the text as it is.
script "login_status"
locals int 1
world_reply_code
pop_int_local 0
push_int_local 0
push_int -3
branch_equals connecting
push_int_local 0
push_int -2
branch_equals done
push_int_local 0
push_int 2
branch_equals done
push_string "Login failed (code "
push_int_local 0
append_signed
push_string ")"
concatenate
push_int $STATUS_TEXT
set_text
return
connecting:
push_string "Connecting..."
push_int $STATUS_TEXT
set_text
done:
return
