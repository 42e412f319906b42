// `alpha source`: the node's sources through the version-1 API. The queries
// and the calls live in alpha_source.cc, the create and update leaves of the
// edge sources in alpha_source_edit.cc (messages only), the batch update and
// the abort of ingestions in alpha_source_batch.cc.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SOURCE_SOURCE_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SOURCE_SOURCE_H_

#include <string>
#include <string_view>

#include "admin/v1/node_manager_service.pb.h"
#include "cmd/corvane-cli/cli/cli_context.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands::alpha_source {

namespace v1 = ::corvane::admin::v1alpha;
namespace errors = ::corvane::lib::errors;
using lib::cli::Command;

// CreateSource, ListSources and UpdateSource under the --timeout deadline.
errors::Result<v1::Source> Create(CliContext& ctx, const v1::CreateSourceRequest& request);
errors::Result<v1::ListSourcesResponse> List(CliContext& ctx, const v1::ListSourcesRequest& request);
errors::Result<v1::Source> Update(CliContext& ctx, const v1::UpdateSourceRequest& request);

// `text` as a single-quoted string of the list-filter language: a backslash
// before every "\" and "'", so that a name cannot end the string early and
// add terms of its own.
std::string FilterString(std::string_view text);

// The leaves of each family, declared on the `source` group.
void DeclareCreate(Command& create);
void DeclareUpdate(Command& update);
void DeclareBatchUpdate(Command& source);
void DeclareAbortIngestions(Command& source);

}  // namespace corvane::cli::commands::alpha_source

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SOURCE_SOURCE_H_
