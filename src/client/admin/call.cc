#include "client/admin/call.h"

#include <algorithm>

#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/sync_stream.h>

#include "client/admin/decode.h"
#include "lib/errorreport/errorreport.h"

namespace corvane::client::admin {

ServiceClient::ServiceClient(std::shared_ptr<grpc::ChannelInterface> channel, const ServiceBinding& service)
    : channel_(std::move(channel)) {
  methods_.reserve(service.method_count);
  for (size_t i = 0; i < service.method_count; ++i) {
    const RpcInfo& rpc = service.methods[i];
    grpc::internal::RpcMethod::RpcType type = grpc::internal::RpcMethod::NORMAL_RPC;
    switch (rpc.kind) {
      case RpcKind::kUnary:
        break;
      case RpcKind::kStream:
        type = grpc::internal::RpcMethod::BIDI_STREAMING;
        break;
      case RpcKind::kClientStream:
        type = grpc::internal::RpcMethod::CLIENT_STREAMING;
        break;
    }
    // Registered on the channel, as the generated stub registers its methods.
    methods_.emplace_back(rpc.path, /*suffix_for_stats=*/nullptr, type, channel_);
  }
}

grpc::Status ServiceClient::CallUnary(size_t index, grpc::ClientContext* context,
                                      const google::protobuf::MessageLite& request,
                                      google::protobuf::MessageLite* response) const {
  using google::protobuf::MessageLite;
  // A reply that does not decode fails the call after the channel's
  // interceptors have seen it succeed: it is reported here, as they report a
  // failure, to the error-reporting scope as the call found it.
  lib::errorreport::Scope scope = lib::errorreport::CurrentScope();
  // The reply comes as bytes and is decoded here: gRPC's own decoding would
  // report a reply that does not decode as no reply at all.
  grpc::ByteBuffer reply;
  grpc::Status status = grpc::internal::BlockingUnaryCall<MessageLite, grpc::ByteBuffer, MessageLite, grpc::ByteBuffer>(
      channel_.get(), methods_[index], context, request, &reply);
  if (!status.ok()) return status;
  grpc::Status decoded = DecodeMessage(&reply, response);
  if (!decoded.ok()) scope.CaptureError(errors::FromStatus(decoded));  // INTERNAL, a reported code
  return decoded;
}

namespace internal {

std::unique_ptr<StreamCall::Transport> OpenTransport(const ServiceClient& client, size_t method,
                                                     grpc::ClientContext* call) {
  // Every kind of stream as the generated stub sends it; a client stream's
  // one reply is the one message received.
  return std::unique_ptr<StreamCall::Transport>(
      grpc::internal::ClientReaderWriterFactory<grpc::ByteBuffer, grpc::ByteBuffer>::Create(
          client.channel(), client.method(method), call));
}

}  // namespace internal

const ServiceClient& ServiceClients::Get(const ServiceBinding& service) {
  std::lock_guard lock(mu_);
  std::unique_ptr<ServiceClient>& client = clients_[&service];
  if (!client) client = std::make_unique<ServiceClient>(channel_, service);
  return *client;
}

ContextBinding::ContextBinding(const lib::context::Context& ctx, grpc::ClientContext* call)
    : ctx_(ctx), hook_(std::make_shared<Hook>()) {
  // gRPC takes a deadline before 1970 (a negative --timeout's, say) for no
  // deadline at all; every such deadline has passed, as 1970 has.
  if (auto deadline = ctx.Deadline()) call->set_deadline(std::max(*deadline, lib::context::TimePoint()));
  hook_->call = call;
  // The hook may run on the thread that ends the context while the call is
  // finishing on another; the lock keeps the call's context alive meanwhile.
  stop_ = lib::context::AfterFunc(ctx, [hook = hook_] {
    std::lock_guard lock(hook->mu);
    if (hook->call != nullptr) hook->call->TryCancel();
  });
}

ContextBinding::ContextBinding(ContextBinding&& other) noexcept
    : ctx_(other.ctx_), hook_(std::exchange(other.hook_, nullptr)), stop_(std::exchange(other.stop_, nullptr)) {}

ContextBinding& ContextBinding::operator=(ContextBinding&& other) noexcept {
  if (this != &other) {
    Release();
    ctx_ = other.ctx_;
    hook_ = std::exchange(other.hook_, nullptr);
    stop_ = std::exchange(other.stop_, nullptr);
  }
  return *this;
}

void ContextBinding::Release() {
  if (stop_) stop_();
  stop_ = nullptr;
  if (hook_ != nullptr) {
    std::lock_guard lock(hook_->mu);
    hook_->call = nullptr;
  }
  hook_ = nullptr;
}

grpc::Status ContextBinding::Explain(grpc::Status status) const {
  if (status.error_code() != grpc::StatusCode::CANCELLED &&
      status.error_code() != grpc::StatusCode::DEADLINE_EXCEEDED) {
    return status;
  }
  errors::Error ended = ctx_.Err();
  if (!ended) {
    // The transport's timer for the context's deadline can fire a moment
    // before the context's own timer (the two clocks round apart): a deadline
    // that is due is the context's deadline all the same.
    constexpr auto kClockSlack = std::chrono::milliseconds(100);
    auto deadline = ctx_.Deadline();
    if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED && deadline &&
        lib::clock::SaturatingAdd(lib::context::ClockOf(ctx_).Now(), kClockSlack) >= *deadline) {
      return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, lib::context::ErrDeadlineExceeded().Message());
    }
    return status;
  }
  if (errors::Is(ended, lib::context::ErrDeadlineExceeded())) {
    return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, ended.Message());
  }
  return grpc::Status(grpc::StatusCode::CANCELLED, ended.Message());
}

errors::Result<ContextBinding> BindContext(const lib::context::Context& ctx, grpc::ClientContext* call) {
  return ContextBinding(ctx, call);
}

}  // namespace corvane::client::admin
