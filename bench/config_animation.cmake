# A frame request's skeletal bake of the standard 2,000-tick keyframe set on "TPSingleton" beside
# the same frames baked in one loop on one thread.
if(TARGET mrv_config_animation)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  mrv_bench(bench_skeletal_bake SOURCES ${CMAKE_CURRENT_LIST_DIR}/skeletal_bake_bench.cpp DEPS mrv_config_animation)
  if(TARGET bench_skeletal_bake)
    target_compile_definitions(bench_skeletal_bake PRIVATE MRV_PYTHON="${Python3_EXECUTABLE}"
      MRV_STANDARD_DESCRIPTION="${PROJECT_SOURCE_DIR}/tools/contentpack/standard")
  endif()
endif()
