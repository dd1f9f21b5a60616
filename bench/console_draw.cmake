# The open console's drawing: 1 MiB of output beside 20 lines.
if(TARGET mrv_client_dev)
  mrv_bench(bench_console_draw SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_draw_bench.cpp
    ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests/HalTestSupport.cpp DEPS mrv_client_dev mrv_text mrv_hal_ogl mrv_platform)
  if(TARGET bench_console_draw)
    target_include_directories(bench_console_draw PRIVATE ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests)
    target_compile_definitions(bench_console_draw PRIVATE
      MRV_DEJAVU_SANS="/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
  endif()
endif()
