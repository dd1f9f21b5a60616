# Entity pools beside plain heap objects, and one tick-table ticket's round trip.
if(TARGET mrv_scene_entities)
  mrv_bench(scene_entities_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_entities_bench.cpp
    DEPS mrv_scene_entities mrv_config)
endif()
