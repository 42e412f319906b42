# Compiling .proto files into C++.
#
# corvane_proto_library(NAME PROTOS a.proto ... [DEPS other_proto_targets] [GRPC] [SIZE]
#                       [UNITY_BATCH n [ALONE a.proto ...]] [SPLIT a.proto=n ...])
#
# Makes two targets: NAME_objects, a static library of the generated code, and
# NAME, an interface target that links NAME_objects as a whole archive. Linking
# NAME therefore keeps every generated file in the program, so each schema is
# registered in the generated pool at start even when no code names its types.
# PROTOS are paths relative to the calling folder; the import path of a file is
# its path below the proto root it lives under (ROOT, default proto/).
# GRPC also generates service stubs. SIZE generates code optimised for size.
# UNITY_BATCH compiles the generated files n at a time (see corvane_unity); the
# code of the ALONE files (names without folder) is compiled alone: each costs
# about as much as a whole batch. SPLIT compiles the message code of a large
# file (name without folder) in n parts (tools/protosplit), each on its own.

set(CORVANE_PROTO_GEN_DIR ${CMAKE_BINARY_DIR}/gen)
set(CORVANE_NPM_DIR ${CMAKE_SOURCE_DIR}/third_party/npm)
set(CORVANE_GAX_PROTO_DIR ${CORVANE_NPM_DIR}/google-gax/build/protos)
# Well-known types come from the system's protobuf, first, so that the npm
# packages' copies of them are never compiled a second time.
set(CORVANE_PROTO_IMPORT_DIRS
    ${Protobuf_INCLUDE_DIRS}
    ${CMAKE_SOURCE_DIR}/proto
    ${CORVANE_GAX_PROTO_DIR})
file(MAKE_DIRECTORY ${CORVANE_PROTO_GEN_DIR})

if(NOT TARGET corvane_protosplit)
  add_executable(corvane_protosplit ${CMAKE_SOURCE_DIR}/tools/protosplit/protosplit.cc)
  target_compile_options(corvane_protosplit PRIVATE ${CORVANE_WARNINGS})
endif()

function(corvane_proto_library name)
  cmake_parse_arguments(ARG "GRPC;SIZE" "ROOT;UNITY_BATCH" "PROTOS;DEPS;IMPORT_DIRS;ALONE;SPLIT" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${CMAKE_SOURCE_DIR}/proto)
  endif()
  set(import_flags)
  foreach(dir IN LISTS CORVANE_PROTO_IMPORT_DIRS ARG_IMPORT_DIRS)
    list(APPEND import_flags -I${dir})
  endforeach()
  set(out_opt "")
  if(ARG_SIZE)
    set(out_opt "code_size:")
  endif()

  set(srcs)
  foreach(proto IN LISTS ARG_PROTOS)
    get_filename_component(abs "${proto}" ABSOLUTE)
    file(RELATIVE_PATH rel "${ARG_ROOT}" "${abs}")
    string(REGEX REPLACE "\\.proto$" "" base "${rel}")
    set(outs ${CORVANE_PROTO_GEN_DIR}/${base}.pb.cc ${CORVANE_PROTO_GEN_DIR}/${base}.pb.h)
    set(plugin_args)
    if(ARG_GRPC)
      list(APPEND outs ${CORVANE_PROTO_GEN_DIR}/${base}.grpc.pb.cc ${CORVANE_PROTO_GEN_DIR}/${base}.grpc.pb.h)
      set(plugin_args --grpc_out=${CORVANE_PROTO_GEN_DIR} --plugin=protoc-gen-grpc=${GRPC_CPP_PLUGIN})
    endif()
    add_custom_command(
      OUTPUT ${outs}
      COMMAND ${PROTOC_EXECUTABLE} ${import_flags} -I${ARG_ROOT}
              --cpp_out=${out_opt}${CORVANE_PROTO_GEN_DIR} ${plugin_args} ${abs}
      DEPENDS ${abs} ${PROTOC_EXECUTABLE}
      COMMENT "protoc ${rel}"
      VERBATIM)
    set(proto_srcs ${CORVANE_PROTO_GEN_DIR}/${base}.pb.cc)
    get_filename_component(proto_name "${proto}" NAME)
    set(parts 1)
    foreach(split IN LISTS ARG_SPLIT)
      if(split MATCHES "^${proto_name}=([0-9]+)$")
        set(parts ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(parts GREATER 1)
      set(proto_srcs)
      math(EXPR last "${parts} - 1")
      foreach(part RANGE ${last})
        list(APPEND proto_srcs ${CORVANE_PROTO_GEN_DIR}/${base}.pb.part${part}.cc)
      endforeach()
      add_custom_command(
        OUTPUT ${proto_srcs}
        COMMAND corvane_protosplit ${CORVANE_PROTO_GEN_DIR}/${base}.pb.cc ${parts}
                ${CORVANE_PROTO_GEN_DIR}/${base}.pb.part
        DEPENDS ${CORVANE_PROTO_GEN_DIR}/${base}.pb.cc corvane_protosplit
        COMMENT "protosplit ${rel}"
        VERBATIM)
      set_source_files_properties(${proto_srcs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(ARG_GRPC)
      list(APPEND proto_srcs ${CORVANE_PROTO_GEN_DIR}/${base}.grpc.pb.cc)
    endif()
    if(proto_name IN_LIST ARG_ALONE)
      set_source_files_properties(${proto_srcs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    list(APPEND srcs ${proto_srcs})
  endforeach()

  add_library(${name}_objects STATIC ${srcs})
  # Generated code carries no debug info: it is large and never stepped through.
  target_compile_options(${name}_objects PRIVATE -g0 -w)
  # The sanitizers look for faults in our own code, not in protobuf's and
  # gRPC's generated code (whose runtime libraries are not instrumented
  # either); the fuzz build keeps its coverage, which guides the fuzzers.
  if(CORVANE_SANITIZE OR CORVANE_FUZZ)
    target_compile_options(${name}_objects PRIVATE -fno-sanitize=address,undefined)
  endif()
  if(ARG_UNITY_BATCH)
    corvane_unity(${name}_objects ${ARG_UNITY_BATCH})
    # protoc gives two file-local arrays the same name in every file; within a
    # batch each file's pair is renamed after the file's unique id. The header
    # that has a member of that name is read before the renaming.
    set_target_properties(${name}_objects PROPERTIES
      UNITY_BUILD_UNIQUE_ID CORVANE_UNITY_ID
      UNITY_BUILD_CODE_BEFORE_INCLUDE
        "#include <google/protobuf/generated_message_reflection.h>
#define CORVANE_UNITY_CAT_(a, b) a##b
#define CORVANE_UNITY_CAT(a, b) CORVANE_UNITY_CAT_(a, b)
#define schemas CORVANE_UNITY_CAT(schemas_, CORVANE_UNITY_ID)
#define file_default_instances CORVANE_UNITY_CAT(file_default_instances_, CORVANE_UNITY_ID)"
      UNITY_BUILD_CODE_AFTER_INCLUDE "#undef schemas\n#undef file_default_instances")
  endif()
  # SYSTEM: warnings of generated headers (such as uses of deprecated enum
  # values in their own constants) are not ours to fix.
  target_include_directories(${name}_objects SYSTEM PUBLIC ${CORVANE_PROTO_GEN_DIR})
  target_link_libraries(${name}_objects PUBLIC protobuf::libprotobuf ${ARG_DEPS})
  if(ARG_GRPC)
    target_link_libraries(${name}_objects PUBLIC gRPC::grpc++)
  endif()
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_objects>")
endfunction()
