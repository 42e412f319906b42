// The `alpha partnership-settings` command group, as the ordered list of groups
// (commands/commands.cc) declares it.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_PARTNERSHIP_SETTINGS_GROUP_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_PARTNERSHIP_SETTINGS_GROUP_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

void DeclareAlphaPartnershipSettings(lib::cli::Command& alpha);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_PARTNERSHIP_SETTINGS_GROUP_H_
