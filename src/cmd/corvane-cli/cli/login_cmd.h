// `login`: signs a person into a node with the browser (OAuth 2.0
// authorization code with PKCE) and stores the session in the selected context.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_LOGIN_CMD_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_LOGIN_CMD_H_

#include <chrono>
#include <string>

#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/corvane_url.h"
#include "lib/cli/command.h"

namespace corvane::cli {

// How long a login waits for the browser's callback and the code exchange.
inline constexpr std::chrono::seconds kLoginTimeout{300};

struct LoginCmd {
  CorvaneURL url;  // empty: the selected context's
  bool print_token = false;

  void Declare(lib::cli::Command& cmd);
  lib::errors::Error Run(CliContext& ctx);
  static std::string Help();

  // Takes the selected context's URL when none was given.
  lib::errors::Error ResolveURL(CliContext& ctx);
};

}  // namespace corvane::cli

namespace corvane::lib::cli {
// The URL argument of login; failures read "url.Parse: ...".
template <>
errors::Result<corvane::cli::CorvaneURL> ParseValue<corvane::cli::CorvaneURL>(std::string_view text);
}  // namespace corvane::lib::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_LOGIN_CMD_H_
