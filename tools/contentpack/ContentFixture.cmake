# The standard content fixture, for test folders anywhere in the tree (include this file):
#   ${MRV_CONTENT_FIXTURE}       CTest fixture name that makes the keys and the standard set
#   ${MRV_CONTENT_STANDARD_DIR}  the standard set (master.bin, index/, group/, files/, manifest.json)
#   ${MRV_CONTENT_KEYS_DIR}      the key folder (keys, master_index.pem, login.pem, appeal.pem)
#   mrv_require_content_standard(target) after mrv_test/mrv_glob_tests: every test of the target
#   requires the fixture and the target sees MRV_CONTENT_STANDARD_DIR / MRV_CONTENT_KEYS_DIR as
#   string macros. The calling folder gets a setup test of its own, so its tests also run alone
#   (ctest --test-dir on that folder); make-standard.sh keeps a set that is still fresh.
include_guard(DIRECTORY)
set(MRV_CONTENT_FIXTURE content_standard)
set(MRV_CONTENT_STANDARD_SEED 1)
set(MRV_CONTENT_TESTDATA_DIR ${CMAKE_BINARY_DIR}/testdata)
set(MRV_CONTENT_STANDARD_DIR ${MRV_CONTENT_TESTDATA_DIR}/standard)
set(MRV_CONTENT_KEYS_DIR ${MRV_CONTENT_TESTDATA_DIR}/keys)

# The setup test of the calling folder (named setup, by default from the folder).
function(mrv_add_content_standard_setup)
  get_directory_property(added MRV_CONTENT_SETUP_ADDED)
  if(added)
    return()
  endif()
  set_directory_properties(PROPERTIES MRV_CONTENT_SETUP_ADDED ON)
  if(ARGC GREATER 0)
    set(name ${ARGV0})
  else()
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" folder "${folder}")
    set(name content_standard_setup_${folder})
  endif()
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/contentpack/make-standard.sh $<TARGET_FILE:mrv_contentpack>
            ${PROJECT_SOURCE_DIR}/scripts/make-keys.sh ${MRV_CONTENT_TESTDATA_DIR} ${MRV_CONTENT_STANDARD_SEED})
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${MRV_CONTENT_FIXTURE} TIMEOUT 120)
endfunction()

function(mrv_require_content_standard target)
  mrv_add_content_standard_setup()
  add_dependencies(${target} mrv_contentpack)
  target_compile_definitions(${target} PRIVATE
    MRV_CONTENT_STANDARD_DIR="${MRV_CONTENT_STANDARD_DIR}"
    MRV_CONTENT_KEYS_DIR="${MRV_CONTENT_KEYS_DIR}")
  # gtest_discover_tests names the tests only at CTest time; this script runs after its include
  # file and marks every discovered test of the target.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_content_fixture.cmake)
  file(WRITE ${script}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED ${MRV_CONTENT_FIXTURE})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# The standard world with one map square file broken per case (world/bad_squares.py):
#   ${MRV_CONTENT_BAD_SQUARES_FIXTURE}  CTest fixture name that packs the cases
#   ${MRV_CONTENT_BAD_SQUARES_DIR}      a content set per case (cut-ground, long-placement,
#                                       short-environment), signed with the standard set's keys
#   mrv_require_content_bad_squares(target) after mrv_test/mrv_glob_tests: as
#   mrv_require_content_standard, and every test of the target also requires the cases' fixture
#   and sees MRV_CONTENT_BAD_SQUARES_DIR.
set(MRV_CONTENT_BAD_SQUARES_FIXTURE content_bad_squares)
set(MRV_CONTENT_BAD_SQUARES_DIR ${MRV_CONTENT_TESTDATA_DIR}/bad-squares)

# A variant of the standard set that SCRIPT PACKER ROOT packs into ROOT/NAME, with the fixture
# content_<NAME with _ for ->:
#   mrv_add_content_variant_setup(NAME SCRIPT)  the variant's setup test of the calling folder
#   mrv_require_content_variant(target NAME SCRIPT DEFINE) after mrv_test/mrv_glob_tests: as
#   mrv_require_content_standard, and every test of the target also requires the variant's
#   fixture and sees DEFINE as the variant's folder.
function(mrv_add_content_variant_setup name script)
  mrv_add_content_standard_setup()
  string(REPLACE "-" "_" id "${name}")
  get_directory_property(added MRV_CONTENT_${id}_SETUP_ADDED)
  if(added)
    return()
  endif()
  set_directory_properties(PROPERTIES MRV_CONTENT_${id}_SETUP_ADDED ON)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder "${folder}")
  set(test content_${id}_setup_${folder})
  add_test(NAME ${test} COMMAND ${script} $<TARGET_FILE:mrv_contentpack> ${MRV_CONTENT_TESTDATA_DIR})
  set_tests_properties(${test} PROPERTIES FIXTURES_SETUP content_${id}
    FIXTURES_REQUIRED ${MRV_CONTENT_FIXTURE} TIMEOUT 120)
endfunction()

function(mrv_require_content_variant target name script define)
  mrv_require_content_standard(${target})
  mrv_add_content_variant_setup(${name} ${script})
  string(REPLACE "-" "_" id "${name}")
  target_compile_definitions(${target} PRIVATE ${define}="${MRV_CONTENT_TESTDATA_DIR}/${name}")
  # Runs after mrv_require_content_standard's script, so it names both fixtures.
  set(fixtures ${CMAKE_CURRENT_BINARY_DIR}/${target}_${id}_fixture.cmake)
  file(WRITE ${fixtures}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED\n"
    "    \"${MRV_CONTENT_FIXTURE};content_${id}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${fixtures})
endfunction()

function(mrv_add_content_bad_squares_setup)
  mrv_add_content_variant_setup(bad-squares ${PROJECT_SOURCE_DIR}/tools/contentpack/make-bad-squares.sh)
endfunction()

function(mrv_require_content_bad_squares target)
  mrv_require_content_variant(${target} bad-squares ${PROJECT_SOURCE_DIR}/tools/contentpack/make-bad-squares.sh
    MRV_CONTENT_BAD_SQUARES_DIR)
endfunction()
