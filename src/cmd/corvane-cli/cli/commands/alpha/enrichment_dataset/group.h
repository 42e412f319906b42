// The `alpha enrichment-dataset` command group, as the ordered list of groups
// (commands/commands.cc) declares it.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_ENRICHMENT_DATASET_GROUP_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_ENRICHMENT_DATASET_GROUP_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

void DeclareAlphaEnrichmentDataset(lib::cli::Command& alpha);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_ENRICHMENT_DATASET_GROUP_H_
