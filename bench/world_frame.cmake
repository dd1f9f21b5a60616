# The client's frame in the standard world, against the loopback content and game servers.
if(TARGET mrv_client_app)
  mrv_bench(bench_world_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/world_frame.cpp DEPS mrv_client_app)
  if(TARGET bench_world_frame)
    target_compile_definitions(bench_world_frame PRIVATE MRV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      MRV_CONTENTSERVER_PATH="$<TARGET_FILE:mrv_contentserver>" MRV_CONTENTPACK="$<TARGET_FILE:mrv_contentpack>"
      MRV_GAMESERVER_PATH="${PROJECT_SOURCE_DIR}/tools/gameserver/gameserver.py")
    add_dependencies(bench_world_frame mrv_contentserver mrv_contentpack)
  endif()
endif()
