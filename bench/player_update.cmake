# The player update packet's list half beside a plain loop reading the same bit fields.
if(TARGET mrv_client_handlers)
  mrv_bench(bench_player_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_update_bench.cpp DEPS mrv_client_handlers)
endif()
