# Network transport benchmarks: TcpSocket loopback throughput beside plain blocking sockets.
if(TARGET mrv_net)
  mrv_bench(bench_net_tcp SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_tcp.cpp DEPS mrv_net)
endif()
