# The standard content fixture, for test folders anywhere in the tree (include this file):
#   ${MRV_CONTENT_FIXTURE}       CTest fixture name that makes the keys and the standard set
#   ${MRV_CONTENT_STANDARD_DIR}  the standard set (master.bin, index/, group/, files/, manifest.json)
#   ${MRV_CONTENT_KEYS_DIR}      the key folder (keys, master_index.pem, login.pem, appeal.pem)
#   mrv_require_content_standard(target) after mrv_test/mrv_glob_tests: every test of the target
#   requires the fixture and the target sees MRV_CONTENT_STANDARD_DIR / MRV_CONTENT_KEYS_DIR as
#   string macros.
include_guard(DIRECTORY)
set(MRV_CONTENT_FIXTURE content_standard)
set(MRV_CONTENT_STANDARD_SEED 1)
set(MRV_CONTENT_TESTDATA_DIR ${CMAKE_BINARY_DIR}/testdata)
set(MRV_CONTENT_STANDARD_DIR ${MRV_CONTENT_TESTDATA_DIR}/standard)
set(MRV_CONTENT_KEYS_DIR ${MRV_CONTENT_TESTDATA_DIR}/keys)

function(mrv_require_content_standard target)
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
