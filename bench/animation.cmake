# The animator's per-frame evaluation: pooled jobs beside the same updates on one thread.
if(TARGET mrv_animation)
  mrv_bench(bench_animator SOURCES ${CMAKE_CURRENT_LIST_DIR}/animator_bench.cpp DEPS mrv_animation)
endif()
# Per-tick sampling of the standard set's 2,000-tick, 64-bone keyframe set (the load task's ranges
# on "TPSingleton" beside the same ticks sampled in one loop on one thread), and a frame request's
# skeletal bake of it (the bake's ranges beside the same frames baked in one loop).
if(TARGET mrv_animation AND TARGET mrv_sequence_frames)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  mrv_bench(bench_frame_sampling SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_sampling_bench.cpp DEPS mrv_animation)
  mrv_bench(bench_skeletal_bake SOURCES ${CMAKE_CURRENT_LIST_DIR}/skeletal_bake_bench.cpp DEPS mrv_sequence_frames)
  foreach(b bench_frame_sampling bench_skeletal_bake)
    if(TARGET ${b})
      target_compile_definitions(${b} PRIVATE MRV_PYTHON="${Python3_EXECUTABLE}"
        MRV_STANDARD_DESCRIPTION="${PROJECT_SOURCE_DIR}/tools/contentpack/standard")
    endif()
  endforeach()
endif()
