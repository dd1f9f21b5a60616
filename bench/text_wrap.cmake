# Line wrapping: thirty lines of 511 bytes and a paragraph at a width in DejaVu Sans 13, with the
# heap calls of each wrap, beside the same lines kept as a vector of strings.
if(TARGET mrv_text)
  mrv_bench(bench_text_wrap SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_wrap_bench.cpp DEPS mrv_text)
  if(TARGET bench_text_wrap)
    target_compile_definitions(bench_text_wrap PRIVATE
      MRV_DEJAVU_SANS="/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
  endif()
endif()
