// Calls of the node's admin services.
//
// The program calls a method through its descriptor (method.h): one helper
// serves every unary method of every service, one every bidirectional stream
// and one every client stream, over the clients of one channel:
//
//   ServiceClients clients(channel);
//   auto account = Call(ctx, clients, rpc::v0::GetAccount, request);
//   auto stream = OpenStream(ctx, clients, rpc::v0::PushSourceStream);
//   auto writer = OpenClientStream(ctx, clients, rpc::v1::ReplaceEventPropertyValueConfigsStream);
//
// or, with a set-up of the caller's own (the admin connection's, which also
// adds the trace header and checks for the bearer token):
//
//   auto account = Call(clients, rpc::v0::GetAccount, request,
//                       [&](grpc::ClientContext* call) { return node.PrepareCall(ctx, call); });
//
// The same helpers take a client object and its member function instead of
// clients and a descriptor, for callers that hold one (call_v0.h, call_v1.h:
// `NodeManagerV0` is the client interface of `admin.NodeManager`,
// `NodeManagerV1` that of `corvane.admin.v1alpha.NodeManager`, each with the
// blocking operations of gRPC's generated stub for unary RPCs, and for a
// stream the opening of its typed handle, `NodeManager_<RPC>Client`):
//
//   auto account = Call(ctx, *v0, &NodeManagerV0::GetAccount, request);
//   auto push = OpenStream(ctx, *v0, &NodeManagerV0::PushSourceStream);
//   (*push)->Send(batch);
//
// The helpers add nothing of their own to a call: the request goes out as
// given, the reply comes back in a fresh message, and a failed call comes back
// as the status error unchanged (code, message and details). Compression,
// retries and the user agent belong to the channel.
#ifndef CORVANE_CLIENT_ADMIN_CALL_H_
#define CORVANE_CLIENT_ADMIN_CALL_H_

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <google/protobuf/message_lite.h>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/sync_stream.h>

#include "client/admin/method.h"
#include "client/admin/stream_call.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::client::admin {

namespace errors = corvane::lib::errors;

// The client object of a service over a channel (makes no call, cannot
// fail). Specialised for the admin services in call_v0.h and call_v1.h, which
// also name them NodeManagerV0 and NodeManagerV1; the program itself calls
// through descriptors.
template <typename Stub>
std::unique_ptr<Stub> NewClient(const std::shared_ptr<grpc::ChannelInterface>& channel);

// The client of one service over a channel: the service's methods
// registered on the channel, as gRPC's generated stub holds them. Making it
// makes no call and cannot fail.
class ServiceClient {
 public:
  ServiceClient(std::shared_ptr<grpc::ChannelInterface> channel, const ServiceBinding& service);
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  // One unary call of the service's RPC `index`, as the generated stub makes
  // it; `request` and `response` are of the RPC's own types.
  grpc::Status CallUnary(size_t index, grpc::ClientContext* context, const google::protobuf::MessageLite& request,
                         google::protobuf::MessageLite* response) const;

  grpc::ChannelInterface* channel() const { return channel_.get(); }
  const grpc::internal::RpcMethod& method(size_t index) const { return methods_[index]; }

 private:
  std::shared_ptr<grpc::ChannelInterface> channel_;
  std::vector<grpc::internal::RpcMethod> methods_;  // in service order
};

// The clients of the services over one channel, each made at its first use
// and kept. Safe for concurrent use.
class ServiceClients {
 public:
  explicit ServiceClients(std::shared_ptr<grpc::ChannelInterface> channel) : channel_(std::move(channel)) {}
  ServiceClients(const ServiceClients&) = delete;
  ServiceClients& operator=(const ServiceClients&) = delete;

  // The client of `service`.
  const ServiceClient& Get(const ServiceBinding& service);

  const std::shared_ptr<grpc::ChannelInterface>& channel() const { return channel_; }

 private:
  std::shared_ptr<grpc::ChannelInterface> channel_;
  std::mutex mu_;
  std::map<const ServiceBinding*, std::unique_ptr<ServiceClient>> clients_;  // guarded by mu_
};

// Applies a context to one call: the context's deadline becomes the call's
// (one before 1970 as 1970, since gRPC takes those for none), and the call is
// cancelled (TryCancel) when the context ends. Keep it until
// the call has finished; destroying it removes the hook, waiting for a
// cancellation already under way, so the call's context may then go.
class ContextBinding {
 public:
  ContextBinding() = default;
  ContextBinding(const lib::context::Context& ctx, grpc::ClientContext* call);
  ContextBinding(ContextBinding&& other) noexcept;
  ContextBinding& operator=(ContextBinding&& other) noexcept;
  ~ContextBinding() { Release(); }

  // A call that was cut short (CANCELLED or DEADLINE_EXCEEDED) after its
  // context had ended reports why the context ended, whichever of the
  // context's and the transport's timers fired first: DEADLINE_EXCEEDED
  // "context deadline exceeded" or CANCELLED "context canceled". Any other
  // status stays as it is.
  grpc::Status Explain(grpc::Status status) const;

  // The context applied to the call.
  const lib::context::Context& context() const { return ctx_; }

 private:
  struct Hook {
    std::mutex mu;
    grpc::ClientContext* call = nullptr;  // null once released
  };
  void Release();

  lib::context::Context ctx_;
  std::shared_ptr<Hook> hook_;
  std::function<bool()> stop_;
};

namespace internal {

// A set-up's scope may explain the status of a failed call (see ContextBinding).
template <typename Scope>
grpc::Status Explain(const Scope& scope, grpc::Status status) {
  if constexpr (requires { { scope.Explain(status) } -> std::same_as<grpc::Status>; }) {
    return scope.Explain(std::move(status));
  } else {
    return status;
  }
}

// A set-up's scope may also tell that it ended the call before anything was
// sent (Refused): a stream that it ended does not open, with that error.
template <typename Scope>
errors::Error Refused(const Scope& scope) {
  if constexpr (requires { { scope.Refused() } -> std::same_as<errors::Error>; }) {
    return scope.Refused();
  } else {
    return errors::Error();
  }
}

// What a stream keeps of its set-up: the call's context, the scope the
// set-up gave for it, that scope's explanation of a failed stream, and
// whether the scope ended the call before anything was sent.
struct StreamSetUp {
  std::unique_ptr<grpc::ClientContext> call;
  std::shared_ptr<void> scope;
  std::function<grpc::Status(grpc::Status)> explain;
  std::function<errors::Error()> refused;
};

// Runs `setup` on a fresh call context for a stream about to open.
template <typename Setup>
errors::Result<StreamSetUp> SetUpStream(Setup& setup) {
  auto call = std::make_unique<grpc::ClientContext>();
  auto scope = std::invoke(setup, call.get());
  if (!scope) return errors::Fail(std::move(scope).error());
  using Scope = std::remove_cvref_t<decltype(*scope)>;
  auto kept = std::make_shared<Scope>(std::move(*scope));
  auto explain = [kept = kept.get()](grpc::Status status) { return Explain(*kept, std::move(status)); };
  auto refused = [kept = kept.get()] { return Refused(*kept); };
  return StreamSetUp{std::move(call), std::move(kept), std::move(explain), std::move(refused)};
}

}  // namespace internal

// A call set-up that binds `ctx` (see ContextBinding); it cannot fail.
errors::Result<ContextBinding> BindContext(const lib::context::Context& ctx, grpc::ClientContext* call);

// A set-up prepares the context of one call before anything is sent and
// returns Result<Scope>: an error fails the call at once and is returned
// unchanged; the scope is kept until the call has finished.
template <typename Setup>
concept CallSetup = std::invocable<Setup&, grpc::ClientContext*>;

// One unary call of `method` into `response` (a message of the RPC's reply
// type), prepared by `setup`. On failure `response` may be partly filled.
template <CallSetup Setup>
errors::Error CallInto(ServiceClients& clients, const Rpc& method, const google::protobuf::MessageLite& request,
                       google::protobuf::MessageLite* response, Setup&& setup) {
  grpc::ClientContext call;
  auto scope = std::invoke(setup, &call);  // released before `call` goes
  if (!scope) return std::move(scope).error();
  grpc::Status status = clients.Get(*method.service).CallUnary(method.index, &call, request, response);
  if (!status.ok()) return errors::FromStatus(internal::Explain(*scope, std::move(status)));
  return errors::Error();
}

// One unary call of `method`, prepared by `setup`.
template <typename Request, typename Response, CallSetup Setup>
errors::Result<Response> Call(ServiceClients& clients, const UnaryMethod<Request, Response>& method,
                              const Request& request, Setup&& setup) {
  Response response;
  if (errors::Error err = CallInto(clients, method, request, &response, std::forward<Setup>(setup))) {
    return errors::Fail(std::move(err));
  }
  return response;
}

// One unary call of `method` under `ctx` (deadline, cancellation).
template <typename Request, typename Response>
errors::Result<Response> Call(const lib::context::Context& ctx, ServiceClients& clients,
                              const UnaryMethod<Request, Response>& method, const Request& request) {
  return Call(clients, method, request, [&ctx](grpc::ClientContext* call) { return BindContext(ctx, call); });
}

// One unary call of `method` on the client object `client`, prepared by `setup`.
template <typename Client, typename Stub, typename Request, typename Response, CallSetup Setup>
  requires std::derived_from<Client, Stub>
errors::Result<Response> Call(Client& client,
                              grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                              const Request& request, Setup&& setup) {
  grpc::ClientContext call;
  auto scope = std::invoke(setup, &call);  // released before `call` goes
  if (!scope) return errors::Fail(std::move(scope).error());
  Response response;
  grpc::Status status = (static_cast<Stub&>(client).*method)(&call, request, &response);
  if (!status.ok()) return errors::Fail(errors::FromStatus(internal::Explain(*scope, std::move(status))));
  return response;
}

// One unary call of `method` on the client object `client` under `ctx`.
template <typename Client, typename Stub, typename Request, typename Response>
  requires std::derived_from<Client, Stub>
errors::Result<Response> Call(const lib::context::Context& ctx, Client& client,
                              grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                              const Request& request) {
  return Call(client, method, request, [&ctx](grpc::ClientContext* call) { return BindContext(ctx, call); });
}

// The handle of one bidirectional stream. One thread may send while another
// receives, and either may ask for the header; the handle never half-closes
// by itself: the sender calls CloseSend after its last message, the receiver
// reads until ErrEOF, and Finish then tells how the stream ended. No
// operation, repeated or out of order, brings the program down (see
// stream_call.h). Dropping a handle before the end cancels the stream.
template <typename Request, typename Response>
class Stream {
 public:
  using Transport = internal::StreamCall::Transport;

  // `explain` maps the status of a failed stream (see ContextBinding).
  Stream(std::unique_ptr<grpc::ClientContext> call, std::shared_ptr<void> scope,
         std::function<grpc::Status(grpc::Status)> explain)
      : call_(std::move(call)), scope_(std::move(scope)), stream_(call_.get(), std::move(explain)) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Sends one message. ErrEOF when the stream can take no more (it has ended;
  // Finish gives the reason); after CloseSend "send: the sending side of the
  // stream is closed", and nothing is sent.
  errors::Error Send(const Request& request) { return stream_.Send(request); }

  // The next message, or ErrEOF (by identity) at the end of the stream,
  // however it ended, and after it; Finish gives the reason. A message that
  // does not decode ends the stream: Finish gives INTERNAL "grpc: failed to
  // unmarshal the received message: " and the reason.
  errors::Result<Response> Recv() {
    Response response;
    if (errors::Error err = stream_.Recv(&response)) return errors::Fail(std::move(err));
    return response;
  }

  // Half-closes the sending side. ErrEOF when the stream had already ended;
  // a second CloseSend does nothing.
  errors::Error CloseSend() { return stream_.CloseSend(); }

  // Waits for the end of the stream: no error when the node ended it with OK,
  // else its status error. Call it after the last Send (or CloseSend) and
  // after Recv has returned ErrEOF; a later call gives the same again.
  errors::Error Finish() { return errors::FromStatus(stream_.Finish()); }

  // The call's context: peer, TryCancel.
  grpc::ClientContext& context() { return *call_; }

  // The node's header metadata; waits for it when it has not arrived yet,
  // on either thread.
  const std::multimap<grpc::string_ref, grpc::string_ref>& Header() {
    return stream_.Header();
  }

  // The node's trailer metadata, complete once Finish has returned.
  const std::multimap<grpc::string_ref, grpc::string_ref>& Trailer() const {
    return call_->GetServerTrailingMetadata();
  }

  // For OpenStream: the stream, opened under context().
  void set_transport(std::unique_ptr<Transport> transport) { stream_.set_transport(std::move(transport)); }

 private:
  std::unique_ptr<grpc::ClientContext> call_;  // outlives everything below
  std::shared_ptr<void> scope_;                // what the set-up keeps for the call
  internal::StreamCall stream_;
};

namespace internal {

// Opens a bidirectional stream with `open(context)` after `setup`.
template <typename Request, typename Response, typename Setup, typename Open>
errors::Result<std::unique_ptr<Stream<Request, Response>>> OpenStream(Setup& setup, Open open) {
  auto set_up = SetUpStream(setup);
  if (!set_up) return errors::Fail(std::move(set_up).error());
  auto stream = std::make_unique<Stream<Request, Response>>(std::move(set_up->call), std::move(set_up->scope),
                                                            std::move(set_up->explain));
  stream->set_transport(open(&stream->context()));  // once the call's header has gone, or the call has ended
  if (errors::Error refused = set_up->refused()) return errors::Fail(std::move(refused));
  return stream;
}

// Opens the stream of `method` (any kind) of `client` under `call`, its
// messages as bytes.
std::unique_ptr<StreamCall::Transport> OpenTransport(const ServiceClient& client, size_t method,
                                                     grpc::ClientContext* call);

}  // namespace internal

// Opens the bidirectional stream `method`, prepared by `setup`. Opening puts
// no message on the wire; the node sees the first one at the first Send.
template <typename Request, typename Response, CallSetup Setup>
errors::Result<std::unique_ptr<Stream<Request, Response>>> OpenStream(ServiceClients& clients,
                                                                        const StreamMethod<Request, Response>& method,
                                                                        Setup&& setup) {
  const ServiceClient& client = clients.Get(*method.service);
  return internal::OpenStream<Request, Response>(
      setup, [&](grpc::ClientContext* call) { return internal::OpenTransport(client, method.index, call); });
}

// Opens the bidirectional stream `method` under `ctx`.
template <typename Request, typename Response>
errors::Result<std::unique_ptr<Stream<Request, Response>>> OpenStream(const lib::context::Context& ctx,
                                                                        ServiceClients& clients,
                                                                        const StreamMethod<Request, Response>& method) {
  return OpenStream(clients, method, [&ctx](grpc::ClientContext* call) { return BindContext(ctx, call); });
}

// The handle of one client stream: any number of Send, then CloseAndRecv,
// which ends the stream and gives the node's one reply; a later CloseAndRecv
// gives the same again, and a Send after it "send: the sending side of the
// stream is closed". Another thread may ask for the header. Dropping a
// handle before CloseAndRecv cancels the stream.
template <typename Request, typename Response>
class ClientStream {
 public:
  using Transport = internal::StreamCall::Transport;

  // `explain` maps the status of a failed stream (see ContextBinding).
  ClientStream(std::unique_ptr<grpc::ClientContext> call, std::shared_ptr<void> scope,
               std::function<grpc::Status(grpc::Status)> explain)
      : call_(std::move(call)), scope_(std::move(scope)), stream_(call_.get(), std::move(explain)) {}
  ClientStream(const ClientStream&) = delete;
  ClientStream& operator=(const ClientStream&) = delete;

  // Sends one message; it has been encoded when Send returns, so the caller
  // may change or reuse it. ErrEOF when the stream can take no more (it has
  // ended; CloseAndRecv gives the reason).
  errors::Error Send(const Request& request) { return stream_.Send(request); }

  // Half-closes the sending side, then waits for the end of the stream: the
  // node's reply when it ended the stream with OK, else its status error. A
  // reply that does not decode is INTERNAL "grpc: failed to unmarshal the
  // received message: " and the reason. When the stream had ended before the
  // half-close, there is no reply: the error is the stream's status, or
  // ErrEOF when that was OK.
  errors::Result<Response> CloseAndRecv() {
    std::call_once(closed_, [this] {
      const bool closed = !stream_.CloseSend();
      Response response;
      stream_.Recv(&response);  // ErrEOF without a reply; the status tells why
      const grpc::Status& status = stream_.Finish();
      if (!status.ok()) {
        outcome_ = errors::Fail(errors::FromStatus(status));
      } else if (!closed) {
        outcome_ = errors::Fail(errors::ErrEOF());
      } else {
        outcome_ = std::move(response);
      }
    });
    return *outcome_;
  }

  // The call's context: peer, TryCancel.
  grpc::ClientContext& context() { return *call_; }

  // The node's header metadata; waits for it when it has not arrived yet. A
  // node that answers once sends it with its reply: then it comes only after
  // CloseAndRecv has half-closed the stream, or once the node has ended it.
  const std::multimap<grpc::string_ref, grpc::string_ref>& Header() {
    return stream_.Header();
  }

  // The node's trailer metadata, complete once CloseAndRecv has returned.
  const std::multimap<grpc::string_ref, grpc::string_ref>& Trailer() const {
    return call_->GetServerTrailingMetadata();
  }

  // For OpenClientStream: the stream, opened under context().
  void set_transport(std::unique_ptr<Transport> transport) { stream_.set_transport(std::move(transport)); }

 private:
  std::unique_ptr<grpc::ClientContext> call_;  // outlives everything below
  std::shared_ptr<void> scope_;                // what the set-up keeps for the call
  internal::StreamCall stream_;
  std::once_flag closed_;                       // for CloseAndRecv
  std::optional<errors::Result<Response>> outcome_;  // CloseAndRecv's, set once
};

namespace internal {

// Opens a client stream with `open(context)` after `setup`.
template <typename Request, typename Response, typename Setup, typename Open>
errors::Result<std::unique_ptr<ClientStream<Request, Response>>> OpenClientStream(Setup& setup, Open open) {
  auto set_up = SetUpStream(setup);
  if (!set_up) return errors::Fail(std::move(set_up).error());
  auto stream = std::make_unique<ClientStream<Request, Response>>(std::move(set_up->call), std::move(set_up->scope),
                                                                  std::move(set_up->explain));
  stream->set_transport(open(&stream->context()));  // once the call's header has gone, or the call has ended
  if (errors::Error refused = set_up->refused()) return errors::Fail(std::move(refused));
  return stream;
}

}  // namespace internal

// Opens the client stream `method`, prepared by `setup`. Opening puts no
// message on the wire.
template <typename Request, typename Response, CallSetup Setup>
errors::Result<std::unique_ptr<ClientStream<Request, Response>>> OpenClientStream(
    ServiceClients& clients, const ClientStreamMethod<Request, Response>& method, Setup&& setup) {
  const ServiceClient& client = clients.Get(*method.service);
  return internal::OpenClientStream<Request, Response>(
      setup, [&](grpc::ClientContext* call) { return internal::OpenTransport(client, method.index, call); });
}

// Opens the client stream `method` under `ctx`.
template <typename Request, typename Response>
errors::Result<std::unique_ptr<ClientStream<Request, Response>>> OpenClientStream(
    const lib::context::Context& ctx, ServiceClients& clients, const ClientStreamMethod<Request, Response>& method) {
  return OpenClientStream(clients, method, [&ctx](grpc::ClientContext* call) { return BindContext(ctx, call); });
}

// A stream that a client object opened (call_v0.h, call_v1.h): its typed
// handle (`NodeManager_<RPC>Client`, see admin/v0/node_manager.client.h),
// used through ->, with the call's context that the handle runs under and
// what the set-up keeps for the call, both kept until the handle has gone.
// Dropping it before the stream has ended cancels the stream. The handle's
// errors are the transport's, as they came; Explain names why a stream was
// cut short, as the unary calls do.
template <typename Handle>
class OpenedStream {
 public:
  OpenedStream(std::unique_ptr<grpc::ClientContext> call, std::shared_ptr<void> scope,
               std::function<grpc::Status(grpc::Status)> explain, std::unique_ptr<Handle> handle)
      : call_(std::move(call)), scope_(std::move(scope)), explain_(std::move(explain)), handle_(std::move(handle)) {}

  Handle* operator->() const { return handle_.get(); }
  Handle& operator*() const { return *handle_; }

  // A status error of the handle with the set-up's explanation of a stream
  // cut short (see ContextBinding::Explain); any other error as it is.
  errors::Error Explain(errors::Error err) const {
    auto status = errors::StatusOf(err);
    if (!status || status->ok()) return err;
    return errors::FromStatus(explain_(*std::move(status)));
  }

 private:
  std::unique_ptr<grpc::ClientContext> call_;  // outlives everything below
  std::shared_ptr<void> scope_;                // what the set-up keeps for the call
  std::function<grpc::Status(grpc::Status)> explain_;
  std::unique_ptr<Handle> handle_;
};

// Opens the stream `method` (bidirectional or client stream) on the client
// object `client`, prepared by `setup`. Opening puts no message on the wire.
template <typename Client, typename Stub, typename Handle, CallSetup Setup>
  requires std::derived_from<Client, Stub>
errors::Result<OpenedStream<Handle>> OpenStream(
    Client& client, errors::Result<std::unique_ptr<Handle>> (Stub::*method)(grpc::ClientContext*), Setup&& setup) {
  auto set_up = internal::SetUpStream(setup);
  if (!set_up) return errors::Fail(std::move(set_up).error());
  errors::Result<std::unique_ptr<Handle>> handle = (static_cast<Stub&>(client).*method)(set_up->call.get());
  if (!handle) return errors::Fail(std::move(handle).error());
  if (errors::Error refused = set_up->refused()) return errors::Fail(std::move(refused));
  return OpenedStream<Handle>(std::move(set_up->call), std::move(set_up->scope), std::move(set_up->explain),
                              std::move(*handle));
}

// Opens the stream `method` on the client object `client` under `ctx`
// (deadline, cancellation).
template <typename Client, typename Stub, typename Handle>
  requires std::derived_from<Client, Stub>
errors::Result<OpenedStream<Handle>> OpenStream(
    const lib::context::Context& ctx, Client& client,
    errors::Result<std::unique_ptr<Handle>> (Stub::*method)(grpc::ClientContext*)) {
  return OpenStream(client, method, [&ctx](grpc::ClientContext* call) { return BindContext(ctx, call); });
}

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_CALL_H_
