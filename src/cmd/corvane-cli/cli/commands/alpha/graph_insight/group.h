// The graph-insight command groups below `alpha` (insight, trait-insight,
// event-insight, audience-overlap-insight, profile-insight,
// graph-insights-settings) and the profile-composition-insight leaf, as the
// ordered list of groups (commands/commands.cc) declares them.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_GRAPH_INSIGHT_GROUP_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_GRAPH_INSIGHT_GROUP_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

void DeclareAlphaGraphInsights(lib::cli::Command& alpha);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_GRAPH_INSIGHT_GROUP_H_
