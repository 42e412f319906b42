// The program's connection to one node's admin API: one gRPC channel over
// TLS 1.3 that both API versions use, with the bearer token of a
// `TokenSource` as every call's per-call credentials (GRPCAuthToken), gzip
// compression, a service configuration that waits for the node and retries
// UNAVAILABLE, and the channel's interceptors (interceptors.h: the tracing
// hook, the error-reporting interceptor with its "sentry-trace" header; and
// the keeping of the calls that Close ends). Every call and stream on the
// channel goes through all of them, whoever makes it. The node's certificate
// is checked against the program's one trust store (lib/httpx/trust_store.h).
#ifndef CORVANE_CLIENT_ADMIN_NODE_NODE_CLIENT_H_
#define CORVANE_CLIENT_ADMIN_NODE_NODE_CLIENT_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/support/channel_arguments.h>

#include "client/admin/call.h"
#include "client/admin/node/connection_state.h"
#include "client/admin/node/grpc_auth_token.h"
#include "lib/authenticators/token_source.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::client::admin {

namespace rpc::v0 {
class NodeManagerClient;  // NodeManagerV0 (call_v0.h)
}  // namespace rpc::v0
namespace rpc::v1 {
class NodeManagerClient;  // NodeManagerV1 (call_v1.h)
}  // namespace rpc::v1

// The service configuration of the admin services.
extern const char kDefaultServiceConfig[];

// The largest header or trailer block the channel accepts from the node (the
// node's own limit), so that an error with large status details arrives whole.
inline constexpr int kMaxMetadataSize = 16 << 20;

// What a prepared call keeps until it has finished: the binding of its
// context; the channel, whose last connection failure a call that ran out of
// time waiting for the connection names (see Explain); the connection,
// which tells whether closing it cut the call short; and what tells whether
// its credentials ended it (see Refused).
class CallScope {
 public:
  CallScope(ContextBinding binding, std::shared_ptr<grpc::Channel> channel,
            std::shared_ptr<ConnectionState> connection, std::shared_ptr<const CallRefusal> refusal)
      : binding_(std::move(binding)),
        channel_(std::move(channel)),
        connection_(std::move(connection)),
        refusal_(std::move(refusal)) {}

  // The refusal of a call that its token's failure ended (Refused); else the
  // context's explanation of a cut-short call (ContextBinding::Explain);
  // a DEADLINE_EXCEEDED while the channel could not connect also names why:
  // "context deadline exceeded; last connection error: <the channel's own
  // text, such as the address and "Connection refused">"; a call that
  // closing the connection cancelled: CANCELLED "grpc: the client
  // connection is closing".
  grpc::Status Explain(grpc::Status status) const;

  // The call's end when its token could not be had, before anything was
  // sent (Unauthenticated "transport: per-RPC creds failed due to error: "
  // and the cause); none otherwise. Waits for an ask of the token source
  // under way for the call (CallRefusal::Await). A stream that it ended does
  // not open (call.h), and it is the end of a call that it ended, whatever
  // else ended it meanwhile (Explain).
  lib::errors::Error Refused() const { return refusal_ ? refusal_->Await() : lib::errors::Error(); }

 private:
  ContextBinding binding_;
  std::shared_ptr<grpc::Channel> channel_;
  std::shared_ptr<ConnectionState> connection_;
  std::shared_ptr<const CallRefusal> refusal_;
};

struct NodeClientOptions {
  // Skips verification of the node's certificate.
  bool insecure = false;
  // Extra channel settings, applied after the fixed ones (e.g. the user agent).
  std::vector<std::function<void(grpc::ChannelArguments&)>> dial_options;
};

class NodeClient {
 public:
  // Closes the connection and waits for the asks for a token under way (a
  // token source that does not heed the end of its context holds it until
  // it answers).
  ~NodeClient();

  // Makes the channel for "host:port"; no connection opens until the first call.
  static lib::errors::Result<std::unique_ptr<NodeClient>> New(const std::string& target,
                                                              std::shared_ptr<lib::authenticators::TokenSource> token_source,
                                                              NodeClientOptions options = {});

  // Prepares one call on this connection: the context's deadline and
  // cancellation, gzip and waiting for the node (the channel adds the rest
  // to every call), and the call's bearer token (GRPCAuthToken). Each
  // attempt of the call, the first one and each that the service
  // configuration retries, asks the token source once it has its
  // connection, after any wait for the node, with the call's context, whose
  // deadline and cancellation bound a refresh (NewPreparedCallCredentials):
  // one ask per attempt, and none for a call that ends before it has a
  // connection. A token that cannot be had ends the call before the attempt
  // sends anything, not to be retried: Unauthenticated "transport: per-RPC
  // creds failed due to error: " and the cause; a stream then does not open
  // (CallScope::Refused). After Close: CANCELLED "grpc: the client
  // connection is closing". Keep the returned scope alive until the call has
  // finished.
  lib::errors::Result<CallScope> PrepareCall(const lib::context::Context& ctx, grpc::ClientContext* call) const;

  // The clients of the services on the channel, for calls through method
  // descriptors (call.h); each is made at its first use and kept.
  ServiceClients& clients() const { return *clients_; }

  // The client objects of the version-0 and the version-1 service on the
  // channel (call_v0.h, call_v1.h), each made at its first use and kept as
  // long as the connection. Their calls carry the token and the trace
  // header by themselves, and Close ends them; the program prepares them
  // with PrepareCall all the same (deadline, the token asked with the call's
  // context):
  //
  //   Call(*node.V0(), &NodeManagerV0::GetAccount, request,
  //        [&](grpc::ClientContext* call) { return node.PrepareCall(ctx, call); });
  rpc::v0::NodeManagerClient* V0() const;
  rpc::v1::NodeManagerClient* V1() const;

  const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }
  const std::shared_ptr<lib::authenticators::TokenSource>& token_source() const { return token_source_; }

  // Closes the connection: every call and stream in flight on the channel,
  // whoever made it, ends with CANCELLED "grpc: the client connection is
  // closing", and so does every call after it (a prepared one before
  // anything is sent). The channel itself goes with the NodeClient. A second
  // close: "close grpc conn: grpc: the client connection is closing".
  lib::errors::Error Close();

 private:
  NodeClient();

  std::shared_ptr<ConnectionState> connection_;
  std::shared_ptr<grpc::Channel> channel_;
  std::shared_ptr<lib::authenticators::TokenSource> token_source_;
  std::shared_ptr<const GRPCAuthToken> auth_;
  std::unique_ptr<ServiceClients> clients_;
  mutable std::once_flag v0_made_;
  mutable std::unique_ptr<rpc::v0::NodeManagerClient> v0_;
  mutable std::once_flag v1_made_;
  mutable std::unique_ptr<rpc::v1::NodeManagerClient> v1_;
};

// Why the channel last failed to connect, in the channel's own words ("failed
// to connect to all addresses; last error: ... Connection refused"); empty
// when it is not failing. Asks with a call that does not wait for the
// connection, so it fails at once without reaching the node; its method
// exists on no node, so should the connection come up meanwhile, the node
// only answers that it does not know it.
std::string LastConnectionError(grpc::Channel& channel);

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_NODE_NODE_CLIENT_H_
