# Render HAL draw path: submitted draws of small items recorded on "Main" (and replayed) against
# the same draws issued directly on the render thread.
if(TARGET mrv_hal_ogl)
  mrv_bench(bench_hal_draw SOURCES ${CMAKE_CURRENT_LIST_DIR}/hal_draw.cpp
    ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests/HalTestSupport.cpp DEPS mrv_hal_ogl)
  if(TARGET bench_hal_draw)
    target_include_directories(bench_hal_draw PRIVATE ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests)
  endif()
endif()
