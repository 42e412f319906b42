// The identity provider of the login tests: the authorization page sends the
// browser back to the redirect address with a code; the token endpoint trades
// a code whose verifier matches the challenge, and the refresh token it
// issued (rotating them on request). Served over HTTPS (as login reaches it)
// and plain HTTP (for stored sessions), on ports of the loopback address
// chosen by the system.
#ifndef CORVANE_TESTS_E2E_AUTH_FAKE_IDP_H_
#define CORVANE_TESTS_E2E_AUTH_FAKE_IDP_H_

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakenode/fake_node.h"

namespace corvane::tests::e2e {

class FakeIdP {
 public:
  // The parameters of one request: a query or a form.
  using Params = std::map<std::string, std::string>;

  // Serves HTTPS with the certificate and key in these files, and plain HTTP;
  // returns once both listen.
  FakeIdP(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~FakeIdP();
  FakeIdP(const FakeIdP&) = delete;
  FakeIdP& operator=(const FakeIdP&) = delete;

  // "127.0.0.1:<HTTPS port>".
  std::string domain() const;
  std::string http_token_url() const;

  // Sends the browser back with this state instead of the one it was given.
  void ForgeState(std::string state);
  // The refresh token that a refresh grant must carry.
  void IssueRefreshToken(std::string token);
  // From now on every grant answers a new refresh token ("rt-1", "rt-2", ...)
  // and makes it the only one a refresh is granted for: the one used before
  // is refused ("invalid_grant"). Otherwise the answers carry "user-rt" or
  // "refreshed-rt" and the refresh token issued stays good.
  void RotateRefreshTokens();
  // The access token of the answers from now on; empty (the default):
  // "user-at" for a code, "refreshed-at" for a refresh.
  void AnswerAccessToken(std::string token);
  // The token endpoint misbehaves: status 200 and an answer without end (at
  // once or a byte a second), or no answer until the provider stops.
  void SetTokenFault(fakenode::HttpFault fault);
  std::vector<Params> authorizations();
  std::vector<Params> token_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::tests::e2e

#endif  // CORVANE_TESTS_E2E_AUTH_FAKE_IDP_H_
