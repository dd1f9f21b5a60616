# Ground files: decoding a four-level file into its records beside a plain walk of its bytes.
if(TARGET mrv_assets)
  mrv_bench(ground_file_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ground_file_bench.cpp DEPS mrv_assets)
endif()
