# Render HAL: recording on "Main" plus replay on "Deferred Render" against direct GL calls
# (bench_hal), and submitted draws of small items recorded on "Main" (and replayed) against the
# same draws issued directly on the render thread (bench_hal_draw).
if(TARGET mrv_hal_ogl)
  foreach(hal_bench bench_hal:hal_replay bench_hal_draw:hal_draw)
    string(REPLACE ":" ";" hal_bench ${hal_bench})
    list(GET hal_bench 0 hal_bench_target)
    list(GET hal_bench 1 hal_bench_source)
    mrv_bench(${hal_bench_target} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${hal_bench_source}.cpp
      ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests/HalTestSupport.cpp DEPS mrv_hal_ogl)
    if(TARGET ${hal_bench_target})
      target_include_directories(${hal_bench_target} PRIVATE ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests)
    endif()
  endforeach()
endif()
