# The option menu: 500 entries filed and one build beside the same entries made with
# std::make_shared into a std::vector.
if(TARGET mrv_ui_menu)
  mrv_bench(bench_minimenu_filing SOURCES ${CMAKE_CURRENT_LIST_DIR}/minimenu_filing.cpp DEPS mrv_ui_menu)
endif()
