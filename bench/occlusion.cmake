# The occlusion grid's read-back decode beside a scalar loop of the same formula.
if(TARGET mrv_renderer_core)
  mrv_bench(bench_occlusion_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/occlusion_decode_bench.cpp DEPS mrv_renderer_core)
endif()
