# Model files: the decoder beside a plain walk of the same bytes.
if(TARGET mrv_renderer_models)
  mrv_bench(bench_model_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_file_bench.cpp DEPS mrv_renderer_models)
endif()
