// The `source` command group, as the ordered list of groups
// (commands/commands.cc) declares it.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_GROUP_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_GROUP_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

void DeclareSource(lib::cli::Command& root);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_GROUP_H_
