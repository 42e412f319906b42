// The server side of the node's admin services, for hosts that serve them
// (the program never does; tests do).
//
// tools/rpcgen/rpcgen.cc writes for each service a light `<proto>.server.h`
// (the messages only declared) and its `<proto>.server.cc`:
//
//   - the server interface `NodeManagerServer`, one operation per RPC in the
//     form of gRPC's synchronous service (a unary operation fills the given
//     response and returns the status; a stream's operation takes the typed
//     server stream), and its base `UnimplementedNodeManagerServer`, which
//     answers every operation UNIMPLEMENTED. The interface can only be
//     derived through that base, so every implementation keeps answering
//     RPCs that a newer schema adds;
//   - one request handler per RPC and the typed server stream of each stream;
//   - the service description (ServiceDesc below), which lists them.
//
// A description is served by a grpc::Server through NewService:
//
//   class Node : public rpc::v1::UnimplementedNodeManagerServer { ... };
//   Node node;
//   auto service = NewService(rpc::v1::NodeManager_ServiceDesc, &node, interceptor).value();
//   builder.RegisterService(service.get());  // keep `service` until the server is gone
//
// Everything here is the transport's side of a call: decoding, encoding and
// the stream's messages and metadata. The handlers add nothing of their own:
// what a server operation, an interceptor or the transport returns is passed
// on unchanged.
#ifndef CORVANE_CLIENT_ADMIN_SERVER_H_
#define CORVANE_CLIENT_ADMIN_SERVER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <google/protobuf/message_lite.h>
#include <grpcpp/support/status.h>

#include "client/admin/metadata.h"
#include "lib/errors/errors.h"

namespace grpc {
class ByteBuffer;
class ServerContext;
class Service;
template <class W, class R>
class ServerReaderWriterInterface;
}  // namespace grpc

namespace corvane::client::admin {

// The base of every generated server interface: what a description's
// handlers are given as the server object.
class ServiceImplementation {
 public:
  virtual ~ServiceImplementation() = default;
};

// What a unary handler, an interceptor and its next step return: the
// response (null: none) and the status. A response may come with a failed
// status; the transport then sends only the status.
struct UnaryResult {
  std::unique_ptr<google::protobuf::MessageLite> response;
  grpc::Status status;
};

// Fills the given message from the received request; a failure is the
// call's status.
using Decoder = std::function<grpc::Status(google::protobuf::MessageLite* request)>;

// The call information an interceptor is given.
struct UnaryServerInfo {
  ServiceImplementation* server;
  std::string_view full_method;  // "/corvane.admin.v1alpha.NodeManager/GetSource"
};

// The next step of an interceptor: calls the server's operation with the
// given context and request (of the RPC's request type), any number of times.
using UnaryHandler = std::function<UnaryResult(grpc::ServerContext* context,
                                               const google::protobuf::MessageLite& request)>;

// Wraps every unary call of a served description: it returns what the call
// returns, whether or not it calls `next`.
using UnaryServerInterceptor =
    std::function<UnaryResult(grpc::ServerContext* context, const google::protobuf::MessageLite& request,
                              const UnaryServerInfo& info, const UnaryHandler& next)>;

class ServerStream;

// The request handler of one unary RPC: decodes a fresh request and calls the
// server's operation, directly or, when `interceptor` is given (and not
// empty), through it.
using UnaryMethodHandler = UnaryResult (*)(ServiceImplementation* server, grpc::ServerContext* context,
                                           const Decoder& decode, const UnaryServerInterceptor* interceptor);

// The handler of one stream: wraps the transport stream in the RPC's typed
// server stream and returns the server operation's status.
using StreamHandler = grpc::Status (*)(ServiceImplementation* server, ServerStream* stream);

// The server interface every server object of a description implements.
struct HandlerType {
  const char* name;  // "corvane::client::admin::rpc::v0::NodeManagerServer"
  bool (*implemented_by)(const ServiceImplementation& server);
};

struct MethodDesc {
  const char* method_name;  // the RPC's name, without the service
  UnaryMethodHandler handler;
};

struct StreamDesc {
  const char* stream_name;
  StreamHandler handler;
  bool server_streams;
  bool client_streams;
};

// A service as a server serves it; fixed before the program starts.
struct ServiceDesc {
  const char* service_name;  // "admin.NodeManager"
  HandlerType handler_type;
  std::span<const MethodDesc> methods;  // the unary RPCs, in the service's order
  std::span<const StreamDesc> streams;
  const char* metadata;  // the schema file, "admin/v0/node_manager.proto"
};

// The transport's side of one streaming call: the call's context, its
// metadata and untyped messages. The typed server streams forward to it.
class ServerStream {
 public:
  ServerStream(grpc::ServerContext* context,
               grpc::ServerReaderWriterInterface<grpc::ByteBuffer, grpc::ByteBuffer>* transport)
      : context_(context), transport_(transport) {}
  ServerStream(const ServerStream&) = delete;
  ServerStream& operator=(const ServerStream&) = delete;

  grpc::ServerContext* Context() const { return context_; }

  // Adds to the header sent before the first message (or by SendHeader);
  // fails once the header has been sent.
  lib::errors::Error SetHeader(const Metadata& metadata);
  // Sends the header now, with `metadata` added; fails once it has been sent.
  lib::errors::Error SendHeader(const Metadata& metadata);
  // Adds to the trailer sent with the status.
  void SetTrailer(const Metadata& metadata);

  // Sends one message (and the header first, when it has not been sent).
  // ErrEOF when the call can take no more.
  lib::errors::Error SendMsg(const google::protobuf::MessageLite& message);
  // Fills `message` with the next one received: ErrEOF (by identity) once
  // the client has half-closed or the call has ended; a message that does
  // not decode is an INTERNAL status error.
  lib::errors::Error RecvMsg(google::protobuf::MessageLite* message);

 private:
  grpc::ServerContext* context_;
  grpc::ServerReaderWriterInterface<grpc::ByteBuffer, grpc::ByteBuffer>* transport_;
  bool header_sent_ = false;
};

// A grpc::Service that serves `desc` with `server` (which stays the
// caller's), every unary call through `interceptor` when it is given. Register
// it with grpc::ServerBuilder::RegisterService and keep it until the server
// has shut down. Fails when `server` does not implement the description's
// server interface.
lib::errors::Result<std::unique_ptr<grpc::Service>> NewService(const ServiceDesc& desc,
                                                                ServiceImplementation* server,
                                                                UnaryServerInterceptor interceptor = nullptr);

namespace internal {

// Used by the generated handlers.

// The status of an operation that an implementation does not provide:
// UNIMPLEMENTED "method <name> not implemented".
grpc::Status Unimplemented(const char* method);

// Calls a server operation with a request of the RPC's type; checks both first.
using UnaryCall = UnaryResult (*)(ServiceImplementation* server, grpc::ServerContext* context,
                                  const google::protobuf::MessageLite& request);

// The body of every unary handler: decodes into `request` (fresh, of the
// RPC's type), then calls `call` directly or through the interceptor.
UnaryResult ServeUnary(ServiceImplementation* server, grpc::ServerContext* context, const Decoder& decode,
                       const UnaryServerInterceptor* interceptor, google::protobuf::MessageLite& request,
                       const char* full_method, UnaryCall call);

// Ends the program: a handler was given a server object that does not
// implement its interface, or a request of another type than its RPC's.
// These are faults of the host's code, not of a call.
[[noreturn]] void WrongServer(const char* interface_name);
[[noreturn]] void WrongRequest(const google::protobuf::MessageLite& request, const char* full_method);

template <typename Request>
const Request& RequestAs(const google::protobuf::MessageLite& request, const char* full_method) {
  const auto* typed = dynamic_cast<const Request*>(&request);
  if (typed == nullptr) WrongRequest(request, full_method);
  return *typed;
}

}  // namespace internal

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_SERVER_H_
