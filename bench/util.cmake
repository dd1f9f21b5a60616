# Core utilities: Whirlpool beside libcrypto's WHIRLPOOL, ISAAC, Windows-1252 to UTF-8.
if(TARGET mrv_core)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  mrv_bench(util_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/util_bench.cpp DEPS mrv_core OpenSSL::Crypto)
endif()
