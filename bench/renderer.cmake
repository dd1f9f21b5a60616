# The renderer's per-draw paths: binding a draw's effect blocks.
if(TARGET mrv_renderer_lighting)
  mrv_bench(bench_effect_blocks SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_blocks_bench.cpp DEPS mrv_renderer_lighting)
endif()
# A resident shader program request beside a sorted-vector search of the same keys.
if(TARGET mrv_renderer_shaders)
  mrv_bench(bench_shader_manager SOURCES ${CMAKE_CURRENT_LIST_DIR}/shader_manager_bench.cpp
    ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests/HalTestSupport.cpp DEPS mrv_renderer_shaders mrv_hal_ogl mrv_platform)
  if(TARGET bench_shader_manager)
    target_include_directories(bench_shader_manager PRIVATE ${PROJECT_SOURCE_DIR}/libs/hal/render/OGL/tests)
  endif()
endif()
if(TARGET mrv_renderer_core)
  mrv_bench(bench_render_queue_sort SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_queue_sort_bench.cpp DEPS mrv_renderer_core)
endif()
# One view render of a queue set in steady state (fill, clear, pass preparation).
if(TARGET mrv_renderer)
  mrv_bench(bench_render_queue_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_queue_view_bench.cpp DEPS mrv_renderer)
endif()
