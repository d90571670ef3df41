# The libFuzzer build (clang): every library compiled with coverage for the
# fuzzer and with AddressSanitizer and UBSan; each target links libFuzzer's
# main. Only the parsers' libraries are configured (see CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "DV_FUZZ needs clang (the fuzz preset uses clang++-16)")
endif()
# libstdc++ 12 offers <expected> only where __cpp_concepts is 202002; clang 16
# handles what it then declares but still reports 201907.
add_compile_definitions(__cpp_concepts=202002L)
add_compile_options(-Wno-macro-redefined -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr
                    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
enable_testing()

set(DV_FUZZ_WORK ${CMAKE_BINARY_DIR}/fuzz-work)
# AddressSanitizer's periodic return of freed pages to the system can stall a
# run for over a second on a busy machine, which the 1 s limit would report
# as a hang of the parser; freed memory stays bounded by the quarantine.
set(DV_FUZZ_ASAN_OPTIONS "allocator_release_to_os_interval_ms=-1")
add_custom_target(dv_fuzz_targets)
# The list scripts/fuzz-long.sh reads: one line per target with its name,
# program and seeds.
set(DV_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz-targets.txt)
file(WRITE ${DV_FUZZ_LIST} "")

# dv_fuzz_target(name SOURCES ... DEPS ...): fuzz/<name>_fuzz.cc beside the
# code it tests, its seeds in fuzz/<name>_corpus. The ctest run is a short
# one; scripts/fuzz-long.sh runs each target at length. New inputs go to a
# folder of the build, never into the seeds.
function(dv_fuzz_target name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
  set(target ${name}_fuzz)
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  if(A_INCLUDES)
    target_include_directories(${target} PRIVATE ${A_INCLUDES})
  endif()
  add_dependencies(dv_fuzz_targets ${target})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_corpus)
  set(found ${DV_FUZZ_WORK}/${name})
  file(MAKE_DIRECTORY ${found})
  add_test(NAME fuzz_${name}
    COMMAND ${target} -max_total_time=3 -timeout=1 -rss_limit_mb=2048 -print_final_stats=1
            -artifact_prefix=${DV_FUZZ_WORK}/${name}- ${found} ${seeds})
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 60 ENVIRONMENT "TZ=UTC;ASAN_OPTIONS=${DV_FUZZ_ASAN_OPTIONS}")
  file(APPEND ${DV_FUZZ_LIST} "${name} ${CMAKE_CURRENT_BINARY_DIR}/${target} ${seeds}\n")
endfunction()
