// The context record of the configuration file: a node's URL and the
// credentials to use there. The same record is the whole content of a
// service-account key file.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_CONFIG_CONTEXT_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_CONFIG_CONTEXT_H_

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "cmd/corvane-cli/cli/config/context_fwd.h"
#include "lib/cli/config/managed_config.h"
#include "lib/errors/errors.h"
#include "lib/jsonw/writer.h"
#include "lib/timex/rfc3339.h"

namespace corvane::cli::config {

// A login session. Shared, not copied, by whoever takes a context record, so a
// token renewed in place is what the end-of-run write stores.
struct ConfigSession {
  std::string access_token;
  std::string refresh_token;
  lib::timex::Time expires_at;
  std::string token_endpoint;
  std::string client_id;
  // Guards the record while the connection's threads renew its token.
  mutable std::mutex mu;
};

struct SelfSignedJWT {
  std::string email;
  std::string key_id;
  std::string private_key_der;  // standard base64 of the DER form
};

struct StaticToken {
  std::string token;
};

struct ConfigServiceCredentials {
  SelfSignedJWT self_signed;
  StaticToken static_token;
};

struct ConfigContext {
  std::string url;
  std::shared_ptr<ConfigSession> session;
  std::shared_ptr<ConfigServiceCredentials> service;

  static lib::errors::Result<ConfigContext> FromJson(const nlohmann::json& value);
  void ToJson(lib::jsonw::Writer& w) const;
};

// "active", "expired" or "" for a record, as `alpha config get-contexts` shows it.
std::string ContextStatus(const ConfigContext& record, const lib::timex::Time& now);

}  // namespace corvane::cli::config

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_CONFIG_CONTEXT_H_
