// The top-level command groups, each declared below the root by its own file.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_COMMANDS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_COMMANDS_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

void DeclareAccount(lib::cli::Command& root);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_COMMANDS_H_
