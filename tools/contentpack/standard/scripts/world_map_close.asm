# The world-map close button's release hook (hook 2): the sub-interface under the container closed.
script "world_map_close"
push_int $WORLD_MAP_PARENT
close_script_interface
return
