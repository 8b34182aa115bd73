# GoogleTest, and zorvo_add_gtest(TARGET) to register a test program with
# ctest. On Linux each test case is a ctest test of its own. In the Windows
# build each program runs whole, in one Wine process (tests/wine/harness.py,
# the build's CROSSCOMPILING_EMULATOR), labelled `wine`; the `wine` fixture
# makes the build's Wine prefix first and ends its wineserver last.
if(NOT WIN32)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  function(zorvo_add_gtest target)
    gtest_discover_tests(${target})
  endfunction()
  return()
endif()

# Debian builds GoogleTest only for Linux; its sources (package googletest)
# build with the cross compiler like our own.
find_path(ZORVO_GOOGLETEST_SOURCE_DIR googletest/CMakeLists.txt
          PATHS /usr/src/googletest NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZORVO_GOOGLETEST_SOURCE_DIR)
  message(FATAL_ERROR "The Windows tests need GoogleTest's sources (Debian package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "GoogleMock is not used")
set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is not installed")
add_subdirectory(${ZORVO_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(ZORVO_WINE_HARNESS ${ZORVO_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/wine/harness.py --state ${ZORVO_WINE_STATE})
add_test(NAME wine.start COMMAND ${ZORVO_WINE_HARNESS} --start)
add_test(NAME wine.stop COMMAND ${ZORVO_WINE_HARNESS} --stop)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 300)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine)

function(zorvo_add_gtest target)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES LABELS wine FIXTURES_REQUIRED wine)
endfunction()

# zorvo_add_wine_suite(NAME DIRECTORY dir [ENVIRONMENT var=value...])
# registers the Python test module test_NAME.py of DIR as the ctest test
# wine.NAME. ZORVO_WINE_STATE names the suite's own folder under the build
# tree, for a tests/wine/harness.py WineSuite: prefix reused from run to run.
function(zorvo_add_wine_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIRECTORY" "ENVIRONMENT")
  add_test(NAME wine.${name} COMMAND ${ZORVO_PYTHON3} -m unittest -v test_${name}
           WORKING_DIRECTORY ${arg_DIRECTORY})
  set_tests_properties(wine.${name} PROPERTIES LABELS wine TIMEOUT 900 ENVIRONMENT
    "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/wine;PYTHONDONTWRITEBYTECODE=1;ZORVO_WINE_STATE=${ZORVO_WINE_STATE}-suites/${name};${arg_ENVIRONMENT}")
endfunction()
