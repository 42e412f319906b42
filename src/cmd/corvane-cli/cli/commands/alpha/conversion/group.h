// The `alpha conversion` and `alpha conversion-sync` command groups, as the ordered list of groups
// (commands/commands.cc) declares them.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_CONVERSION_GROUP_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_CONVERSION_GROUP_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

void DeclareAlphaConversion(lib::cli::Command& alpha);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_CONVERSION_GROUP_H_
