// `alpha config`: listing, adding, renaming and deleting the named contexts
// of the configuration file, and logging in to the selected one. The
// commands change the configuration in memory; the end-of-run write stores it.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_ALPHA_CONFIG_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_ALPHA_CONFIG_H_

#include <string>

#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/context_name.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"

namespace corvane::cli {

struct AlphaConfigGetContextsCmd {
  void Declare(lib::cli::Command&) {}
  lib::errors::Error Run(CliContext& ctx);
};

struct AlphaConfigSetContextCmd {
  ContextName name;
  std::string url;
  bool force = false;
  void Declare(lib::cli::Command& cmd);
  lib::errors::Error Run(CliContext& ctx);
};

struct AlphaConfigDeleteContextCmd {
  ContextName name;
  void Declare(lib::cli::Command& cmd);
  lib::errors::Error Run(CliContext& ctx);
};

struct AlphaConfigRenameContextCmd {
  ContextName old_name;
  ContextName new_name;
  void Declare(lib::cli::Command& cmd);
  lib::errors::Error Run(CliContext& ctx);
};

// Runs the browser login for the selected context (`login` without arguments).
struct AlphaConfigLoginCmd {
  void Declare(lib::cli::Command&) {}
  lib::errors::Error Run(CliContext& ctx);
};

// The long help of `alpha config`.
std::string AlphaConfigHelp();

// Declares the `config` group and its commands under `alpha`.
void DeclareAlphaConfig(lib::cli::Command& alpha);

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_ALPHA_CONFIG_H_
