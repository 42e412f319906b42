// The root command record: the global flags and the top-level commands.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_ROOT_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_ROOT_H_

#include <string>

#include "cmd/corvane-cli/cli/context_name.h"
#include "lib/cli/command.h"

namespace corvane::cli {

struct Cli {
  lib::cli::Counter verbose;
  ContextName context{.value = "default"};
  lib::cli::Duration timeout{};
  std::string url;
  std::string token;
  std::string profiling;
  bool insecure = false;
  bool skip_version_check = false;

  // Declares the global flags on the root command.
  void Declare(lib::cli::Command& root);
};

// The text shown at the top of the root help.
std::string Description();

// Declares every top-level command below `root`.
void DeclareCommands(lib::cli::Command& root);

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_ROOT_H_
