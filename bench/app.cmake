# Frame pacing of the client's frame loop on an empty scene, driven by the display link.
if(TARGET mrv_client_app)
  mrv_bench(bench_app_frame_pacing SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_frame_pacing.cpp DEPS mrv_client_app)
endif()
