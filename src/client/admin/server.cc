#include "client/admin/server.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>

#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_service_method.h>
#include <grpcpp/impl/service_type.h>
#include <grpcpp/server_context.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/method_handler.h>
#include <grpcpp/support/sync_stream.h>

namespace corvane::client::admin {

namespace errors = lib::errors;
using google::protobuf::MessageLite;

namespace {

using Transport = grpc::ServerReaderWriter<grpc::ByteBuffer, grpc::ByteBuffer>;

// Serves one description: every unary RPC as a method of raw messages,
// decoded by its handler; every stream as a bidirectional one (the wire is
// the same; the stream's typed handle gives it its shape).
class DescribedService final : public grpc::Service {
 public:
  DescribedService(const ServiceDesc& desc, ServiceImplementation* server, UnaryServerInterceptor interceptor)
      : server_(server), interceptor_(std::move(interceptor)) {
    using grpc::internal::RpcMethod;
    using grpc::internal::RpcServiceMethod;
    const std::string prefix = std::string("/") + desc.service_name + "/";
    for (const MethodDesc& method : desc.methods) {
      const std::string& path = paths_.emplace_back(prefix + method.method_name);
      UnaryMethodHandler handler = method.handler;
      AddMethod(new RpcServiceMethod(
          path.c_str(), RpcMethod::NORMAL_RPC,
          new grpc::internal::RpcMethodHandler<DescribedService, grpc::ByteBuffer, grpc::ByteBuffer>(
              [handler](DescribedService* self, grpc::ServerContext* context, const grpc::ByteBuffer* request,
                        grpc::ByteBuffer* response) { return self->Unary(handler, context, *request, response); },
              this)));
    }
    for (const StreamDesc& stream : desc.streams) {
      const std::string& path = paths_.emplace_back(prefix + stream.stream_name);
      RpcMethod::RpcType type = stream.client_streams && stream.server_streams ? RpcMethod::BIDI_STREAMING
                                : stream.client_streams                       ? RpcMethod::CLIENT_STREAMING
                                                                              : RpcMethod::SERVER_STREAMING;
      StreamHandler handler = stream.handler;
      AddMethod(new RpcServiceMethod(
          path.c_str(), type,
          new grpc::internal::TemplatedBidiStreamingHandler<Transport, false>(
              [this, handler](grpc::ServerContext* context, Transport* transport) {
                ServerStream typed(context, transport);
                return handler(server_, &typed);
              })));
    }
  }

 private:
  grpc::Status Unary(UnaryMethodHandler handler, grpc::ServerContext* context, const grpc::ByteBuffer& request,
                     grpc::ByteBuffer* response) {
    Decoder decode = [&request](MessageLite* message) {
      grpc::ByteBuffer copy(request);  // shares the slices; decoding empties the buffer it reads
      return grpc::SerializationTraits<MessageLite>::Deserialize(&copy, message);
    };
    UnaryResult result = handler(server_, context, decode, interceptor_ ? &interceptor_ : nullptr);
    if (!result.status.ok()) return result.status;
    if (result.response == nullptr) {
      return grpc::Status(grpc::StatusCode::INTERNAL, "the handler returned neither a response nor an error");
    }
    bool own_buffer = false;
    return grpc::SerializationTraits<MessageLite>::Serialize(*result.response, response, &own_buffer);
  }

  ServiceImplementation* server_;
  UnaryServerInterceptor interceptor_;
  std::deque<std::string> paths_;  // the methods keep pointers to their names
};

}  // namespace

errors::Error ServerStream::SetHeader(const Metadata& metadata) {
  if (header_sent_) return errors::New("set header: the header has already been sent");
  for (const auto& [key, value] : metadata) context_->AddInitialMetadata(key, value);
  return errors::Error();
}

errors::Error ServerStream::SendHeader(const Metadata& metadata) {
  if (header_sent_) return errors::New("send header: the header has already been sent");
  for (const auto& [key, value] : metadata) context_->AddInitialMetadata(key, value);
  header_sent_ = true;
  transport_->SendInitialMetadata();
  return errors::Error();
}

void ServerStream::SetTrailer(const Metadata& metadata) {
  for (const auto& [key, value] : metadata) context_->AddTrailingMetadata(key, value);
}

errors::Error ServerStream::SendMsg(const MessageLite& message) {
  grpc::ByteBuffer buffer;
  bool own_buffer = false;
  grpc::Status encoded = grpc::SerializationTraits<MessageLite>::Serialize(message, &buffer, &own_buffer);
  if (!encoded.ok()) return errors::FromStatus(encoded);
  header_sent_ = true;  // the transport sends it with the first message
  return transport_->Write(buffer) ? errors::Error() : errors::ErrEOF();
}

errors::Error ServerStream::RecvMsg(MessageLite* message) {
  grpc::ByteBuffer buffer;
  if (!transport_->Read(&buffer)) return errors::ErrEOF();
  grpc::Status decoded = grpc::SerializationTraits<MessageLite>::Deserialize(&buffer, message);
  return decoded.ok() ? errors::Error() : errors::FromStatus(decoded);
}

errors::Result<std::unique_ptr<grpc::Service>> NewService(const ServiceDesc& desc, ServiceImplementation* server,
                                                          UnaryServerInterceptor interceptor) {
  if (server == nullptr || !desc.handler_type.implemented_by(*server)) {
    return errors::Fail(errors::New("register {}: the server object does not implement {}", desc.service_name,
                                    desc.handler_type.name));
  }
  return std::unique_ptr<grpc::Service>(new DescribedService(desc, server, std::move(interceptor)));
}

namespace internal {

grpc::Status Unimplemented(const char* method) {
  return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, std::string("method ") + method + " not implemented");
}

UnaryResult ServeUnary(ServiceImplementation* server, grpc::ServerContext* context, const Decoder& decode,
                       const UnaryServerInterceptor* interceptor, MessageLite& request, const char* full_method,
                       UnaryCall call) {
  if (grpc::Status decoded = decode(&request); !decoded.ok()) return UnaryResult{nullptr, std::move(decoded)};
  if (interceptor == nullptr || !*interceptor) return call(server, context, request);
  UnaryServerInfo info{server, full_method};
  UnaryHandler next = [server, call](grpc::ServerContext* next_context, const MessageLite& next_request) {
    return call(server, next_context, next_request);
  };
  return (*interceptor)(context, request, info, next);
}

void WrongServer(const char* interface_name) {
  std::fprintf(stderr, "admin server: the server object does not implement %s\n", interface_name);
  std::abort();
}

void WrongRequest(const MessageLite& request, const char* full_method) {
  std::fprintf(stderr, "admin server: %s was given a request of type %s\n", full_method,
               request.GetTypeName().c_str());
  std::abort();
}

}  // namespace internal

}  // namespace corvane::client::admin
