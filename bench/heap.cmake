# Allocation pairs through the allocator stack and the small-block pools beside glibc and mimalloc.
mrv_bench(heap_alloc_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/heap_alloc_bench.cpp DEPS mrv_heap)
if(TARGET heap_alloc_bench)
  mrv_heap_link_floor(heap_alloc_bench)
endif()
