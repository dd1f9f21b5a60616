# Thread pool throughput and latency beside std::async, and maths kernel rates.
if(TARGET mrv_core)
  mrv_bench(bench_pool_math_pool SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_math_pool.cpp DEPS mrv_core)
  mrv_bench(bench_pool_math_maths SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_math_maths.cpp DEPS mrv_core)
endif()
