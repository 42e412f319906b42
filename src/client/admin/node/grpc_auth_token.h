// The per-call credentials of the admin connection: the bearer token that a
// TokenSource supplies at the moment of each call.
//
// On the channel (NewCallCredentials), gRPC asks them for the entries of
// every call and every stream opened on it, whoever opens it, so a token
// source can renew its token between calls. The entries go only over a
// connection with transport security.
#ifndef CORVANE_CLIENT_ADMIN_NODE_GRPC_AUTH_TOKEN_H_
#define CORVANE_CLIENT_ADMIN_NODE_GRPC_AUTH_TOKEN_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <grpc/grpc_security.h>

#include "client/admin/node/connection_state.h"
#include "lib/authenticators/token_source.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::client::admin {

class GRPCAuthToken {
 public:
  using Metadata = std::vector<std::pair<std::string, std::string>>;

  explicit GRPCAuthToken(std::shared_ptr<lib::authenticators::TokenSource> token_source)
      : token_source_(std::move(token_source)) {}

  // The token source's answer, unchanged.
  lib::errors::Result<std::string> Token(const lib::context::Context& ctx) const { return token_source_->Token(ctx); }

  // The entries of one call, asked with its context: "Authorization" =
  // "Bearer " and the token. A token that cannot be had: the token source's
  // error wrapped with "t.tokenSource.Token"; one that a header cannot carry
  // (CarriedInHeader): "the token cannot be sent: a header carries only
  // printable ASCII characters", which shows nothing of its value.
  lib::errors::Result<Metadata> GetRequestMetadata(const lib::context::Context& ctx) const;

  // Always true: the entries go only over a connection with transport security.
  static constexpr bool RequireTransportSecurity() { return true; }

 private:
  std::shared_ptr<lib::authenticators::TokenSource> token_source_;
};

// gRPC's call credentials over `token`, to compose with the channel's
// transport credentials (grpc_composite_channel_credentials_create); the
// caller releases its reference. gRPC asks them for every attempt of every
// call on its own threads; each ask runs on a thread of `connection` (a
// token source may block: a refresh over HTTP), under the context of the
// connection's asks: the credentials see nothing of the call but its method,
// so neither its context nor its deadline. Once the connection is closed,
// they refuse every call ("grpc: the client connection is closing").
//
// A refusal or a token that cannot be had fails the attempt before anything
// is sent; gRPC 1.51 reports it as UNAVAILABLE "Getting metadata from plugin
// failed with error: " and the cause (for a token: the error of
// GetRequestMetadata), which the service configuration retries.
grpc_call_credentials* NewCallCredentials(std::shared_ptr<const GRPCAuthToken> token,
                                          std::shared_ptr<ConnectionState> connection);

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_NODE_GRPC_AUTH_TOKEN_H_
