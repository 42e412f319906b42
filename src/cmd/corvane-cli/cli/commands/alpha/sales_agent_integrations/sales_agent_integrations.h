// Sales-agent integrations: per node and platform (`alpha
// sales-agent-integrations`), and per audience and platform (the
// `sales-agent-integrations` subgroup of `alpha audience`).
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SALES_AGENT_INTEGRATIONS_SALES_AGENT_INTEGRATIONS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SALES_AGENT_INTEGRATIONS_SALES_AGENT_INTEGRATIONS_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

// Declares the `sales-agent-integrations` subgroup under `alpha audience`.
void DeclareAudienceSalesAgentIntegrations(lib::cli::Command& audience);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SALES_AGENT_INTEGRATIONS_SALES_AGENT_INTEGRATIONS_H_
