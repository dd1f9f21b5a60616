# Definition record benchmarks: the column index lookup beside a plain binary search.
if(TARGET mrv_config)
  mrv_bench(bench_column_index SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_column_index.cpp DEPS mrv_config)
endif()
