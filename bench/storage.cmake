# Key/value store and settings-table throughput against a plain SQLite loop.
if(TARGET mrv_storage)
  mrv_bench(storage_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/storage_bench.cpp DEPS mrv_storage)
endif()
