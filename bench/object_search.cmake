# The object name search instruction through the interpreter over 20,000 packed objects served
# by the loopback content server, beside a plain loop over the same decoded names.
if(TARGET mrv_client_app)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(object_search_script ${CMAKE_CURRENT_BINARY_DIR}/object_search_script.bin)
  add_custom_command(OUTPUT ${object_search_script}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/scriptasm/scriptasm.py
      ${CMAKE_CURRENT_LIST_DIR}/object_search_script.txt -o ${object_search_script}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/object_search_script.txt ${PROJECT_SOURCE_DIR}/tools/scriptasm/scriptasm.py
    VERBATIM)
  add_custom_target(object_search_script DEPENDS ${object_search_script})
  mrv_bench(bench_object_search SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_search_bench.cpp DEPS mrv_client_app)
  if(TARGET bench_object_search)
    add_dependencies(bench_object_search object_search_script mrv_contentserver mrv_contentpack)
    target_compile_definitions(bench_object_search PRIVATE MRV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      MRV_PYTHON="${Python3_EXECUTABLE}" MRV_OBJECT_SEARCH_SCRIPT="${object_search_script}"
      MRV_CONTENTSERVER_PATH="$<TARGET_FILE:mrv_contentserver>" MRV_CONTENTPACK="$<TARGET_FILE:mrv_contentpack>")
  endif()
endif()
