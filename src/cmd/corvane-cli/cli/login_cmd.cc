#include "cmd/corvane-cli/cli/login_cmd.h"

#include <openssl/rand.h>

#include <cstdio>

#include "cmd/corvane-cli/cli/config/session_token_source.h"
#include "cmd/corvane-cli/cli/discovery.h"
#include "cmd/corvane-cli/cli/login_callback.h"
#include "lib/authenticators/token_source.h"
#include "lib/browser/browser.h"
#include "lib/cli/escape.h"
#include "lib/cli/config/managed_config.h"
#include "lib/oauth2/oauth2.h"

namespace corvane::cli {
namespace {

using lib::errors::Error;

void Log(const lib::context::Context& ctx, lib::context::LogLevel level, const std::string& message) {
  if (lib::context::Logger* logger = lib::context::LoggerOf(ctx)) logger->Log(level, message, {});
}

// A random (version 4) UUID in its canonical lower-case form.
std::string NewUUID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) lib::errors::Panic(lib::errors::New("crypto/rand: no randomness"));
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

}  // namespace

void LoginCmd::Declare(lib::cli::Command& cmd) {
  cmd.Arg("url", &url).Optional().Placeholder("<url>").Help("YQW URL. Defaults to the URL of the current context.");
  cmd.Flag("print-token", &print_token)
      .Help("Print the resulting access token, useful when calling the API using other tools.");
  cmd.ExtraHelp(Help());
}

std::string LoginCmd::Help() {
  return "This tool requires a YQW user or service account. Accounts are created from the\n"
         "'Admin > Accounts' section of the YQW UI.\n"
         "\n"
         "# Logging In With a User Account\n"
         "\n"
         "Log in with the hostname of your YQW, without any protocol prefix. If your YQW UI\n"
         "is at https://acme.yqw.corvane.io, the hostname is acme.yqw.corvane.io:\n"
         "\n"
         "\t$ corvane-cli login <yqw-hostname>\n"
         "\n"
         "You will be asked for your password. Personal logins expire after a short period\n"
         "and then need a new login. Without the argument the URL of the current context is\n"
         "used, which re-authenticates an expired context or logs in to a named one:\n"
         "\n"
         "\t$ corvane-cli login\n"
         "\t$ corvane-cli -c prod login\n"
         "\n"
         "# Logging In With a Service Account\n"
         "\n"
         "For scripts, a service account is recommended, since its login does not expire.\n"
         "Create a service key in the YQW UI; it is downloaded as a JSON file that embeds a\n"
         "private key. Import it with:\n"
         "\n"
         "\t$ corvane-cli activate-service-account <path-to-key-file>\n"
         "\n"
         "Commands then run as the service account. The YQW keeps only the public key; the\n"
         "private key is stored in the CLI configuration ($HOME/.config/corvane by default)\n"
         "and signs each request. If the key is compromised, revoke it from the service\n"
         "account's page in the YQW UI.\n";
}

Error LoginCmd::ResolveURL(CliContext& ctx) {
  if (url.has_value()) return Error();
  config::ManagedConfig& cfg = ctx.Config();
  config::ConfigContext record = cfg.Current();
  if (record.url.empty()) {
    return lib::errors::New(
        "no URL given and context {} has no URL, run 'corvane-cli login <yqw-hostname>' or "
        "'corvane-cli alpha config set-context {} <yqw-hostname>' first",
        lib::cli::config::QuoteName(cfg.CurrentName()), cfg.CurrentName());
  }
  if (Error err = url.UnmarshalBinary(record.url)) return lib::errors::Wrap(err, "parse context URL");
  Log(ctx.ContextWithoutTimeout(), lib::context::LogLevel::kInfo,
      "Using URL " + url.String() + " from context " + lib::cli::config::QuoteName(cfg.CurrentName()));
  return Error();
}

Error LoginCmd::Run(CliContext& ctx) {
  if (Error err = ResolveURL(ctx)) return err;
  const lib::context::Context& root = ctx.ContextWithoutTimeout();
  const std::string node_url = url.String();
  Log(root, lib::context::LogLevel::kInfo, "Obtaining authentication configuration from " + node_url + "...\n");
  auto info = FetchConfig(ctx.Context(), node_url, ctx.insecure());
  if (!info) return info.error();
  Log(root, lib::context::LogLevel::kDebug, "YQW Configuration: " + info->ShortDebugString());

  Log(root, lib::context::LogLevel::kInfo, "Waiting for authentication code callback...");
  auto [login_ctx, cancel] = lib::context::WithTimeout(root, kLoginTimeout);
  struct Release {
    lib::context::CancelFunc cancel;
    ~Release() { cancel(); }
  } release{cancel};

  std::string verifier = lib::oauth2::GenerateVerifier();
  lib::oauth2::Config oauth;
  oauth.client_id = info->auth0_client_id();
  oauth.auth_url = "https://" + info->auth0_domain() + "/authorize";
  oauth.token_url = "https://" + info->auth0_domain() + "/oauth/token";
  oauth.redirect_url = config::kLoginRedirectURL;
  oauth.scopes = {"openid", "profile", "email", "offline_access"};
  std::string state = NewUUID();

  auto receiver = AuthorizationCodeReceiver::Start(login_ctx, state, config::kLoginRedirectURL);
  if (!receiver) return receiver.error();

  std::string auth_url = lib::oauth2::AuthCodeURL(oauth, state,
                                                  {{"access_type", "offline"},
                                                   {"code_challenge_method", "S256"},
                                                   {"code_challenge", lib::oauth2::S256Challenge(verifier)},
                                                   {"organization", info->auth0_org_id()},
                                                   {"audience", info->auth0_audience()}});
  // The browser is waited for beside the callback: a browser command that
  // stays open must not hold the login up.
  std::jthread browser([auth_url](std::stop_token stop) {
    if (lib::browser::OpenURL(auth_url, stop)) {
      // The address holds the node's text (the provider's domain).
      std::fprintf(stderr, "Could not open browser. Copy this URL manually:\n%s\n\n",
                   lib::cli::EscapeNonPrinting(auth_url).c_str());
    }
  });

  auto code = (*receiver)->codes().Receive(login_ctx);
  if (!code || !code->has_value() || (*code)->empty()) return lib::errors::New("failed retrieving code, try again");

  auto token = lib::oauth2::Exchange(login_ctx, oauth, **code, {{"code_verifier", verifier}});
  if (!token) return lib::errors::Wrap(token.error(), "oauth2Conf.Exchange");
  // A session whose token no call can send would fail every later command
  // until it expires; the login fails instead, and stores nothing.
  if (!lib::authenticators::CarriedInHeader(token->access_token)) {
    return lib::errors::New("the token cannot be sent: a header carries only printable ASCII characters");
  }
  Log(root, lib::context::LogLevel::kInfo, "Success!");

  config::ConfigContext record;
  record.url = node_url;
  record.session = std::make_shared<config::ConfigSession>();
  record.session->access_token = token->access_token;
  record.session->refresh_token = token->refresh_token;
  record.session->expires_at = token->expiry;
  record.session->token_endpoint = oauth.token_url;
  record.session->client_id = info->auth0_client_id();
  ctx.Config().SetCurrent(std::move(record));

  if (print_token) return ctx.Print(token->access_token + "\n");
  return Error();
}

}  // namespace corvane::cli

namespace corvane::lib::cli {
template <>
errors::Result<corvane::cli::CorvaneURL> ParseValue<corvane::cli::CorvaneURL>(std::string_view text) {
  corvane::cli::CorvaneURL url;
  if (errors::Error err = url.UnmarshalBinary(text)) return errors::Fail(err);
  return url;
}
}  // namespace corvane::lib::cli
