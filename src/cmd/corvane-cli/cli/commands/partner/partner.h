// The `partner` group's leaves that live in files of their own: privacy
// transactions (privacy_transaction.cc) and partnership connectors
// (partnership.cc). partner.cc declares the group and places them in its
// help order.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_PARTNER_PARTNER_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_PARTNER_PARTNER_H_

#include <cstdint>

#include <google/protobuf/message.h>

#include "cmd/corvane-cli/cli/cli_context.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands {

// Prints `message` as one line of JSON; with `every_field` unset fields too.
lib::errors::Error PrintOneLine(CliContext& ctx, const google::protobuf::Message& message, bool every_field);

// <id> of the partner a leaf acts on.
void DeclarePartnerIdArg(lib::cli::Command& c, int32_t* id);

// `privacy-transactions` and `privacy-transactions-daily-summary`.
void DeclarePrivacyTransactions(lib::cli::Command& partner);
void DeclarePrivacyTransactionsDailySummary(lib::cli::Command& partner);
// The hidden `create-partnership-connector` group, and
// `get-partnership-connector`.
void DeclareCreatePartnershipConnector(lib::cli::Command& partner);
void DeclareGetPartnershipConnector(lib::cli::Command& partner);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_PARTNER_PARTNER_H_
