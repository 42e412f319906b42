#include "cmd/corvane-cli/cli/credentials.h"

#include "cmd/corvane-cli/cli/config/session_token_source.h"
#include "lib/authenticators/self_signed_jwt.h"

namespace corvane::cli {

std::shared_ptr<lib::authenticators::TokenSource> NewContextTokenSource(
    std::shared_ptr<config::ConfigSession> session, std::shared_ptr<config::ConfigServiceCredentials> service) {
  return std::make_shared<lib::authenticators::TokenSourceFn>(
      [session, service](const lib::context::Context& ctx) -> lib::errors::Result<std::string> {
        if (session) return config::SessionTokenSource(session)->Token(ctx);
        if (!service) return lib::errors::Fail(lib::errors::New("missing authentication information, please log in"));
        if (!service->static_token.token.empty()) return service->static_token.token;
        if (service->self_signed.email.empty()) {
          return lib::errors::Fail(lib::errors::New(
              "deprecated service credentials format detected, please create a new service key and try again"));
        }
        const config::SelfSignedJWT& key = service->self_signed;
        return lib::authenticators::SelfSignedJWTTokenSource(key.email, key.key_id, key.private_key_der)->Token(ctx);
      });
}

}  // namespace corvane::cli
