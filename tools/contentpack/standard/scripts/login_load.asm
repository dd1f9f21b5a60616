# The login screen's load hook (hook 36 of its backdrop): the tooltip box centred at the top
# (alignments 1 and 0, x 0, y 16), at least 120 x 24, framed by its three sprites, white text in
# the body font, and the keyboard focus in the name field at once. On a first start (the
# persisted client variable $AUTO_SETUP_VAR not yet 1) the GPU test run starts beside it, whose
# progress text the tooltip box shows; the backdrop's tick hook (login_auto_setup) marks the run
# done once it has ended.
script "login_load"
push_int 1
push_int 0
push_int 0
push_int 16
push_int 120
push_int 24
push_int $TOOLTIP_CORNER
push_int $TOOLTIP_EDGE
push_int $TOOLTIP_BACK
push_int 0xFFFFFF
push_int $TOOLTIP_FONT
set_tooltip_box
push_int $NAME_FIELD
focus_component
var get 2 $AUTO_SETUP_VAR 0
push_int 1
branch_equals measured
start_gpu_run
measured:
return
