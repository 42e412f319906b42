// The per-run context handed to every leaf command.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_CLI_CONTEXT_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_CLI_CONTEXT_H_

#include <string>

#include "client/admin/node/node_client.h"
#include "cmd/corvane-cli/cli/config/context.h"
#include "cmd/corvane-cli/cli/root.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::cli {

class CliContext {
 public:
  // Builds the context of a run from the global flags and the loaded
  // configuration, which the entry point owns for the whole run.
  static lib::errors::Result<std::unique_ptr<CliContext>> New(const Cli& cli, lib::context::Context root,
                                                              config::ManagedConfig* config);

  config::ManagedConfig& Config() { return *config_; }
  const lib::context::Context& ContextWithoutTimeout() const { return root_; }
  // A new context with the --timeout deadline, for one admin call.
  lib::context::Context Context() const;
  // The admin connection for the selected context, made again when that
  // context's URL or credential records changed during the run.
  client::admin::NodeClient& Client();
  lib::cli::Duration timeout() const { return timeout_; }
  bool insecure() const { return insecure_; }

  // Writes command output to standard output; a failed write is an error.
  lib::errors::Error Print(std::string_view text);

 private:
  CliContext() = default;

  lib::errors::Error Connect(const config::ConfigContext& record);

  config::ManagedConfig* config_ = nullptr;
  std::unique_ptr<client::admin::NodeClient> client_;
  std::string client_url_;
  std::shared_ptr<config::ConfigSession> client_session_;
  std::shared_ptr<config::ConfigServiceCredentials> client_service_;
  lib::context::Context root_;
  lib::cli::Duration timeout_{};
  bool insecure_ = false;
};

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_CLI_CONTEXT_H_
