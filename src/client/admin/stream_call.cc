#include "client/admin/stream_call.h"

#include <grpcpp/impl/codegen/proto_utils.h>

#include "client/admin/await_header.h"
#include "client/admin/decode.h"

namespace corvane::client::admin::internal {

namespace errors = lib::errors;
using google::protobuf::MessageLite;

StreamCall::~StreamCall() {
  // No operation runs any more: the locks are not needed.
  if (transport_ == nullptr) return;
  std::call_once(end_once_, [this] {
    context_->TryCancel();
    transport_->Finish();
  });
}

void StreamCall::AwaitHeader() { internal::AwaitHeader(header_wait_, *transport_); }

const std::multimap<grpc::string_ref, grpc::string_ref>& StreamCall::Header() {
  AwaitHeader();
  return internal::HeaderOf(header_read_, *context_);
}

errors::Error SendEncoded(grpc::internal::WriterInterface<grpc::ByteBuffer>& stream, bool closed,
                          const MessageLite& message) {
  if (closed) return errors::New("send: the sending side of the stream is closed");
  grpc::ByteBuffer buffer;
  bool own_buffer = false;
  grpc::Status encoded = grpc::SerializationTraits<MessageLite>::Serialize(message, &buffer, &own_buffer);
  if (!encoded.ok()) return errors::FromStatus(encoded);
  return stream.Write(buffer) ? errors::Error() : errors::ErrEOF();
}

errors::Error StreamCall::Send(const MessageLite& message) {
  std::lock_guard sending(send_mu_);
  return SendEncoded(*transport_, closed_, message);
}

errors::Error StreamCall::CloseSend() {
  std::lock_guard sending(send_mu_);
  // gRPC allows one half-close per call.
  if (closed_) return errors::Error();
  closed_ = true;
  return transport_->WritesDone() ? errors::Error() : errors::ErrEOF();
}

const grpc::Status& StreamCall::End(const grpc::Status* failure) {
  // gRPC collects a call's status once: whoever comes first collects it, and
  // a caller meanwhile waits for that.
  std::call_once(end_once_, [&] {
    if (failure != nullptr) context_->TryCancel();
    grpc::Status status = transport_->Finish();
    if (failure != nullptr) {
      status = *failure;
    } else if (!status.ok() && explain_) {
      status = explain_(std::move(status));
    }
    end_ = std::move(status);
    ended_.store(true, std::memory_order_release);
  });
  return end_;
}

errors::Error StreamCall::Recv(MessageLite* message) {
  std::lock_guard receiving(recv_mu_);
  if (ended_.load(std::memory_order_acquire)) return errors::ErrEOF();
  AwaitHeader();
  grpc::ByteBuffer buffer;
  if (!transport_->Read(&buffer)) {
    End();
    return errors::ErrEOF();
  }
  // gRPC's own decoding would take a message that does not decode for the
  // end of a stream that went well: the message would be lost unnoticed.
  if (grpc::Status decoded = DecodeMessage(&buffer, message); !decoded.ok()) {
    // The cancelled call ends CANCELLED for the channel's interceptors: the
    // failure is reported here instead, as they report one.
    scope_.CaptureError(errors::FromStatus(decoded));
    End(&decoded);
    return errors::ErrEOF();
  }
  return errors::Error();
}

const grpc::Status& StreamCall::Finish() {
  AwaitHeader();
  return End();
}

}  // namespace corvane::client::admin::internal
