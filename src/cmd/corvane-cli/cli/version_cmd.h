#ifndef CORVANE_CMD_CORVANE_CLI_CLI_VERSION_CMD_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_VERSION_CMD_H_

#include <cstdio>

#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/version.h"
#include "lib/cli/command.h"

namespace corvane::cli {

// `version`: prints the client version.
struct VersionCmd {
  void Declare(lib::cli::Command&) {}
  lib::errors::Error Run(CliContext& ctx) { return ctx.Print(std::string(kClientVersion) + "\n"); }
};

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_VERSION_CMD_H_
