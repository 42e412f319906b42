// The `alpha lookalike-audience-model` command group, as the ordered list of groups
// (commands/commands.cc) declares it.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_LOOKALIKE_AUDIENCE_MODEL_GROUP_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_LOOKALIKE_AUDIENCE_MODEL_GROUP_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

void DeclareAlphaLookalikeAudienceModel(lib::cli::Command& alpha);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_LOOKALIKE_AUDIENCE_MODEL_GROUP_H_
