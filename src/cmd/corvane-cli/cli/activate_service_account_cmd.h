// `activate-service-account`: imports a service key file as the selected
// context and proves it with one call.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_ACTIVATE_SERVICE_ACCOUNT_CMD_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_ACTIVATE_SERVICE_ACCOUNT_CMD_H_

#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/cli/command.h"

namespace corvane::cli {

struct ActivateServiceAccountCmd {
  InputFile file;

  void Declare(lib::cli::Command& cmd);
  // Stores the key file's context record under the selected context (also
  // when the proving call then fails) and calls GetCurrentAccount with it.
  // Prints nothing.
  lib::errors::Error Run(CliContext& ctx);
};

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_ACTIVATE_SERVICE_ACCOUNT_CMD_H_
