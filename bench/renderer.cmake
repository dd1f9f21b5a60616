# The renderer's per-draw paths.
if(TARGET mrv_renderer_lighting)
  add_executable(bench_effect_blocks ${CMAKE_CURRENT_LIST_DIR}/effect_blocks_bench.cpp)
  target_link_libraries(bench_effect_blocks PRIVATE mrv_renderer_lighting benchmark::benchmark)
  mrv_link_runtime_floor(bench_effect_blocks)
endif()
