#include "cmd/corvane-cli/cli/config/session_token_source.h"

#include "lib/oauth2/oauth2.h"

namespace corvane::cli::config {

using lib::errors::Result;

std::shared_ptr<lib::authenticators::TokenSource> SessionTokenSource(std::shared_ptr<ConfigSession> session) {
  return std::make_shared<lib::authenticators::TokenSourceFn>(
      [session = std::move(session)](const lib::context::Context& ctx) -> Result<std::string> {
        std::lock_guard lock(session->mu);
        lib::oauth2::Token token;
        token.access_token = session->access_token;
        token.token_type = "Bearer";
        token.refresh_token = session->refresh_token;
        token.expiry = session->expires_at;
        auto now = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            lib::context::ClockOf(ctx).Now());
        if (!token.Valid(now)) {
          if (token.refresh_token.empty()) {
            return lib::errors::Fail(lib::errors::Wrap(
                lib::errors::New("oauth2: token expired and refresh token is not set"), "tokenSource.Token"));
          }
          lib::oauth2::Config oauth;
          oauth.client_id = session->client_id;
          oauth.token_url = session->token_endpoint;
          oauth.redirect_url = kLoginRedirectURL;
          auto refreshed = lib::oauth2::Refresh(ctx, oauth, token.refresh_token);
          if (!refreshed) return lib::errors::Fail(lib::errors::Wrap(refreshed.error(), "tokenSource.Token"));
          // The access token is refused before the record takes it, so the run
          // stores none of it. The refresh token that came with it is kept: an
          // endpoint that rotates them no longer honours the one given, and
          // the old access token with its expiry makes the next call refresh
          // again, with this one.
          if (!lib::authenticators::CarriedInHeader(refreshed->access_token)) {
            session->refresh_token = refreshed->refresh_token;
            return lib::errors::Fail(lib::errors::Wrap(
                lib::errors::New("the refreshed token cannot be sent: a header carries only printable ASCII "
                                 "characters"),
                "tokenSource.Token"));
          }
          token = std::move(*refreshed);
        }
        session->access_token = token.access_token;
        session->refresh_token = token.refresh_token;
        session->expires_at = token.expiry;
        return token.access_token;
      });
}

}  // namespace corvane::cli::config
