// The columns text of `event-schema create` and `update`.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EVENT_SCHEMA_COLUMNS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EVENT_SCHEMA_COLUMNS_H_

#include <string_view>

#include "admin/v1/node_manager_service.pb.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands {

// Reads the columns text: a JSON array of column objects (null and [] give no
// columns). A list column takes the kind of its "value_type" and its
// delimiter; other kinds take the kind alone. A list without a value type has
// no element kind and fails like an unknown kind name.
lib::errors::Result<::corvane::admin::v1alpha::EventSchema::Schema> ParseSchemaColumns(std::string_view text);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EVENT_SCHEMA_COLUMNS_H_
