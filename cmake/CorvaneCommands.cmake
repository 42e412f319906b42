# The command groups of the program (src/cmd/corvane-cli/cli/commands).
#
# corvane_command_group(NAME SRCS ... [DEPS ...]): the library of one group
# folder, over the command layer, the admin connection and both admin schemas.
# Each folder builds its own library, so a change inside a group recompiles
# only that group's files; commands/commands.cc, the ordered list of groups,
# links them all.
function(corvane_command_group name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  corvane_library(${name}
    SRCS ${ARG_SRCS}
    DEPS corvane_base corvane_cli_root corvane_client_admin corvane_proto_admin_v0 corvane_proto_admin_v1 ${ARG_DEPS})
  target_compile_options(${name} PRIVATE ${CORVANE_LINE_TABLES})
endfunction()
