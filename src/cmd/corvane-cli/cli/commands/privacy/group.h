// The `privacy` and `profile` command groups, as the ordered list of groups
// (commands/commands.cc) declares them.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_PRIVACY_GROUP_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_PRIVACY_GROUP_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

void DeclarePrivacy(lib::cli::Command& root);
void DeclareProfile(lib::cli::Command& root);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_PRIVACY_GROUP_H_
