// The OAuth 2.0 client of a public client (no secret): the authorization-code
// flow with PKCE (S256), the code exchange and the refresh-token grant.
//
// The client identifies itself with "client_id" in the form body of its token
// requests, the way a public client without a secret does (RFC 6749, 2.3.1).
#ifndef CORVANE_LIB_OAUTH2_OAUTH2_H_
#define CORVANE_LIB_OAUTH2_OAUTH2_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/context/context.h"
#include "lib/errors/errors.h"
#include "lib/timex/rfc3339.h"

namespace corvane::lib::oauth2 {

// Query or form parameters, in the order given; encoding sorts them by name.
using Params = std::vector<std::pair<std::string, std::string>>;

struct Config {
  std::string client_id;
  std::string auth_url;
  std::string token_url;
  std::string redirect_url;
  std::vector<std::string> scopes;
};

struct Token {
  std::string access_token;
  std::string token_type;
  std::string refresh_token;
  // The zero time: does not expire. An answer's "expires_in" counts from
  // now; a lifetime past the latest time a time point holds ends there, and
  // one of 0 or less, or none, leaves the zero time.
  timex::Time expiry;

  // A token is handed out while it has an access token and does not expire
  // within the next 10 seconds.
  bool Valid(std::chrono::system_clock::time_point now) const;
};

inline constexpr std::chrono::seconds kExpiryDelta{10};

// The most bytes of a token endpoint's answer that are read: a longer answer
// fails the request ("oauth2: cannot fetch token: 200 OK: answer larger than
// 1048576 bytes").
inline constexpr size_t kMaxTokenAnswer = 1 << 20;
// A token request fails when no byte moves either way for this long
// ("POST \"<url>\": no data moved for 20s"), also when the caller's context
// has no deadline (a stream's).
inline constexpr std::chrono::seconds kTokenStallTimeout{20};
// A token request fails when it is not over within this long, whatever the
// caller's context ("POST \"<url>\": not finished within 1m0s"): an endpoint
// that trickles its answer never stalls. Ample for an answer of
// kMaxTokenAnswer bytes.
inline constexpr std::chrono::seconds kTokenRequestTimeout{60};
// For tests of the built program: a positive duration in this variable
// ("3s") takes the place of kTokenRequestTimeout; any other value is ignored.
inline constexpr char kTokenRequestTimeoutEnvVar[] = "CORVANE_TEST_TOKEN_REQUEST_TIMEOUT";
// The same for kTokenStallTimeout.
inline constexpr char kTokenStallTimeoutEnvVar[] = "CORVANE_TEST_TOKEN_STALL_TIMEOUT";

// The address of the authorization request: "response_type" "code",
// "client_id", "redirect_uri", "scope" (blank-separated) and "state", then
// `extra`, as one query in ascending order of parameter names.
std::string AuthCodeURL(const Config& config, std::string_view state, const Params& extra);

// Trades an authorization code for a token ("authorization_code" grant);
// `extra` adds parameters such as "code_verifier".
errors::Result<Token> Exchange(const context::Context& ctx, const Config& config, std::string_view code,
                               const Params& extra);

// Obtains a new token with the "refresh_token" grant. A response without a
// refresh token keeps the one given.
errors::Result<Token> Refresh(const context::Context& ctx, const Config& config, std::string_view refresh_token);

// A PKCE code verifier: 32 random bytes in unpadded base64url (RFC 7636).
std::string GenerateVerifier();
// Its S256 challenge: the unpadded base64url of its SHA-256 digest.
std::string S256Challenge(std::string_view verifier);

// Form and query encoding: "+" for a blank, %XX for every byte other than
// ASCII letters, digits and "-", "_", ".", "~", whatever the locale.
std::string QueryEscape(std::string_view text);
// "a=1&b=2", sorted by name (stable for repeated names).
std::string EncodeQuery(Params params);

}  // namespace corvane::lib::oauth2

#endif  // CORVANE_LIB_OAUTH2_OAUTH2_H_
