# Model files: the decoder beside a plain walk of the same bytes.
if(TARGET mrv_renderer_models)
  mrv_bench(bench_model_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_file_bench.cpp DEPS mrv_renderer_models)
endif()
# A part's shown face runs as one recorded multi-draw beside the same ranges as separate draws.
if(TARGET mrv_renderer_models)
  mrv_bench(bench_model_draw SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_draw_bench.cpp
    ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests/HalTestSupport.cpp DEPS mrv_renderer_models mrv_renderer mrv_platform)
  if(TARGET bench_model_draw)
    target_include_directories(bench_model_draw PRIVATE ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests
      ${PROJECT_SOURCE_DIR}/client/renderer/models/tests)
  endif()
endif()

# Seam bone labels: the per-thread node pool beside std::unordered_map.
if(TARGET mrv_renderer_models)
  mrv_bench(bench_model_seams SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_seams_bench.cpp DEPS mrv_renderer_models)
endif()

# Batched scenery assembly: the model assembler beside merging the same copies one by one.
if(TARGET mrv_renderer_models)
  mrv_bench(bench_batched_scenery SOURCES ${CMAKE_CURRENT_LIST_DIR}/batched_scenery_bench.cpp DEPS mrv_renderer_models)
endif()
