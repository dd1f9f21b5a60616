# Game protocol benchmarks: the dispatcher's ciphered decode loop beside a plain memcpy.
if(TARGET mrv_protocol)
  mrv_bench(bench_protocol_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol_decode.cpp DEPS mrv_protocol)
endif()
