// The top-level command groups, each declared below the root by its own file.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_COMMANDS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_COMMANDS_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

void DeclareProfile(lib::cli::Command& root);
void DeclarePrivacy(lib::cli::Command& root);
void DeclareNotification(lib::cli::Command& root);
void DeclareInsights(lib::cli::Command& root);
void DeclareLabel(lib::cli::Command& root);
void DeclareSettings(lib::cli::Command& root);
void DeclareDestination(lib::cli::Command& root);
void DeclareAccount(lib::cli::Command& root);
void DeclareRole(lib::cli::Command& root);
void DeclarePermission(lib::cli::Command& root);

// Builds the resource-name templates of the role commands (nodes, and roles
// below them). Start-up calls it once, before any command runs.
void SetUpNameTemplates();

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_COMMANDS_H_
