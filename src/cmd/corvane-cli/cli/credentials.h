// The token source of a context's credentials: a session first, then a
// static token, then a token signed with the service account's key.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_CREDENTIALS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_CREDENTIALS_H_

#include <memory>

#include "lib/authenticators/token_source.h"
#include "cmd/corvane-cli/cli/config/context.h"

namespace corvane::cli {

// Keeps the session and credentials records themselves (not copies), so a
// token renewed in place is seen by later calls and by the end-of-run write.
std::shared_ptr<lib::authenticators::TokenSource> NewContextTokenSource(
    std::shared_ptr<config::ConfigSession> session, std::shared_ptr<config::ConfigServiceCredentials> service);

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_CREDENTIALS_H_
