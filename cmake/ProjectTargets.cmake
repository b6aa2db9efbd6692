# Helpers every folder uses to declare its tests, fuzz targets and benchmarks the same way.
# Folders declare these (and their test-only libraries) inside if(BUILD_TESTING).
include(GoogleTest)

# edi_test(NAME SOURCES a.cc b.cc LIBS lib1 lib2 [LABELS l])
# A GoogleTest binary; its cases are discovered when CTest runs, not at build time.
function(edi_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "unit;${ARG_LABELS}")
endfunction()

# edi_fuzz_target(NAME SOURCES f.cc LIBS lib [CORPUS dir...] [SECONDS 10])
# Built only with EDI_FUZZ (clang). CTest runs each target for SECONDS of fuzzing: its budget in
# CI, where all targets together stay within a few CPU-minutes. The CORPUS folders hold its seeds
# (read recursively); what the run finds goes to a folder of its own in the build tree.
function(edi_fuzz_target name)
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT EDI_FUZZ)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 10)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME fuzz.${name}
           COMMAND ${name} -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 -timeout=10
                   -print_final_stats=1 ${work} ${ARG_CORPUS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# edi_benchmark(NAME SOURCES b.cc LIBS lib)
# A benchmark binary. CTest runs it once in quick mode (small inputs, goal not enforced) so CI
# proves it still works; scripts/bench.sh runs the full sizes and checks the goals.
function(edi_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT EDI_BENCH OR EDI_SANITIZE)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  add_test(NAME bench.${name} COMMAND ${name} --quick)
  set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 600)
endfunction()
