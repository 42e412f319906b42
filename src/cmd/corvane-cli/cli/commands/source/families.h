// The families of the `source` group, each declaring its leaves from its own
// file; source.cc declares them in order.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_FAMILIES_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_FAMILIES_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands::source {

void DeclareCreate(lib::cli::Command& source);
void DeclareUpdate(lib::cli::Command& source);
void DeclareIngest(lib::cli::Command& source);
void DeclareDeleteFamily(lib::cli::Command& source);  // delete, undelete, truncate, get, insights
void DeclarePauseResume(lib::cli::Command& source);
void DeclareListings(lib::cli::Command& source);
void DeclarePush(lib::cli::Command& source);

}  // namespace corvane::cli::commands::source

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_FAMILIES_H_
