# The scene walk: culling a tree of groups beside a flat loop over its leaves.
if(TARGET mrv_renderer_core)
  mrv_bench(bench_culling SOURCES ${CMAKE_CURRENT_LIST_DIR}/culling_bench.cpp DEPS mrv_renderer_core)
endif()
