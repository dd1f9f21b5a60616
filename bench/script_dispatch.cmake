# The script interpreter's dispatch over an assembled counting loop, beside a plain switch over the
# same decoded instructions.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(script_dispatch_loop ${CMAKE_CURRENT_BINARY_DIR}/script_dispatch_loop.bin)
add_custom_command(OUTPUT ${script_dispatch_loop}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/scriptasm/scriptasm.py
    ${CMAKE_CURRENT_LIST_DIR}/script_dispatch_loop.txt -o ${script_dispatch_loop}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/script_dispatch_loop.txt ${PROJECT_SOURCE_DIR}/tools/scriptasm/scriptasm.py
  VERBATIM)
add_custom_target(script_dispatch_loop DEPENDS ${script_dispatch_loop})
mrv_bench(script_dispatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_dispatch_bench.cpp DEPS mrv_script)
if(TARGET script_dispatch)
  add_dependencies(script_dispatch script_dispatch_loop)
  target_compile_definitions(script_dispatch PRIVATE MRV_SCRIPT_DISPATCH_LOOP="${script_dispatch_loop}")
endif()
