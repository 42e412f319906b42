#include "cmd/corvane-cli/cli/credentials.h"

namespace corvane::cli {

std::shared_ptr<client::admin::TokenSource> NewContextTokenSource(
    std::shared_ptr<config::ConfigSession> session, std::shared_ptr<config::ConfigServiceCredentials> service) {
  return std::make_shared<client::admin::TokenSourceFn>(
      [session, service](const lib::context::Context&) -> lib::errors::Result<std::string> {
        if (session) {
          std::lock_guard lock(session->mu);
          return session->access_token;
        }
        if (!service) return lib::errors::Fail(lib::errors::New("missing authentication information, please log in"));
        if (!service->static_token.token.empty()) return service->static_token.token;
        if (service->self_signed.email.empty()) {
          return lib::errors::Fail(lib::errors::New(
              "deprecated service credentials format detected, please create a new service key and try again"));
        }
        return lib::errors::Fail(lib::errors::New("self-signed service account tokens are not supported yet"));
      });
}

}  // namespace corvane::cli
