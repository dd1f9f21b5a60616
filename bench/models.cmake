# Model files: the decoder beside a plain walk of the same bytes.
if(TARGET mrv_renderer_models)
  mrv_bench(bench_model_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_file_bench.cpp DEPS mrv_renderer_models)
endif()
# Seam bone labels: the per-thread node pool beside std::unordered_map.
if(TARGET mrv_renderer_models)
  mrv_bench(bench_model_seams SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_seams_bench.cpp DEPS mrv_renderer_models)
endif()
