# Shared compile settings and helpers for every module.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-strict-aliasing)
# Records are zero-filled with partial brace lists on purpose.
add_compile_options(-Wno-missing-field-initializers)

# The sanitizer build stops on any address fault or undefined behaviour. With HXT_FUZZ (clang
# only) every object also carries libFuzzer's coverage: the fuzzers link its main, the tests
# of the same build do not, so one build gives both.
if(HXT_SANITIZE OR HXT_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(HXT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
# The platform hands an ANSI page callback the sheet's UTF-16 copy of its page record (the two
# agree field for field), a call clang's function-type check refuses.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (HXT_SANITIZE OR HXT_FUZZ))
  add_compile_options(-fno-sanitize=function)
  add_link_options(-fno-sanitize=function)
endif()

# Code whose work dominates the suite's time (the engine's drawing, the test side's job reader,
# page viewer and page comparisons) is optimised in the sanitizer build too, its checks kept:
# HXT_HOT_FLAGS go on such targets and sources, and hxt_test's HOT option puts them on a test.
if(HXT_SANITIZE)
  set(HXT_HOT_FLAGS -O2)
else()
  set(HXT_HOT_FLAGS "")
endif()

# Every test's own time limit in seconds (TIMEOUT of hxt_test), scaled for the slower
# sanitizer build, so a hang fails quickly and names the test.
if(HXT_SANITIZE)
  set(HXT_TIMEOUT_SCALE 3)
else()
  set(HXT_TIMEOUT_SCALE 1)
endif()

# hxt_test(NAME SOURCES... [LIBS libs...] [LABELS labels...] [TIMEOUT seconds] [FILTER expr]
#          [HOT])
# One GoogleTest executable, registered with CTest test by test; each test may run TIMEOUT
# seconds (60 unless told). FILTER (a --gtest_filter expression) leaves out of the list the
# tests that are only helpers a test runs in a process of its own. HOT: the test's own code
# does heavy work (HXT_HOT_FLAGS).
function(hxt_test name)
  cmake_parse_arguments(T "HOT;NO_AVX512_TOO" "TIMEOUT;FILTER" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  math(EXPR limit "${T_TIMEOUT} * ${HXT_TIMEOUT_SCALE}")
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} hxtplatform_test GTest::gtest_main GTest::gmock)
  # GoogleTest's header is parsed once per test program, not once per source (clang only: g++
  # no longer treats a precompiled system header as one and warns inside the library).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  endif()
  # Test code is built for speed of building: light optimisation (none with the sanitizers,
  # where it costs most), line tables for the traces.
  if(T_HOT)
    target_compile_options(${name} PRIVATE -g1 ${HXT_HOT_FLAGS})
  elseif(HXT_SANITIZE)
    target_compile_options(${name} PRIVATE -O0 -g1)
  else()
    target_compile_options(${name} PRIVATE -O1 -g1)
  endif()
  if(HXT_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  endif()
  set(props ENVIRONMENT "HXT_BIN=${CMAKE_BINARY_DIR}/bin" TIMEOUT ${limit})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  set(filter "")
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES ${props})
  # NO_AVX512_TOO: the tests run a second time with the 512-bit kernels masked off, as a
  # processor without them runs (the kernels' builds against their portable twins).
  if(T_NO_AVX512_TOO)
    set(masked ENVIRONMENT "HXT_BIN=${CMAKE_BINARY_DIR}/bin;HXT_NO_AVX512=1" TIMEOUT ${limit})
    if(T_LABELS)
      list(APPEND masked LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${filter} TEST_PREFIX "no_avx512." PROPERTIES ${masked})
  endif()
endfunction()

# hxt_fuzzer(NAME SOURCES... LIBS ... [SECONDS n] [CORPUS dir]): a libFuzzer target run for a
# bounded time by CTest, starting from the seed inputs in CORPUS (read only; what it finds goes
# to a folder of the build).
function(hxt_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT HXT_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(dirs "")
  if(F_CORPUS)
    set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}-found)
    file(MAKE_DIRECTORY ${found})
    set(dirs ${found} ${F_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 ${dirs})
  math(EXPR limit "${F_SECONDS} + 90")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()

# hxt_resources(TARGET SCRIPT...): the module's resource scripts become its resource table
# (hxt_resource_table, win/module.h), compiled into TARGET by hxtrc.
function(hxt_resources target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(scripts)
  foreach(s ${ARGN})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND scripts ${abs})
  endforeach()
  add_custom_command(OUTPUT ${out} COMMAND hxtrc ${out} ${scripts} DEPENDS hxtrc ${scripts}
    COMMENT "Resources of ${target}")
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
endfunction()

include(GoogleTest)

# hxt_leak_rules(TARGET): a program the tests run, under the sanitizer build, counts what
# fontconfig keeps for the life of the process as no leak (cmake/lsan_suppressions.cpp).
function(hxt_leak_rules name)
  if(HXT_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  endif()
endfunction()
