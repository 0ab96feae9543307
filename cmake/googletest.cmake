# Native builds use Debian's prebuilt GoogleTest; the Windows build compiles it
# from the sources that libgtest-dev ships in /usr/src/googletest.
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED CONFIG)
endif()
include(GoogleTest)

# mirelune_add_test(name SOURCES...): one test program, registered with ctest.
# Natively every test case is listed; under Wine the program is one ctest
# entry, since listing cases would start Wine once per case.
function(mirelune_add_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE mirelune_test_support GTest::gtest_main GTest::gmock)
  # GoogleTest's headers are most of what a test file costs to compile.
  target_precompile_headers(${name} PRIVATE <gmock/gmock.h> <gtest/gtest.h> <string> <vector> <memory> <cstdint>)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
