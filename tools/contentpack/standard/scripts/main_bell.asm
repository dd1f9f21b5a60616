# The bell's release hook, bound at run time by the tools panel's load hook: the bell text shows
# the hook's text argument followed by its int argument.
script "main_bell"
args int 1 string 1
locals int 1 string 1
push_string_local 0
push_int_local 0
append_signed
push_int $BELL_TEXT
set_text
return
