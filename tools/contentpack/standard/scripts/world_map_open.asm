# The world-map button's release hook (hook 2): the world-map sub-interface under its container,
# then the default map centred on its point in the view its component made (an interface a
# script opens runs no load hooks).
script "world_map_open"
push_int $WORLD_MAP_PARENT
push_int $WORLD_MAP_INTERFACE
open_script_interface
push_int $WORLD_MAP_ID
push_int $WORLD_MAP_CENTRE
world_map_set_map_and_centre
return
