# Helpers shared by every CMakeLists.txt of the tree.

# Adds every direct child of DIR that has a CMakeLists.txt, in name order.
function(qx_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir}/${child} ${CMAKE_BINARY_DIR}/${dir}/${child})
    endif()
  endforeach()
endfunction()

# qx_platform_library(<name> SOURCES ... [LIBS ...])
# A platform stand-in: shared library platform_<name> (alias platform::<name>) whose public
# headers live in platform/<name>/include.  Stand-ins export all their symbols, as the system
# libraries they play do.
function(qx_platform_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(platform_${name} SHARED ${A_SOURCES})
  add_library(platform::${name} ALIAS platform_${name})
  set_target_properties(platform_${name} PROPERTIES CXX_VISIBILITY_PRESET default
    C_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  target_include_directories(platform_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(platform_${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# qx_deliverable(<name> SOURCES ... [LIBS ...])
# One of the five deliverables: shared library lib<name>.so built with hidden visibility;
# <NAME>_BUILDING is defined while it is compiled so its export macro can pick
# __attribute__((visibility("default"))).
function(qx_deliverable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PRIVATE_LIBS;INCLUDES" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE ${upper}_BUILDING=1)
  target_include_directories(${name} PUBLIC ${A_INCLUDES})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# qx_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; its tests are discovered when ctest runs and carry the labels.  The
# fixtures folder beside its CMakeLists.txt is passed as the macro and environment variable
# QX_FIXTURES; the shared test support (tests/support/include, <qxtest/...>) is on its include path.
function(qx_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/include)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QX_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    QX_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QX_FIXTURES=${CMAKE_CURRENT_SOURCE_DIR}/fixtures" LABELS "${A_LABELS}")
endfunction()

# qx_add_bench(<name> SOURCES ... [LIBS ...]) -> bin/bench_<name>; bench/include holds the
# baselines that several benchmarks share; the header-only test support (<qxtest/...>) is on the
# include path too.
function(qx_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${A_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/include
    ${CMAKE_SOURCE_DIR}/tests/support/include)
  target_link_libraries(bench_${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  target_compile_definitions(bench_${name} PRIVATE QX_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
endfunction()

# qx_add_fuzz(<name> SOURCES ... [LIBS ...] [SEEDS dir ...] [MAX_LEN n] [DICTS file ...])
# -> bin/fuzz_<name>.  The seed folders are written to bin/fuzz_<name>.seeds, one a line, and
# the target's own libFuzzer flags to bin/fuzz_<name>.options, one a line, for .ci/run:
# -max_len (default 4096) and, when DICTS are given, -dict= their concatenation.  The
# header-only test support (<qxtest/...>) is on the include path.
# In the test configuration the same sources are linked with the replay driver instead of
# libFuzzer (bin/replay_<name>), and test fuzz_replay.<name> runs every seed and every saved
# input of the target's crashes/ folder through them once.
function(qx_add_fuzz name)
  cmake_parse_arguments(A "" "MAX_LEN" "SOURCES;LIBS;SEEDS;DICTS" ${ARGN})
  if(NOT QX_FUZZ)
    qx_add_fuzz_replay(${name} ${ARGN})
    return()
  endif()
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/include)
  target_compile_definitions(fuzz_${name} PRIVATE QX_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  set(seeds "")
  foreach(s ${A_SEEDS})
    string(APPEND seeds "${s}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/bin/fuzz_${name}.seeds "${seeds}")
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN 4096)
  endif()
  set(options "-max_len=${A_MAX_LEN}\n")
  if(A_DICTS)
    set(dict "")
    foreach(d ${A_DICTS})
      file(READ ${d} text)
      string(APPEND dict "${text}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${d})
    endforeach()
    file(WRITE ${CMAKE_BINARY_DIR}/bin/fuzz_${name}.dict "${dict}")
    string(APPEND options "-dict=${CMAKE_BINARY_DIR}/bin/fuzz_${name}.dict\n")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/bin/fuzz_${name}.options "${options}")
endfunction()

function(qx_add_fuzz_replay name)
  cmake_parse_arguments(A "" "MAX_LEN" "SOURCES;LIBS;SEEDS;DICTS" ${ARGN})
  add_executable(replay_${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay/replay_main.cpp)
  target_link_libraries(replay_${name} PRIVATE ${A_LIBS})
  target_include_directories(replay_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/include)
  target_compile_definitions(replay_${name} PRIVATE QX_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  # Seed folders only (as .ci/run takes them): words of other options never become inputs.
  set(inputs "")
  foreach(s ${A_SEEDS})
    if(IS_DIRECTORY ${s})
      list(APPEND inputs ${s})
    endif()
  endforeach()
  # A crashes/ folder made later is picked up: adding it changes the folder, which reconfigures.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/crashes)
    list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/crashes)
  endif()
  add_test(NAME fuzz_replay.${name} COMMAND replay_${name} ${inputs}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
