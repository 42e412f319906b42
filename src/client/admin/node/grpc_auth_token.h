// The per-call credentials of the admin connection: the bearer token that a
// TokenSource supplies at the moment of each call.
//
// Every call and every stream opened on the channel carries them, whoever
// opens it, so a token source can renew its token between calls. The entries
// go only over a connection with transport security.
#ifndef CORVANE_CLIENT_ADMIN_NODE_GRPC_AUTH_TOKEN_H_
#define CORVANE_CLIENT_ADMIN_NODE_GRPC_AUTH_TOKEN_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <grpcpp/support/client_interceptor.h>

#include "client/admin/node/connection_state.h"
#include "lib/authenticators/token_source.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace grpc {
class CallCredentials;
}  // namespace grpc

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

// gRPC asks a call's credentials for the entries of each of its attempts
// (a retried call asks again for each attempt), on its own threads, which
// must not wait for a token source: every ask of the token source below
// runs on a thread of `connection` (a token source may block: a refresh over
// HTTP). Once the connection is closed, the credentials refuse every attempt
// ("grpc: the client connection is closing").
//
// A refusal or a token that cannot be had fails the attempt before anything
// is sent; gRPC 1.51 reports it as UNAVAILABLE "Getting metadata from plugin
// failed with error: " and the cause (for a token: the error of
// GetRequestMetadata), which the service configuration retries.
//
// Every call on the channel has such credentials, with one ask of the token
// source per attempt:
// - a call that PrepareCall prepared with a context: the credentials of
//   NewPreparedCallCredentials, set on the call before it starts;
// - any other call (made on the client objects without PrepareCall): the
//   credentials that the channel's interceptor NewCallCredentialsSetter
//   gives it, whose asks run under the context of the connection's asks, as
//   gRPC shows them nothing of the call but its method.

// The credentials of one call prepared with `ctx`: its first attempt carries
// `first`, the entries already asked with `ctx` (GetRequestMetadata), without
// asking again; each later attempt asks with `ctx`, which the end of the
// connection's asks also ends. For grpc::ClientContext::set_credentials.
std::shared_ptr<grpc::CallCredentials> NewPreparedCallCredentials(std::shared_ptr<const GRPCAuthToken> token,
                                                                  std::shared_ptr<ConnectionState> connection,
                                                                  const lib::context::Context& ctx,
                                                                  GRPCAuthToken::Metadata first);

// The channel's interceptor that gives every call without credentials of its
// own, at its first batch, the credentials over `token`, whose every attempt
// asks under the context of the connection's asks.
std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface> NewCallCredentialsSetter(
    std::shared_ptr<const GRPCAuthToken> token, std::shared_ptr<ConnectionState> connection);

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_NODE_GRPC_AUTH_TOKEN_H_
