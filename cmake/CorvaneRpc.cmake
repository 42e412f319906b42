# Method descriptors of a gRPC service (src/client/admin/method.h).
#
# corvane_rpc_methods(TARGET PROTO path SERVICE full.Name NAMESPACE cpp::ns)
#
# Writes <proto>.rpc.h and <proto>.rpc.cc into the generated-code folder with
# tools/rpcgen/rpcgen.cc and adds the .rpc.cc to TARGET: the one translation
# unit that defines the descriptors and the service's table of methods.
# PROTO is the file's import path below proto/ (e.g. admin/v1/node_manager_service.proto).

if(NOT TARGET corvane_rpcgen)
  add_executable(corvane_rpcgen ${CMAKE_SOURCE_DIR}/tools/rpcgen/rpcgen.cc)
  target_compile_options(corvane_rpcgen PRIVATE ${CORVANE_WARNINGS})
  target_link_libraries(corvane_rpcgen PRIVATE protobuf::libprotobuf)
endif()

function(corvane_rpc_methods target)
  cmake_parse_arguments(ARG "" "PROTO;SERVICE;NAMESPACE" "" ${ARGN})
  set(import_flags)
  foreach(dir IN LISTS CORVANE_PROTO_IMPORT_DIRS)
    list(APPEND import_flags -I${dir})
  endforeach()
  string(REGEX REPLACE "\\.proto$" "" base "${ARG_PROTO}")
  string(MAKE_C_IDENTIFIER "${base}" set_name)
  set(descriptor_set ${CMAKE_CURRENT_BINARY_DIR}/${set_name}.desc)
  set(outs ${CORVANE_PROTO_GEN_DIR}/${base}.rpc.h ${CORVANE_PROTO_GEN_DIR}/${base}.rpc.cc)
  add_custom_command(
    OUTPUT ${outs}
    COMMAND ${PROTOC_EXECUTABLE} ${import_flags} --include_imports --descriptor_set_out=${descriptor_set}
            ${CMAKE_SOURCE_DIR}/proto/${ARG_PROTO}
    COMMAND corvane_rpcgen ${descriptor_set} ${ARG_PROTO} ${ARG_SERVICE} ${ARG_NAMESPACE}
            ${CORVANE_PROTO_GEN_DIR}/${base}
    DEPENDS ${CMAKE_SOURCE_DIR}/proto/${ARG_PROTO} ${PROTOC_EXECUTABLE} corvane_rpcgen
    COMMENT "rpcgen ${ARG_PROTO}"
    VERBATIM)
  target_sources(${target} PRIVATE ${CORVANE_PROTO_GEN_DIR}/${base}.rpc.cc)
endfunction()
