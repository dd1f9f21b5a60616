# The renderer's per-draw paths: binding a draw's effect blocks.
if(TARGET mrv_renderer_lighting)
  mrv_bench(bench_effect_blocks SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_blocks_bench.cpp DEPS mrv_renderer_lighting)
endif()
