# The login backdrop's tick hook (hook 37): while the first start's GPU test run is pending
# (client variable $AUTO_SETUP_VAR not yet 1), nothing until the run's state is idle (1) again, which it
# is once the auto-setup has applied the results (or the run could not start); then the variable
# becomes 1, kept for later starts. The focus stays where the player has put it.
script "login_auto_setup"
var get 2 $AUTO_SETUP_VAR 0
push_int 1
branch_not pending
return
pending:
gpu_run_progress
pop_int_discard
push_int 1
branch_equals ended
return
ended:
push_int 1
var set 2 $AUTO_SETUP_VAR 0
return
