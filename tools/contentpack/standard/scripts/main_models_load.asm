# The Dyer's head component's load hook (hook 36): it shows the head of NPC $MODEL_NPC turned by
# its view; the other model component shows object $MODEL_OBJECT (count 1) through the object's
# own 2-D view.
script "main_models_load"
# set_component_npc_head
push_int $MODEL_NPC
push_int $NPC_HEAD_MODEL
op 304 0
# set_component_model_view: view offsets x, y, pitch, yaw, roll, zoom
push_int $HEAD_VIEW_0
push_int $HEAD_VIEW_1
push_int $HEAD_VIEW_2
push_int $HEAD_VIEW_3
push_int $HEAD_VIEW_4
push_int $HEAD_VIEW_5
push_int $NPC_HEAD_MODEL
op 986 0
# set_component_object: object, count
push_int $MODEL_OBJECT
push_int 1
push_int $OBJECT_MODEL
op 1051 0
return
