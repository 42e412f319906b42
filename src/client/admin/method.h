// The RPCs of the node's services as descriptors, so that a file can call a
// method without a generated client header.
//
// gRPC's code generator writes a service header that declares every stub
// variant of every method (a file that includes the version-1 one takes
// about 20 s and 1 GB more to compile); it is not run for the admin schemas.
// Instead, tools/rpcgen/rpcgen.cc writes for each service a light
// `<proto>.rpc.h`, which declares one descriptor per RPC, named as the RPC
// and typed by its request and reply, and `<proto>.rpc.cc`, the one
// translation unit that defines them with the service's table of methods:
//
//   #include "admin/v1/node_manager_service.rpc.h"  // rpc::v1::GetSource, ...
//   auto source = ctx.Call(rpc::v1::GetSource, request);
//
// The helpers of call.h make the calls, over the service's methods registered
// on the channel, as gRPC's generated client does: same method name, same
// messages on the wire, and everything else from the call's context and the
// channel. rpcgen also writes the service's client object over the
// descriptors (`<proto>.client.h`, see call_v0.h and call_v1.h).
#ifndef CORVANE_CLIENT_ADMIN_METHOD_H_
#define CORVANE_CLIENT_ADMIN_METHOD_H_

#include <cstddef>

namespace corvane::client::admin {

// How an RPC carries its messages (server streams have no descriptor yet).
enum class RpcKind { kUnary, kStream, kClientStream };

// One RPC of a service's table.
struct RpcInfo {
  const char* path;  // "/corvane.admin.v1alpha.NodeManager/GetSource"
  RpcKind kind;
};

// A service: its full name and its RPCs in service order.
struct ServiceBinding {
  const char* name;  // "corvane.admin.v1alpha.NodeManager"
  const RpcInfo* methods;
  size_t method_count;
};

// One RPC of a service, whatever its message types.
struct Rpc {
  const ServiceBinding* service;
  size_t index;  // in service->methods

  const char* path() const { return service->methods[index].path; }
};

// A unary RPC that takes `Request` and answers `Response`.
template <typename Request, typename Response>
struct UnaryMethod : Rpc {};

// A bidirectional stream of `Request`s out and `Response`s in.
template <typename Request, typename Response>
struct StreamMethod : Rpc {};

// A client stream of `Request`s answered by one `Response`.
template <typename Request, typename Response>
struct ClientStreamMethod : Rpc {};

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_METHOD_H_
