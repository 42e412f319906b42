// Calls of the node's admin services through their generated client stubs.
//
// The generated stub is the client: `NodeManagerV0` is the stub interface of
// `admin.NodeManager` and `NodeManagerV1` that of
// `corvane.admin.v1alpha.NodeManager`, one method per RPC. Instead of a wrapper
// per method, one helper serves every unary method of either, one every
// bidirectional stream and one every client stream:
//
//   Result<admin::Account> account = Call(*v0, &NodeManagerV0::GetAccount, request, setup);
//   auto stream = OpenStream(*v0, &NodeManagerV0::PushSourceStream, setup);
//   auto writer = OpenClientStream(*v1, &NodeManagerV1::ReplaceEventPropertyValueConfigsStream, setup);
//
// The helpers add nothing of their own to a call: the request goes out as
// given, the reply comes back in a fresh message, and a failed call comes back
// as the status error unchanged (code, message and details). Deadline and
// cancellation are the caller's, applied through `CallSetup`; credentials,
// compression, retries and the user agent belong to the channel.
#ifndef CORVANE_CLIENT_ADMIN_CALL_H_
#define CORVANE_CLIENT_ADMIN_CALL_H_

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/support/sync_stream.h>

#include "admin/v0/node_manager.grpc.pb.h"
#include "admin/v1/node_manager_service.grpc.pb.h"
#include "lib/errors/errors.h"

namespace corvane::client::admin {

namespace errors = corvane::lib::errors;

// The version-0 admin client: one operation per method of admin.NodeManager.
using NodeManagerV0 = ::admin::NodeManager::StubInterface;

// The version-1 admin client: one operation per method of
// corvane.admin.v1alpha.NodeManager.
using NodeManagerV1 = ::corvane::admin::v1alpha::NodeManager::StubInterface;

// The version-0 client over a channel. Makes no call and cannot fail; the
// channel stays the caller's.
std::unique_ptr<NodeManagerV0> NewNodeManagerClient(const std::shared_ptr<grpc::ChannelInterface>& channel);

// The version-1 client over a channel, alike.
std::unique_ptr<NodeManagerV1> NewNodeManagerV1Client(const std::shared_ptr<grpc::ChannelInterface>& channel);

// Prepares the context of one call before it starts: deadline, cancellation
// hook, metadata. It returns the step to run once the call has ended (such as
// removing the cancellation hook), or an empty function.
using CallSetup = std::function<std::function<void()>(grpc::ClientContext&)>;

namespace internal {

// Runs `setup` on `ctx` and keeps its undo step until destroyed.
class PreparedCall {
 public:
  PreparedCall(grpc::ClientContext& ctx, const CallSetup& setup) {
    if (setup) undo_ = setup(ctx);
  }
  ~PreparedCall() {
    if (undo_) undo_();
  }
  PreparedCall(const PreparedCall&) = delete;
  PreparedCall& operator=(const PreparedCall&) = delete;

 private:
  std::function<void()> undo_;
};

}  // namespace internal

// One unary call of `method` on `client`.
template <typename Client, typename Stub, typename Request, typename Response>
  requires std::derived_from<Client, Stub>
errors::Result<Response> Call(Client& client,
                              grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                              const Request& request, const CallSetup& setup = {}) {
  grpc::ClientContext ctx;
  internal::PreparedCall prepared(ctx, setup);
  Response response;
  grpc::Status status = (static_cast<Stub&>(client).*method)(&ctx, request, &response);
  if (!status.ok()) return errors::Fail(errors::FromStatus(status));
  return response;
}

// The handle of one bidirectional stream. One thread may send while another
// receives; the handle never half-closes by itself: the sender calls
// CloseSend after its last message, the receiver reads until ErrEOF, and
// Finish then tells how the stream ended. Dropping a handle before Finish
// cancels the stream.
template <typename Request, typename Response>
class Stream {
 public:
  using Transport = grpc::ClientReaderWriterInterface<Request, Response>;

  Stream(std::unique_ptr<grpc::ClientContext> ctx, std::function<void()> undo)
      : ctx_(std::move(ctx)), undo_(std::move(undo)) {}
  ~Stream() {
    if (transport_ != nullptr && !finished_) {
      ctx_->TryCancel();
      transport_->Finish();
    }
    transport_.reset();
    if (undo_) undo_();
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Sends one message. ErrEOF when the stream can take no more (it has ended;
  // Finish gives the reason).
  errors::Error Send(const Request& request) {
    return transport_->Write(request) ? errors::Error() : errors::ErrEOF();
  }

  // The next message, or ErrEOF (by identity) at the end of the stream,
  // however it ended; Finish gives the reason.
  errors::Result<Response> Recv() {
    Response response;
    if (!transport_->Read(&response)) return errors::Fail(errors::ErrEOF());
    return response;
  }

  // Half-closes the sending side. ErrEOF when the stream had already ended.
  errors::Error CloseSend() { return transport_->WritesDone() ? errors::Error() : errors::ErrEOF(); }

  // Waits for the end of the stream: no error when the node ended it with OK,
  // else its status error. Call it once, after the last Send (or CloseSend)
  // and after Recv has returned ErrEOF.
  errors::Error Finish() {
    finished_ = true;
    return errors::FromStatus(transport_->Finish());
  }

  // The call's context: peer, metadata, TryCancel.
  grpc::ClientContext& context() { return *ctx_; }

  // The node's header metadata; waits for it when it has not arrived yet.
  const std::multimap<grpc::string_ref, grpc::string_ref>& Header() {
    transport_->WaitForInitialMetadata();
    return ctx_->GetServerInitialMetadata();
  }

  // The node's trailer metadata, complete once Finish has returned.
  const std::multimap<grpc::string_ref, grpc::string_ref>& Trailer() const {
    return ctx_->GetServerTrailingMetadata();
  }

  // For OpenStream.
  grpc::ClientContext* mutable_context() { return ctx_.get(); }
  void set_transport(std::unique_ptr<Transport> transport) { transport_ = std::move(transport); }

 private:
  std::unique_ptr<grpc::ClientContext> ctx_;  // outlives transport_
  std::unique_ptr<Transport> transport_;
  std::function<void()> undo_;
  bool finished_ = false;
};

// Opens the bidirectional stream `method` on `client`. Opening puts no
// message on the wire; the node sees the first one at the first Send.
template <typename Client, typename Stub, typename Request, typename Response>
  requires std::derived_from<Client, Stub>
errors::Result<std::unique_ptr<Stream<Request, Response>>> OpenStream(
    Client& client,
    std::unique_ptr<grpc::ClientReaderWriterInterface<Request, Response>> (Stub::*method)(grpc::ClientContext*),
    const CallSetup& setup = {}) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  std::function<void()> undo;
  if (setup) undo = setup(*ctx);
  auto stream = std::make_unique<Stream<Request, Response>>(std::move(ctx), std::move(undo));
  stream->set_transport((static_cast<Stub&>(client).*method)(stream->mutable_context()));
  return stream;
}

// The handle of one client stream: any number of Send, then CloseAndRecv
// once, which ends the stream and gives the node's one reply. Dropping a
// handle before CloseAndRecv cancels the stream.
template <typename Request, typename Response>
class ClientStream {
 public:
  using Transport = grpc::ClientWriterInterface<Request>;

  ClientStream(std::unique_ptr<grpc::ClientContext> ctx, std::function<void()> undo)
      : ctx_(std::move(ctx)), undo_(std::move(undo)) {}
  ~ClientStream() {
    if (transport_ != nullptr && !finished_) {
      ctx_->TryCancel();
      transport_->Finish();
    }
    transport_.reset();
    if (undo_) undo_();
  }
  ClientStream(const ClientStream&) = delete;
  ClientStream& operator=(const ClientStream&) = delete;

  // Sends one message; it has been encoded when Send returns, so the caller
  // may change or reuse it. ErrEOF when the stream can take no more (it has
  // ended; CloseAndRecv gives the reason).
  errors::Error Send(const Request& request) {
    return transport_->Write(request) ? errors::Error() : errors::ErrEOF();
  }

  // Half-closes the sending side, then waits for the end of the stream: the
  // node's reply when it ended it with OK, else its status error. When the
  // stream had already ended before the half-close, nothing more is received
  // and the error is the stream's status (ErrEOF if that was OK).
  errors::Result<Response> CloseAndRecv() {
    bool closed = transport_->WritesDone();
    finished_ = true;
    grpc::Status status = transport_->Finish();
    if (!status.ok()) return errors::Fail(errors::FromStatus(status));
    if (!closed) return errors::Fail(errors::ErrEOF());
    return std::move(response_);
  }

  // The call's context: peer, metadata, TryCancel.
  grpc::ClientContext& context() { return *ctx_; }

  // The node's header metadata; waits for it when it has not arrived yet.
  const std::multimap<grpc::string_ref, grpc::string_ref>& Header() {
    transport_->WaitForInitialMetadata();
    return ctx_->GetServerInitialMetadata();
  }

  // The node's trailer metadata, complete once CloseAndRecv has returned.
  const std::multimap<grpc::string_ref, grpc::string_ref>& Trailer() const {
    return ctx_->GetServerTrailingMetadata();
  }

  // For OpenClientStream.
  grpc::ClientContext* mutable_context() { return ctx_.get(); }
  Response* mutable_response() { return &response_; }
  void set_transport(std::unique_ptr<Transport> transport) { transport_ = std::move(transport); }

 private:
  std::unique_ptr<grpc::ClientContext> ctx_;  // outlives transport_
  Response response_;                         // filled by the transport at the end
  std::unique_ptr<Transport> transport_;
  std::function<void()> undo_;
  bool finished_ = false;
};

// Opens the client stream `method` on `client`. Opening puts no message on
// the wire.
template <typename Client, typename Stub, typename Request, typename Response>
  requires std::derived_from<Client, Stub>
errors::Result<std::unique_ptr<ClientStream<Request, Response>>> OpenClientStream(
    Client& client,
    std::unique_ptr<grpc::ClientWriterInterface<Request>> (Stub::*method)(grpc::ClientContext*, Response*),
    const CallSetup& setup = {}) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  std::function<void()> undo;
  if (setup) undo = setup(*ctx);
  auto stream = std::make_unique<ClientStream<Request, Response>>(std::move(ctx), std::move(undo));
  stream->set_transport((static_cast<Stub&>(client).*method)(stream->mutable_context(), stream->mutable_response()));
  return stream;
}

// The handle type of the version-1 ReplaceEventPropertyValueConfigsStream.
using ReplaceEventPropertyValueConfigsStream =
    ClientStream<::corvane::admin::v1alpha::ReplaceEventPropertyValueConfigsStreamRequest, google::protobuf::Empty>;

// The handle type of PushSourceStream.
using PushSourceStream = Stream<::admin::StreamingPushSourceRequest, ::admin::StreamingPushSourceResponse>;

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_CALL_H_
