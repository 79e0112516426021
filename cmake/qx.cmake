# Helpers shared by every CMakeLists.txt of the tree.
include(GNUInstallDirs)

# qx_add_subdirectories(<dir> [SOME] <child> ...)
# Adds the named children of DIR, in the order given; each must hold a CMakeLists.txt.  Unless
# SOME is given, the list is the whole folder: a child holding a CMakeLists.txt that is not
# named is a configure error, so a new folder cannot be left out of the build unnoticed.
function(qx_add_subdirectories dir)
  cmake_parse_arguments(A "SOME" "" "" ${ARGN})
  foreach(child ${A_UNPARSED_ARGUMENTS})
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir}/${child} ${CMAKE_BINARY_DIR}/${dir}/${child})
  endforeach()
  if(NOT A_SOME)
    file(GLOB lists RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
    foreach(l ${lists})
      get_filename_component(child ${l} DIRECTORY)
      if(NOT child IN_LIST A_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "${dir}/${child} holds a CMakeLists.txt but is not named in the build")
      endif()
    endforeach()
  endif()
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
  target_include_directories(platform_${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(platform_${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# qx_deliverable(<name> SOURCES ... [LIBS ...] [PRIVATE_LIBS ...] [DEFINITIONS ...])
# One of the five deliverables, as two targets made of the same objects:
# - <name>_internal, an OBJECT library of the sources compiled once, with <NAME>_BUILDING=1 (its
#   export macro picks __attribute__((visibility("default")))) and the DEFINITIONS.  Its include
#   path is <name>/include and the library's own folder; tests of internals, benchmarks, fuzz
#   targets and tools that need internals link it instead of the shared library.
# - <name> (alias <name>::<name>), the shared library lib<name>.so of those objects, built with
#   hidden visibility.  Its hosts see <name>/include only (<name>/...).
# LIBS are what the public headers need (the link interface), PRIVATE_LIBS what only the sources
# need.
function(qx_deliverable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PRIVATE_LIBS;DEFINITIONS" ${ARGN})
  string(TOUPPER ${name} upper)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${name}_internal OBJECT ${A_SOURCES})
  target_compile_definitions(${name}_internal PRIVATE ${upper}_BUILDING=1 ${A_DEFINITIONS})
  target_include_directories(${name}_internal PUBLIC ${dir}/include ${dir})
  target_link_libraries(${name}_internal PUBLIC ${A_LIBS} ${A_PRIVATE_LIBS})

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_internal>)
  add_library(${name}::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${dir}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY QX_DELIVERABLES ${name})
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
