# Method descriptors, the client and the server side of a gRPC service
# (src/client/admin/method.h, server.h).
#
# corvane_rpc_methods(TARGET PROTO path SERVICE full.Name NAMESPACE cpp::ns
#                     [CLIENT client_target] [CLIENT_ORDER SERVICE|NAME]
#                     [SERVER server_target] [DESCRIPTION name])
#
# Writes <proto>.rpc.h, <proto>.rpc.cc, <proto>.client.h, <proto>.client.cc,
# <proto>.server.h and <proto>.server.cc into the generated-code folder with
# tools/rpcgen/rpcgen.cc and adds the .rpc.cc to TARGET: the one translation
# unit that defines the descriptors and the service's table of methods. With
# CLIENT, the .client.cc (the service's client, over the descriptors) is added
# to client_target; its operations come in the service's order or, with
# CLIENT_ORDER NAME, in the byte order of the RPCs' names. With SERVER, the
# .server.cc (the server interface's base, the request handlers and the
# service description named DESCRIPTION, by default <Service>_ServiceDesc) is
# added to server_target; the server interface's operations come in the same
# order as the client's. PROTO is the file's import path below proto/ (e.g.
# admin/v1/node_manager_service.proto).

if(NOT TARGET corvane_rpcgen)
  add_executable(corvane_rpcgen ${CMAKE_SOURCE_DIR}/tools/rpcgen/rpcgen.cc)
  target_compile_options(corvane_rpcgen PRIVATE ${CORVANE_WARNINGS})
  target_link_libraries(corvane_rpcgen PRIVATE protobuf::libprotobuf)
endif()

function(corvane_rpc_methods target)
  cmake_parse_arguments(ARG "" "PROTO;SERVICE;NAMESPACE;CLIENT;CLIENT_ORDER;SERVER;DESCRIPTION" "" ${ARGN})
  if(NOT ARG_CLIENT_ORDER OR ARG_CLIENT_ORDER STREQUAL "SERVICE")
    set(order service)
  elseif(ARG_CLIENT_ORDER STREQUAL "NAME")
    set(order name)
  else()
    message(FATAL_ERROR "corvane_rpc_methods: CLIENT_ORDER is SERVICE or NAME, not ${ARG_CLIENT_ORDER}")
  endif()
  if(NOT ARG_DESCRIPTION)
    string(REGEX REPLACE "^.*\\." "" short_name "${ARG_SERVICE}")
    set(ARG_DESCRIPTION ${short_name}_ServiceDesc)
  endif()
  set(import_flags)
  foreach(dir IN LISTS CORVANE_PROTO_IMPORT_DIRS)
    list(APPEND import_flags -I${dir})
  endforeach()
  string(REGEX REPLACE "\\.proto$" "" base "${ARG_PROTO}")
  string(MAKE_C_IDENTIFIER "${base}" set_name)
  set(descriptor_set ${CMAKE_CURRENT_BINARY_DIR}/${set_name}.desc)
  set(gen ${CORVANE_PROTO_GEN_DIR}/${base})
  set(outs ${gen}.rpc.h ${gen}.rpc.cc ${gen}.client.h ${gen}.client.cc ${gen}.server.h ${gen}.server.cc)
  add_custom_command(
    OUTPUT ${outs}
    COMMAND ${PROTOC_EXECUTABLE} ${import_flags} --include_imports --descriptor_set_out=${descriptor_set}
            ${CMAKE_SOURCE_DIR}/proto/${ARG_PROTO}
    COMMAND corvane_rpcgen ${descriptor_set} ${ARG_PROTO} ${ARG_SERVICE} ${ARG_NAMESPACE} ${gen} ${order}
            ${ARG_DESCRIPTION}
    DEPENDS ${CMAKE_SOURCE_DIR}/proto/${ARG_PROTO} ${PROTOC_EXECUTABLE} corvane_rpcgen
    COMMENT "rpcgen ${ARG_PROTO}"
    VERBATIM)
  target_sources(${target} PRIVATE ${gen}.rpc.cc)
  if(ARG_CLIENT)
    target_sources(${ARG_CLIENT} PRIVATE ${gen}.client.cc)
  endif()
  if(ARG_SERVER)
    target_sources(${ARG_SERVER} PRIVATE ${gen}.server.cc)
  endif()
endfunction()
