# Content formats: DecodeContainer beside zlib, libbz2 and liblzma alone; the checked index path
# beside OpenSSL's Whirlpool and zlib's crc32.
if(TARGET mrv_content_formats)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  mrv_bench(content_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/content_bench.cpp
    DEPS mrv_content_formats OpenSSL::Crypto)
endif()
