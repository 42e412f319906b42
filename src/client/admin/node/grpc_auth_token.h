// The per-call credentials of the admin connection: the bearer token that a
// TokenSource supplies at the moment of each call.
//
// Every call and every stream opened on the channel carries them, whoever
// opens it, so a token source can renew its token between calls. The entries
// go only over a connection with transport security.
#ifndef CORVANE_CLIENT_ADMIN_NODE_GRPC_AUTH_TOKEN_H_
#define CORVANE_CLIENT_ADMIN_NODE_GRPC_AUTH_TOKEN_H_

#include <condition_variable>
#include <memory>
#include <mutex>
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
// (a retried call asks again for each attempt) once the attempt has its
// connection, after any wait for the node. It asks on its own threads, which
// must not wait for a token source (a token source may block: a refresh over
// HTTP), so the asks of the token source below run on a thread of
// `connection`; but for the first attempt of a prepared call whose
// connection was ready as it started, which gRPC asks for while the call
// starts, on the caller's thread (StartingCall): that one is asked there.
// Once the connection is closed, the credentials refuse every attempt
// ("grpc: the client connection is closing").
//
// Every call on the channel has such credentials, with one ask of the token
// source per attempt:
// - a call that PrepareCall prepared with a context: the credentials of
//   NewPreparedCallCredentials, set on the call before it starts;
// - any other call (made on the client objects without PrepareCall): the
//   credentials that the channel's interceptor NewCallCredentialsSetter
//   gives it, whose asks run under the context of the connection's asks, as
//   gRPC shows them nothing of the call but its method. A token that cannot
//   be had fails the attempt before anything is sent; gRPC 1.51 reports it
//   as UNAVAILABLE "Getting metadata from plugin failed with error: " and
//   the cause (the error of GetRequestMetadata), which the service
//   configuration retries.

// What a prepared call's credentials tell its scope: why they ended the call,
// once they have. Safe for concurrent use.
class CallRefusal {
 public:
  // The status error the credentials ended the call with (Unauthenticated
  // "transport: per-RPC creds failed due to error: " and the cause), or none
  // when they did not. Waits for an ask of the token source under way for
  // one of its attempts, which the end of the call's context ends.
  lib::errors::Error Await() const;

  // For the credentials: an ask begins, and it ends with `refused`, the
  // call's end when the token could not be had (else none).
  void Asking();
  void Answered(lib::errors::Error refused);

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable answered_;
  int asking_ = 0;              // guarded by mu_
  lib::errors::Error refused_;  // guarded by mu_
};

struct PreparedCallCredentials {
  // For grpc::ClientContext::set_credentials.
  std::shared_ptr<grpc::CallCredentials> credentials;
  // Set before the call ends, when they ended it.
  std::shared_ptr<const CallRefusal> refusal;
};

// The credentials of one call prepared with `ctx`: each of its attempts,
// the first one too, asks with `ctx` (which the end of the connection's asks
// also ends) when gRPC asks for its entries, after any wait for the node. A
// token that cannot be had ends the call before the attempt sends anything,
// not to be retried: Unauthenticated "transport: per-RPC creds failed due to
// error: " and the error of GetRequestMetadata, which `refusal` then holds.
PreparedCallCredentials NewPreparedCallCredentials(std::shared_ptr<const GRPCAuthToken> token,
                                                   std::shared_ptr<ConnectionState> connection,
                                                   const lib::context::Context& ctx);

// The channel's interceptor that gives every call without credentials of its
// own, at its first batch, the credentials over `token`, whose every attempt
// asks under the context of the connection's asks.
std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface> NewCallCredentialsSetter(
    std::shared_ptr<const GRPCAuthToken> token, std::shared_ptr<ConnectionState> connection);

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_NODE_GRPC_AUTH_TOKEN_H_
