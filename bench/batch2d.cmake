# The 2-D batch: 10,000 quads of one texture batched against each flushed alone.
if(TARGET mrv_text)
  mrv_bench(bench_batch2d SOURCES ${CMAKE_CURRENT_LIST_DIR}/batch2d.cpp
    ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests/HalTestSupport.cpp DEPS mrv_text mrv_hal_ogl mrv_platform)
  if(TARGET bench_batch2d)
    target_include_directories(bench_batch2d PRIVATE ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests)
  endif()
endif()
