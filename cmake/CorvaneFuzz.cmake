# corvane_fuzzer(NAME SRCS ...): a libFuzzer target built with clang.
#
# libFuzzer needs clang's -fsanitize=fuzzer, which g++ lacks, so the target is
# built by a nested CMake project that uses clang (the sources must not need
# what clang cannot compile here, such as std::expected). The target exists
# only when CORVANE_FUZZ is ON and clang is found; it is not part of "all".
option(CORVANE_FUZZ "Build the libFuzzer targets with clang" OFF)

if(CORVANE_FUZZ AND NOT CORVANE_CLANGXX)
  find_program(CORVANE_CLANGXX NAMES clang++ clang++-14)
  if(NOT CORVANE_CLANGXX)
    message(WARNING "CORVANE_FUZZ is ON but clang++ was not found; no fuzz targets")
  endif()
endif()

function(corvane_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SRCS" ${ARGN})
  if(NOT CORVANE_FUZZ OR NOT CORVANE_CLANGXX)
    return()
  endif()
  set(srcs)
  foreach(src IN LISTS ARG_SRCS)
    list(APPEND srcs "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
  endforeach()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  set(out "${CMAKE_BINARY_DIR}/fuzz/${name}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/fuzz"
    COMMAND ${CORVANE_CLANGXX} -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-omit-frame-pointer -I "${CMAKE_SOURCE_DIR}/src" ${srcs} -o "${out}"
    DEPENDS ${srcs} ${headers}
    COMMENT "Building fuzz target ${name} with clang"
    VERBATIM)
  add_custom_target(${name} DEPENDS "${out}")
endfunction()
