# What every test runs with. The AddressSanitizer options cost nothing where
# the build is not instrumented; they catch a pointer to a returned frame's
# locals and string functions reading past a terminator in our own code.
# Tests that start the GTK or WebKit toolkit add DV_TEST_ENV_TOOLKIT: its
# libraries keep allocations for the life of the process.
set(DV_ASAN_OPTIONS "detect_stack_use_after_return=1:strict_string_checks=1")
set(DV_TEST_ENV "TZ=UTC;ASAN_OPTIONS=${DV_ASAN_OPTIONS}")
set(DV_TEST_ENV_TOOLKIT "TZ=UTC;ASAN_OPTIONS=${DV_ASAN_OPTIONS}:detect_leaks=0")

# dv_library(name SOURCES ... DEPS ...): a library under libs/<dir> with its
# public headers in include/.
function(dv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# dv_tests(name SOURCES ... DEPS ... [INCLUDES ...] [DEFINES ...] [NEEDS targets...]):
# one GoogleTest binary registered with ctest; nothing when tests are off.
function(dv_tests name)
  if(NOT DV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INCLUDES;DEFINES;NEEDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # Test files share their headers and gtest's templates; compiling them a few
  # at a time in one unit cuts the build's time to a third. Names at file
  # scope must therefore differ between the test files of one binary.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_link_libraries(${name} PRIVATE ${A_DEPS} dv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(A_INCLUDES)
    target_include_directories(${name} PRIVATE ${A_INCLUDES})
  endif()
  if(A_DEFINES)
    target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  endif()
  if(A_NEEDS)
    add_dependencies(${name} ${A_NEEDS})
  endif()
  # One precompiled header serves every test binary: a copy per binary cost
  # over 100 MB of disk and a compile each.
  target_precompile_headers(${name} REUSE_FROM dv_test_pch)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${DV_TEST_ENV}")
endfunction()

# The precompiled header shared by every test binary (see dv_tests).
function(dv_test_pch_target)
  if(NOT DV_BUILD_TESTS OR TARGET dv_test_pch)
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/dv_test_pch.cc "")
  add_library(dv_test_pch OBJECT ${CMAKE_BINARY_DIR}/dv_test_pch.cc)
  target_link_libraries(dv_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(dv_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector>)
endfunction()

# Outside the fuzz build (cmake/Fuzz.cmake) the fuzz targets are left out.
if(NOT DV_FUZZ)
  function(dv_fuzz_target)
  endfunction()
endif()
