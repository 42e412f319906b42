// The one wait of a client stream for the node's header, shared by the
// stream handles of call.h (through stream_call.h) and by TransportStream.
#ifndef CORVANE_CLIENT_ADMIN_AWAIT_HEADER_H_
#define CORVANE_CLIENT_ADMIN_AWAIT_HEADER_H_

#include <map>
#include <mutex>

#include <grpcpp/client_context.h>

namespace corvane::client::admin::internal {

// Waits once for the node's header on `transport`. gRPC lets a stream wait
// for the header once, and takes it itself at the first receive or at the end
// when it has not come: a stream handle waits here before each of these, so
// gRPC never takes it twice, and a wait on another thread waits for the one
// under way.
template <typename Transport>
void AwaitHeader(std::once_flag& once, Transport& transport) {
  std::call_once(once, [&] { transport.WaitForInitialMetadata(); });
}

// The node's header of `call`, once AwaitHeader has returned: gRPC fills its
// map at the first look, which `once` makes the only one that writes; later
// looks only read.
inline const std::multimap<grpc::string_ref, grpc::string_ref>& HeaderOf(std::once_flag& once,
                                                                         grpc::ClientContext& call) {
  std::call_once(once, [&] { call.GetServerInitialMetadata(); });
  return call.GetServerInitialMetadata();
}

}  // namespace corvane::client::admin::internal

#endif  // CORVANE_CLIENT_ADMIN_AWAIT_HEADER_H_
