# Render HAL: recording on "Main" plus replay on "Deferred Render" against direct GL calls.
if(TARGET mrv_hal_ogl)
  mrv_bench(bench_hal SOURCES ${CMAKE_CURRENT_LIST_DIR}/hal_replay.cpp
    ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests/HalTestSupport.cpp DEPS mrv_hal_ogl)
  if(TARGET bench_hal)
    target_include_directories(bench_hal PRIVATE ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests)
  endif()
endif()
