#include "client/admin/transport_stream.h"

#include <mutex>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <grpcpp/client_context.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/sync_stream.h>

#include "client/admin/await_header.h"
#include "client/admin/decode.h"
#include "client/admin/stream_call.h"

namespace corvane::client::admin {

namespace errors = lib::errors;
using google::protobuf::MessageLite;

namespace {

Metadata Copy(const std::multimap<grpc::string_ref, grpc::string_ref>& metadata) {
  Metadata out;
  for (const auto& [key, value] : metadata) {
    out.emplace(std::string(key.data(), key.size()), std::string(value.data(), value.size()));
  }
  return out;
}

}  // namespace

TransportStream::TransportStream(grpc::ChannelInterface* channel, const grpc::internal::RpcMethod& method,
                                 grpc::ClientContext* context)
    : context_(context),
      scope_(lib::errorreport::CurrentScope()),
      transport_(grpc::internal::ClientReaderWriterFactory<grpc::ByteBuffer, grpc::ByteBuffer>::Create(
          channel, method, context)),
      server_streams_(method.method_type() == grpc::internal::RpcMethod::BIDI_STREAMING ||
                      method.method_type() == grpc::internal::RpcMethod::SERVER_STREAMING) {}

TransportStream::~TransportStream() {
  // No operation runs any more: the locks are not needed.
  if (end_) return;
  context_->TryCancel();
  transport_->Finish();
}

void TransportStream::AwaitHeader() { internal::AwaitHeader(header_wait_, *transport_); }

errors::Error TransportStream::SendMsg(const MessageLite& message) {
  std::lock_guard sending(send_mu_);
  return internal::SendEncoded(*transport_, closed_, message);
}

errors::Error TransportStream::CloseSend() {
  std::lock_guard sending(send_mu_);
  // gRPC allows one half-close per call.
  if (!closed_) transport_->WritesDone();
  closed_ = true;
  return errors::Error();
}

const errors::Error& TransportStream::End() {
  grpc::Status status = transport_->Finish();
  std::lock_guard lock(end_mu_);
  end_ = status.ok() ? errors::ErrEOF() : errors::FromStatus(status);
  return *end_;
}

errors::Error TransportStream::RecvMsg(MessageLite* message) {
  std::lock_guard receiving(recv_mu_);
  if (end_) return *end_;
  AwaitHeader();
  grpc::ByteBuffer buffer;
  bool received = transport_->Read(&buffer);
  if (!received) return End();
  if (!server_streams_) {
    if (const errors::Error& end = End(); !errors::Is(end, errors::ErrEOF())) return end;
  }
  grpc::Status decoded = DecodeMessage(&buffer, message);
  if (decoded.ok()) return errors::Error();
  // The channel's interceptors see only how the call ends: a message that
  // does not decode is reported here, as they report a failure.
  errors::Error failed = errors::FromStatus(decoded);
  scope_.CaptureError(failed);
  return failed;
}

errors::Result<Metadata> TransportStream::Header() {
  AwaitHeader();
  return Copy(internal::HeaderOf(header_read_, *context_));
}

Metadata TransportStream::Trailer() const {
  std::lock_guard lock(end_mu_);
  // gRPC reads the trailer into its map once: read before the end, it would
  // stay empty.
  if (!end_) return Metadata();
  return Copy(context_->GetServerTrailingMetadata());
}

namespace internal {

errors::Error CheckSendType(const google::protobuf::Message& message, const char* type) {
  const std::string& got = message.GetDescriptor()->full_name();
  if (got == type) return errors::Error();
  return errors::New("send: the stream sends {}, not {}", type, got);
}

}  // namespace internal

}  // namespace corvane::client::admin
