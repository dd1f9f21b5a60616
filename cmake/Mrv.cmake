# Helpers every folder uses to declare its library, executables, tests and benchmarks.

# Links the runtime floor (replaced operators, thread creation, first initialiser) into an
# executable when it is switched on and built.
function(mrv_link_runtime_floor target)
  if(MRV_RUNTIME_FLOOR)
    target_link_libraries(${target} PRIVATE $<TARGET_NAME_IF_EXISTS:mrv_runtime_floor>)
  endif()
  # Exported symbols so crash reports can name frames.
  target_link_options(${target} PRIVATE -rdynamic)
endfunction()

# mrv_library(NAME SOURCES ... [DEPS ...]) or a glob of every .cpp under the folder except tests/.
function(mrv_library name)
  cmake_parse_arguments(A "GLOB" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    file(GLOB_RECURSE globbed CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(FILTER globbed EXCLUDE REGEX "/tests/")
    list(FILTER globbed EXCLUDE REGEX "/floor/")
    list(APPEND srcs ${globbed})
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  if(A_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_DEPS})
  endif()
endfunction()

# mrv_executable(NAME SOURCES ... [DEPS ...])
function(mrv_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  mrv_link_runtime_floor(${name})
endfunction()

# mrv_test(NAME SOURCES ... [DEPS ...] [TIMEOUT s] [NO_MAIN] [SERIAL] [LABELS ...] [ENV ...])
# Each gtest case becomes one CTest test with a time-out (60 s by default).
function(mrv_test name)
  cmake_parse_arguments(A "NO_MAIN;SERIAL" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 60)
  endif()
  add_executable(${name} ${A_SOURCES})
  # Fixtures beside the test sources are found through this path, not __FILE__ (which a
  # compiler cache may rewrite to a relative path).
  target_compile_definitions(${name} PRIVATE MRV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(A_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  mrv_link_runtime_floor(${name})
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  if(A_ENV)
    # gtest_discover_tests flattens property lists, so several variables cannot travel as one
    # ENVIRONMENT value: run the listing and every case through env(1) instead.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${A_ENV}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})
endfunction()

# One test executable per tests/*_test.cpp of the calling folder, named PREFIX_<file stem>.
function(mrv_glob_tests prefix)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    if(stem IN_LIST A_EXCLUDE)
      continue()
    endif()
    mrv_test(${prefix}_${stem} SOURCES ${t} DEPS ${A_DEPS})
  endforeach()
endfunction()

# mrv_bench(NAME SOURCES ... [DEPS ...])
find_package(benchmark QUIET)
function(mrv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  mrv_link_runtime_floor(${name})
endfunction()
