// The `event-schema` group is declared in two files: the schemas themselves
// (event_schema.cc, their columns text read in columns.cc) and the values of
// their properties with their value configurations (values.cc).
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EVENT_SCHEMA_EVENT_SCHEMA_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EVENT_SCHEMA_EVENT_SCHEMA_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

// Declares the property-value leaves below the `event-schema` group.
void DeclareEventSchemaValues(lib::cli::Command& group);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EVENT_SCHEMA_EVENT_SCHEMA_H_
