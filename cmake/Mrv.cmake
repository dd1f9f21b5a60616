# Helpers every folder uses to declare its library, executables, tests and benchmarks.

# Sanitizer builds: every executable carries the runtimes' default options and the suppression
# files beside this file, so a program reports alike under CTest, by hand or as a child process.
if(MRV_SANITIZE)
  add_library(mrv_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizers/SanitizerDefaults.cpp)
  target_compile_definitions(mrv_sanitizer_defaults PRIVATE
    MRV_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/sanitizers/lsan.supp"
    MRV_TSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/sanitizers/tsan.supp")
endif()

# Sanitized programs run slower: their tests get more time (TSan's slow-down is the largest).
if(MRV_SANITIZE MATCHES "thread")
  set(MRV_TEST_TIMEOUT_SCALE 3)
elseif(MRV_SANITIZE)
  set(MRV_TEST_TIMEOUT_SCALE 3)
else()
  set(MRV_TEST_TIMEOUT_SCALE 1)
endif()

# The test programs' own sources compile without optimisation: they are a third of the
# translation units and most of their time goes to code generation, while what they exercise
# lives in the libraries, built as the build type says.
set(MRV_TEST_COMPILE_OPTIONS "-O0" CACHE STRING "Compile options of the test programs' own sources")

# GoogleTest and the standard headers most test sources include, precompiled once per build tree
# and reused by every test program: parsing them was about a second of each test source's compile.
# The header target is an executable, so it compiles as the test programs do (position-independent
# executable code); its header is valid for them since they share every flag it depends on, -pthread
# too (some libraries' flags bring it, and the macro it defines would otherwise turn the header away).
option(MRV_TEST_PCH "Precompile the headers the test programs share" ON)
if(MRV_TEST_PCH)
  add_executable(mrv_test_pch ${CMAKE_CURRENT_LIST_DIR}/TestPch.cpp)
  target_link_libraries(mrv_test_pch PRIVATE GTest::gtest)
  target_compile_options(mrv_test_pch PRIVATE ${MRV_TEST_COMPILE_OPTIONS} -pthread)
  set_target_properties(mrv_test_pch PROPERTIES CXX_COMPILER_LAUNCHER "${MRV_PCH_COMPILER_LAUNCHER}")
  target_precompile_headers(mrv_test_pch PRIVATE <gtest/gtest.h> <algorithm> <array> <atomic>
    <chrono> <cmath> <cstdio> <cstdlib> <cstring> <fstream> <functional> <map> <memory> <mutex>
    <optional> <set> <sstream> <string> <thread> <unordered_map> <vector>)
endif()

# The standard headers most library sources include, precompiled once per build tree and reused
# by every library: they were four fifths of a library source's preprocessed lines, and parsing
# them about a third of its compile time. The header target is a static library, so it compiles as
# the libraries do; -pthread, which some libraries' flags bring, is on for all of them, since its
# macro would otherwise turn the header away. Clang's header carries no time stamps, so a cached
# copy stays valid in another clone. A library with a source that reads the build's date or time
# goes without, so the cache's sloppiness about those macros never reaches it.
option(MRV_LIBRARY_PCH "Precompile the standard headers the libraries share" ON)
set(MRV_LIBRARY_PCH_OPTIONS -pthread)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND MRV_LIBRARY_PCH_OPTIONS "SHELL:-Xclang -fno-pch-timestamp")
endif()
if(MRV_LIBRARY_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  add_library(mrv_library_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/LibraryPch.cpp)
  target_compile_options(mrv_library_pch PRIVATE ${MRV_LIBRARY_PCH_OPTIONS})
  set_target_properties(mrv_library_pch PROPERTIES CXX_COMPILER_LAUNCHER "${MRV_PCH_COMPILER_LAUNCHER}")
  target_precompile_headers(mrv_library_pch PRIVATE <algorithm> <array> <atomic> <chrono> <cmath>
    <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque> <fstream> <functional>
    <iterator> <limits> <map> <memory> <mutex> <new> <optional> <set> <sstream> <string> <string_view>
    <thread> <unordered_map> <utility> <vector>)
endif()

# Reuses the libraries' precompiled header in target, unless one of its sources uses the time
# macros.
function(mrv_use_library_pch target)
  if(NOT TARGET mrv_library_pch)
    return()
  endif()
  mrv_sources_matching(${target} "__DATE__|__TIME__" stamped)
  if(stamped)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM mrv_library_pch)
  target_compile_options(${target} PRIVATE ${MRV_LIBRARY_PCH_OPTIONS})
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${MRV_PCH_COMPILER_LAUNCHER}")
endfunction()

# Links the runtime floor (replaced operators, thread creation, first initialiser) into an
# executable when it is switched on and built; in sanitizer builds, the sanitizer defaults.
function(mrv_link_runtime_floor target)
  if(MRV_RUNTIME_FLOOR)
    target_link_libraries(${target} PRIVATE $<TARGET_NAME_IF_EXISTS:mrv_runtime_floor>)
  endif()
  if(TARGET mrv_sanitizer_defaults)
    target_link_libraries(${target} PRIVATE mrv_sanitizer_defaults)
  endif()
  mrv_quiet_regex_warning(${target})
  # Exported symbols so crash reports can name frames.
  target_link_options(${target} PRIVATE -rdynamic)
endfunction()

# A target with a source that includes <regex> goes without -Wmaybe-uninitialized where
# MRV_QUIET_REGEX_WARNING is on (see the top-level CMakeLists.txt): the whole target, so its
# sources batch as in every other build tree.
function(mrv_quiet_regex_warning target)
  if(NOT MRV_QUIET_REGEX_WARNING)
    return()
  endif()
  mrv_sources_matching(${target} "^#include <regex>" sources)
  if(sources)
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# The source files of target (absolute paths; generator expressions and generated files left
# out) with a line that matches regex, into out.
function(mrv_sources_matching target regex out)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(found "")
  foreach(src ${srcs})
    if(src MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${src})
      set(src ${dir}/${src})
    endif()
    if(EXISTS ${src})
      file(STRINGS ${src} lines REGEX "${regex}")
      if(lines)
        list(APPEND found ${src})
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# mrv_library(NAME SOURCES ... [DEPS ...]) or a glob of every .cpp under the folder except tests/
# and the sub-folders with a CMakeLists.txt of their own (targets of their own).
function(mrv_library name)
  cmake_parse_arguments(A "GLOB" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    # Paths below the folder, so that the folders a clone lies in never match the filters.
    file(GLOB_RECURSE globbed CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(FILTER globbed EXCLUDE REGEX "(^|/)(tests|floor)/")
    file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
      ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(list_file ${own_lists})
      get_filename_component(sub ${list_file} DIRECTORY)
      foreach(src ${globbed})
        string(FIND "${src}" "${sub}/" at)
        if(at EQUAL 0)
          list(REMOVE_ITEM globbed ${src})
        endif()
      endforeach()
    endforeach()
    list(APPEND srcs ${globbed})
  endif()
  add_library(${name} STATIC ${srcs})
  mrv_quiet_regex_warning(${name})
  mrv_use_library_pch(${name})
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
# Each gtest case becomes one CTest test with a time-out (60 s by default). SERIAL cases run each
# under a private X display, a few at a time.
function(mrv_test name)
  cmake_parse_arguments(A "NO_MAIN;SERIAL" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 60)
  endif()
  math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${MRV_TEST_TIMEOUT_SCALE}")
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
  target_compile_options(${name} PRIVATE ${MRV_TEST_COMPILE_OPTIONS})
  if(MRV_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM mrv_test_pch)
    target_compile_options(${name} PRIVATE -pthread)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${MRV_PCH_COMPILER_LAUNCHER}")
  endif()
  # What the program's variants (mrv_test_variant) run their cases with too.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(APPEND A_LABELS "${folder}/${name}")
  set_target_properties(${name} PROPERTIES MRV_TEST_TIMEOUT ${A_TIMEOUT} MRV_TEST_SERIAL "${A_SERIAL}"
    MRV_TEST_LABELS "${A_LABELS}")
  set_property(GLOBAL APPEND PROPERTY MRV_TEST_PROGRAMS "${folder}/${name}")
  mrv_register_cases(${name} ${name}_TESTS "${A_ENV}" "" "")
endfunction()

# The environment of a GL 4.1 driver's answer (macOS' version), for a variant's ENV.
set(MRV_GL41_ENV MESA_GL_VERSION_OVERRIDE=4.1 MESA_GLSL_VERSION_OVERRIDE=410)

# mrv_test_variant(BASE TAG SOURCES ... ENV VAR=VALUE... [SUITES ...] [EXCLUDE patterns...])
# The cases of SOURCES in the test program BASE once more, under another environment (a Mesa
# override), as "TAG/<Suite>.<Case>": no second program. The suites are the first arguments of
# the sources' TEST, TEST_F and TEST_P lines; a suite named by a macro comes in SUITES instead.
# EXCLUDE takes gtest filter patterns of cases the variant leaves out.
function(mrv_test_variant base tag)
  cmake_parse_arguments(A "" "" "SOURCES;ENV;SUITES;EXCLUDE" ${ARGN})
  if(NOT A_ENV)
    message(FATAL_ERROR "mrv_test_variant(${base} ${tag}): no ENV, so the cases would run as the base's")
  endif()
  # The base's sources as absolute paths: a variant's sources must be among them.
  get_target_property(base_srcs ${base} SOURCES)
  get_target_property(base_dir ${base} SOURCE_DIR)
  set(compiled "")
  foreach(src ${base_srcs})
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${base_dir})
    list(APPEND compiled ${src})
  endforeach()
  set(suites ${A_SUITES})
  set(instantiated "")
  foreach(src ${A_SOURCES})
    if(src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(src ${src} ABSOLUTE)
    if(NOT src IN_LIST compiled)
      message(FATAL_ERROR "mrv_test_variant(${base} ${tag}): ${base} does not compile ${src}")
    endif()
    file(STRINGS ${src} lines REGEX "^[ \t]*TEST(_F|_P)?\\([ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*,")
    foreach(line ${lines})
      string(REGEX MATCH "^[ \t]*TEST(_F|_P)?\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)" m "${line}")
      set(kind "${CMAKE_MATCH_1}")
      set(suite ${CMAKE_MATCH_2})
      # Upper case with underscores is a macro: its name is not the suite's.
      if(suite MATCHES "^[A-Z][A-Z0-9_]*$")
        if(NOT A_SUITES)
          message(FATAL_ERROR "mrv_test_variant(${base} ${tag}): ${src} names a suite by the macro ${suite}: pass SUITES")
        endif()
        continue()
      endif()
      list(APPEND suites ${suite})
      if(kind STREQUAL "_P")
        list(APPEND instantiated ${suite})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  if(NOT suites)
    message(FATAL_ERROR "mrv_test_variant(${base} ${tag}): no suites in ${A_SOURCES}")
  endif()
  set(patterns "")
  foreach(suite ${suites})
    list(APPEND patterns "${suite}.*")
  endforeach()
  # Parameterised cases are listed as "<Instantiation>/<Suite>.<Case>/<Param>". A macro-named
  # suite may be parameterised too: its instantiated names are matched as well.
  list(APPEND instantiated ${A_SUITES})
  list(REMOVE_DUPLICATES instantiated)
  foreach(suite ${instantiated})
    list(APPEND patterns "*/${suite}.*")
  endforeach()
  list(JOIN patterns ":" filter)
  if(A_EXCLUDE)
    list(JOIN A_EXCLUDE ":" excluded)
    string(APPEND filter "-${excluded}")
  endif()
  mrv_register_cases(${base} ${base}_${tag}_TESTS "${A_ENV}" "${tag}/" "${filter}")
endfunction()

# The CTest cases of the test program target (those the gtest filter keeps, all without one),
# named prefix<Suite>.<Case>, into the list variable list: the launcher, time-out, display slot
# and labels of the program's mrv_test, the environment env through env(1). The launcher is set
# on the target only while gtest_discover_tests reads it, and kept as MRV_TEST_LAUNCHER.
function(mrv_register_cases target list env prefix filter)
  get_target_property(timeout ${target} MRV_TEST_TIMEOUT)
  get_target_property(serial ${target} MRV_TEST_SERIAL)
  get_target_property(labels ${target} MRV_TEST_LABELS)
  set(props TIMEOUT ${timeout})
  set(launcher "")
  if(serial)
    # Cases that place windows, take the input focus or type keys each run under an X display of
    # their own, so the rest of the tests go on beside them. Each takes a "displays" slot: the
    # build folder's display-slots.json (written by scripts/test.sh) says how many run at once. A high cost
    # starts them first, since they are the longest.
    set(launcher "${PROJECT_SOURCE_DIR}/scripts/own-display.sh")
    list(APPEND props RESOURCE_GROUPS displays:1 COST 1000)
  endif()
  if(MRV_SANITIZE MATCHES "address")
    # Address builds run without Mesa's disk shader cache, so no case's GL programs come from
    # what another process stored.
    list(PREPEND env "MESA_SHADER_CACHE_DISABLE=true")
    # Under the GL 4.1 override, or in a program with a 4.1 context of its own ("41" in the name),
    # LeakSanitizer's exit check crashes in its own thread tracer: those cases run without it,
    # while their sources run leak-checked at the driver's own version.
    if("MESA_GL_VERSION_OVERRIDE=4.1" IN_LIST env OR (NOT prefix AND target MATCHES "41"))
      list(APPEND env "ASAN_OPTIONS=detect_leaks=0:check_initialization_order=1")
    endif()
  endif()
  if(env)
    # gtest_discover_tests flattens property lists, so several variables cannot travel as one
    # ENVIRONMENT value: run the listing and every case through env(1) instead.
    list(APPEND launcher env ${env})
  endif()
  if(NOT prefix)
    set_property(TARGET ${target} PROPERTY MRV_TEST_LAUNCHER ${launcher})
  endif()
  # gtest_discover_tests takes the launcher from the target when it is called.
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
  get_target_property(dir ${target} BINARY_DIR)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    WORKING_DIRECTORY ${dir}
    TEST_PREFIX "${prefix}"
    TEST_FILTER "${filter}"
    TEST_LIST ${list}
    PROPERTIES ${props})
  get_property(base_launcher TARGET ${target} PROPERTY MRV_TEST_LAUNCHER)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${base_launcher})
  # Every case is labelled "<folder>/<test target>" besides the given labels, so ctest -L picks
  # the tests of a folder. gtest_discover_tests would flatten a list of labels, and the cases
  # are named only at CTest time: this script runs after the include file and sets them.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${list}_label.cmake)
  file(WRITE ${script}
    "if(${list})\n"
    "  set_tests_properties(\${${list}} PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# The tests/*_test.cpp files of the calling folder, but the EXCLUDEd stems, as one test program
# PREFIX_tests: each folder links its libraries once, not once per test file. TIMEOUT is mrv_test's
# and holds for every file of the program.
function(mrv_glob_tests prefix)
  cmake_parse_arguments(A "" "TIMEOUT" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  set(srcs "")
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    if(NOT stem IN_LIST A_EXCLUDE)
      list(APPEND srcs ${t})
    endif()
  endforeach()
  if(NOT srcs)
    return()
  endif()
  set(options "")
  if(A_TIMEOUT)
    list(APPEND options TIMEOUT ${A_TIMEOUT})
  endif()
  mrv_test(${prefix}_tests SOURCES ${srcs} DEPS ${A_DEPS} ${options})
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

# The target mrv_test_subset: the test programs whose "<folder>/<test target>" matches
# MRV_TEST_SUBSET, and the content packer the shared content fixture runs.
function(mrv_define_test_subset)
  if(NOT MRV_TEST_SUBSET)
    return()
  endif()
  add_custom_target(mrv_test_subset)
  get_property(programs GLOBAL PROPERTY MRV_TEST_PROGRAMS)
  foreach(program ${programs})
    if(program MATCHES "${MRV_TEST_SUBSET}")
      get_filename_component(target ${program} NAME)
      add_dependencies(mrv_test_subset ${target})
    endif()
  endforeach()
  if(TARGET mrv_contentpack)
    add_dependencies(mrv_test_subset mrv_contentpack)
  endif()
endfunction()

# Batched compiles: each target's C++ sources are compiled up to MRV_UNITY_BATCH at a time, as one
# translation unit that includes them, so the headers they share are parsed and their templates
# instantiated once per batch instead of once per source. scripts/unity_batches.py groups them so
# that no two sources of a batch define a namespace-scope name alike. The batch files include their
# sources by paths relative to themselves, so the compiler cache hits from a clone in another
# folder. A source with compile properties of its own (options, definitions, no precompiled
# header), a generated one and one listed in unity-alone.txt beside this file (a clash the grouping
# cannot see) compile by themselves.
option(MRV_UNITY "Compile each target's C++ sources in batches" ON)
set(MRV_UNITY_BATCH 8 CACHE STRING "C++ sources a batched translation unit includes at most")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt MRV_UNITY_ALONE REGEX "^[^#]")

# Batches the sources of every target defined in dir and the folders below it.
function(mrv_unity_targets dir)
  if(NOT MRV_UNITY)
    return()
  endif()
  set(MRV_UNITY_REQUESTS "")
  mrv_unity_collect(${dir})
  if(NOT MRV_UNITY_REQUESTS)
    return()
  endif()
  set(requests ${CMAKE_BINARY_DIR}/mrv_unity_requests.txt)
  set(answer ${CMAKE_BINARY_DIR}/mrv_unity_batches.txt)
  list(JOIN MRV_UNITY_REQUESTS "\n" text)
  file(WRITE ${requests} "${text}\n")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/unity_batches.py ${requests} ${answer}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/unity_batches.py failed (${rc})")
  endif()
  file(STRINGS ${answer} lines)
  set(previous "")
  foreach(line ${lines})
    string(FIND "${line}" "\t" tab)
    string(SUBSTRING "${line}" 0 ${tab} target)
    math(EXPR from "${tab} + 1")
    string(SUBSTRING "${line}" ${from} -1 sources)
    string(REPLACE "|" ";" sources "${sources}")
    if(NOT target STREQUAL previous)
      set(index 0)
      set(previous ${target})
    endif()
    get_target_property(bdir ${target} BINARY_DIR)
    set(out_dir ${bdir}/mrv_unity)
    set(content "")
    foreach(abs ${sources})
      file(RELATIVE_PATH rel ${out_dir} ${abs})
      string(APPEND content "#include \"${rel}\"\n")
    endforeach()
    set(batch ${out_dir}/${target}_${index}.cpp)
    mrv_unity_write(${batch} "${content}")
    set_property(TARGET ${target} APPEND PROPERTY MRV_UNITY_FILES ${batch})
    math(EXPR index "${index} + 1")
  endforeach()
  get_property(targets GLOBAL PROPERTY MRV_UNITY_TARGETS)
  foreach(target ${targets})
    get_target_property(kept ${target} MRV_UNITY_KEPT)
    get_target_property(files ${target} MRV_UNITY_FILES)
    if(NOT kept)
      set(kept "")
    endif()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${files})
  endforeach()
endfunction()

# The batchable sources of the targets in dir and below, as requests for scripts/unity_batches.py
# in MRV_UNITY_REQUESTS (the caller's); the sources that stay are kept as MRV_UNITY_KEPT.
function(mrv_unity_collect dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    mrv_unity_split(${target} request)
    if(request)
      list(APPEND MRV_UNITY_REQUESTS "${request}")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    mrv_unity_collect(${sub})
  endforeach()
  set(MRV_UNITY_REQUESTS "${MRV_UNITY_REQUESTS}" PARENT_SCOPE)
endfunction()

# Splits target's sources into those that stay and those to batch; out is the request line,
# empty when fewer than two can be batched.
function(mrv_unity_split target out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(sdir ${target} SOURCE_DIR)
  set(kept "")
  set(batched "")
  foreach(src ${srcs})
    if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
      list(APPEND kept ${src})
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${sdir})
    set(alone OFF)
    foreach(prop GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
        SKIP_PRECOMPILE_HEADERS)
      get_property(value SOURCE ${abs} TARGET_DIRECTORY ${target} PROPERTY ${prop})
      if(value)
        set(alone ON)
      endif()
    endforeach()
    string(FIND "${abs}" "${PROJECT_SOURCE_DIR}/" at)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    if(alone OR NOT at EQUAL 0 OR rel IN_LIST MRV_UNITY_ALONE)
      list(APPEND kept ${src})
    else()
      list(APPEND batched ${abs})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY MRV_UNITY_KEPT ${kept})
  set_property(GLOBAL APPEND PROPERTY MRV_UNITY_TARGETS ${target})
  list(JOIN batched "|" joined)
  set(${out} "${target}\t${MRV_UNITY_BATCH}\t${joined}" PARENT_SCOPE)
endfunction()

# Writes a batch file only when its text changed, so a new configure run recompiles nothing.
function(mrv_unity_write path content)
  set(staged ${path}.new)
  file(WRITE ${staged} "/* Sources compiled as one translation unit (cmake/Mrv.cmake). */\n${content}")
  file(COPY_FILE ${staged} ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${staged})
endfunction()
