# Group reads through the disk cache's thread beside a plain prepared-statement SELECT loop on
# one connection over the same rows, decoding included in both.
if(TARGET mrv_content)
  mrv_bench(disk_cache_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/disk_cache_bench.cpp DEPS mrv_content)
endif()
