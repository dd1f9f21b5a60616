# The animator's per-frame evaluation: pooled jobs beside the same updates on one thread.
if(TARGET mrv_animation)
  mrv_bench(bench_animator SOURCES ${CMAKE_CURRENT_LIST_DIR}/animator_bench.cpp DEPS mrv_animation)
endif()
