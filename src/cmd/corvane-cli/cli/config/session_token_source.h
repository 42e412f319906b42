// The refreshing token source of a login session.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_CONFIG_SESSION_TOKEN_SOURCE_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_CONFIG_SESSION_TOKEN_SOURCE_H_

#include <memory>

#include "lib/authenticators/token_source.h"
#include "cmd/corvane-cli/cli/config/context.h"

namespace corvane::cli::config {

// Where the identity provider sends the browser back after a login: the
// loopback listener of `login`.
inline constexpr char kLoginRedirectURL[] = "http://localhost:8080/callback";

// Hands out the session's access token while it is valid, and otherwise
// obtains a new one with the refresh-token grant at the session's token
// endpoint, bounded by the context of the call. The token handed out is
// written back into the shared session record, which the end-of-run write
// stores. The record's lock is held throughout, so concurrent calls refresh
// once and then share the new token. A refreshed access token that a header
// cannot carry (CarriedInHeader) fails the call ("tokenSource.Token: the
// refreshed token cannot be sent: ...") and is not stored; the record takes
// only the refresh token answered with it (the given one when the answer has
// none), and keeps its access token and expiry, so the next call refreshes
// again.
std::shared_ptr<lib::authenticators::TokenSource> SessionTokenSource(std::shared_ptr<ConfigSession> session);

}  // namespace corvane::cli::config

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_CONFIG_SESSION_TOKEN_SOURCE_H_
