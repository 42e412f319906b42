# Helpers that declare the project's libraries, binaries and tests.

# Adds every folder below the given roots that holds a CMakeLists.txt.
function(corvane_add_units)
  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt")
    list(SORT lists)
    foreach(list_file IN LISTS lists)
      get_filename_component(dir "${list_file}" DIRECTORY)
      add_subdirectory("${dir}")
    endforeach()
  endforeach()
endfunction()

set(CORVANE_WARNINGS -Wall -Wextra)

# Generated code is compiled in batches of files (CMake's unity build): each
# batch is one translation unit, so the headers its files share are parsed once
# per batch instead of once per file. -DCORVANE_UNITY=OFF compiles every file
# alone (for example to find which file of a batch a diagnostic comes from).
option(CORVANE_UNITY "Compile generated code in batches of files" ON)

# corvane_unity(TARGET BATCH): compiles TARGET's sources BATCH files at a time.
function(corvane_unity target batch)
  if(CORVANE_UNITY AND batch GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# Line tables only as debug information (backtraces and sanitizer reports keep
# their files and lines) where full -g costs much and is seldom read: generated
# code, the command groups (declarations over the command layer) and tests.
set(CORVANE_LINE_TABLES "$<$<CONFIG:RelWithDebInfo>:-g1>")
# Test code is compiled to build quickly, not to run fast; the code under test
# keeps its own flags.
set(CORVANE_TEST_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-Og;-g1>")

# The data-access layers that tools/dbgen/dbgen.py writes (GENERATED below):
# every file parses the same runtime headers and several table headers, which
# costs more than compiling its own functions, so they are compiled in batches.
set(CORVANE_GENERATED_BATCH 8)
set(CORVANE_GENERATED_ALONE_BYTES 100000)

# corvane_library(NAME SRCS ... DEPS ... [GENERATED]): a static library of our
# own code; GENERATED marks a data-access layer written by tools/dbgen.
function(corvane_library name)
  cmake_parse_arguments(ARG "GENERATED" "" "SRCS;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SRCS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_GENERATED)
    corvane_unity(${name} ${CORVANE_GENERATED_BATCH})
    # The few files of tables with dozens of relations cost as much as a
    # batch by themselves: they are compiled alone.
    foreach(src IN LISTS ARG_SRCS)
      file(SIZE ${CMAKE_CURRENT_SOURCE_DIR}/${src} size)
      if(size GREATER CORVANE_GENERATED_ALONE_BYTES)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    target_compile_options(${name} PRIVATE ${CORVANE_LINE_TABLES})
  endif()
endfunction()

# corvane_test(NAME SRCS ... DEPS ... LABELS ... [COST n]): a GoogleTest binary
# run by ctest. COST is how long it runs, against the others: ctest starts the
# costliest first, so a cold run (which has no timings of its own yet) does not
# end waiting for a long test that it started last. Without one, a database
# test counts 20, an end-to-end test 5 and any other 1. PARTS splits a binary
# whose tests wait long into tests that ctest runs side by side: each part is
# "suffix=filter", the test NAME_suffix running the binary's tests that the
# GoogleTest filter names, and a last part NAME_rest runs all the others.
# Each test has CORVANE_TEST_LOCKS in its environment: the resource locks it
# runs under (corvane_test_lock), joined by commas, or empty.
function(corvane_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "SRCS;DEPS;LABELS;PARTS" ${ARGN})
  add_executable(${name} ${ARG_SRCS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS} ${CORVANE_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_COST)
    if("db" IN_LIST ARG_LABELS)
      set(ARG_COST 20)
    elseif("e2e" IN_LIST ARG_LABELS)
      set(ARG_COST 5)
    else()
      set(ARG_COST 1)
    endif()
  endif()
  set(tests)
  if(ARG_PARTS)
    set(others "")
    foreach(part IN LISTS ARG_PARTS)
      string(FIND "${part}" "=" eq)
      string(SUBSTRING "${part}" 0 ${eq} suffix)
      math(EXPR from "${eq} + 1")
      string(SUBSTRING "${part}" ${from} -1 filter)
      add_test(NAME ${name}_${suffix} COMMAND ${name} --gtest_filter=${filter})
      list(APPEND tests ${name}_${suffix})
      string(APPEND others ":${filter}")
    endforeach()
    add_test(NAME ${name}_rest COMMAND ${name} --gtest_filter=-${others})
    list(APPEND tests ${name}_rest)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(tests ${name})
  endif()
  set_tests_properties(${tests} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST}
                       ENVIRONMENT "CORVANE_CLI_BINARY=$<TARGET_FILE:corvane-cli>;CORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT "CORVANE_TEST_LOCKS=")
endfunction()

# corvane_test_lock(LOCK TEST...): the tests (of the calling folder) run
# under the resource lock LOCK, which ctest lets no two tests hold at once;
# their CORVANE_TEST_LOCKS names it, so that a test can refuse to run
# without the lock that the part of it it runs needs.
function(corvane_test_lock lock)
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK ${lock})
    get_test_property(${test} RESOURCE_LOCK locks)
    string(REPLACE ";" "," locks "${locks}")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "CORVANE_TEST_LOCKS=${locks}")
  endforeach()
endfunction()

# corvane_benchmark(NAME SRCS ... DEPS ...): a Google Benchmark binary (not run by ctest).
function(corvane_benchmark name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SRCS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
