// The one wait of a client stream for the node's header, shared by the
// stream handles of call.h (through stream_call.h) and by TransportStream.
#ifndef CORVANE_CLIENT_ADMIN_AWAIT_HEADER_H_
#define CORVANE_CLIENT_ADMIN_AWAIT_HEADER_H_

#include <mutex>

#include <grpcpp/client_context.h>

namespace corvane::client::admin::internal {

// Waits once for the node's header on `transport`, a stream of `call`, and
// fills gRPC's map of it, which later looks then only read. gRPC lets a
// stream wait for the header once, and takes it itself at the first receive
// or at the end when it has not come: a stream handle waits here before each
// of these, so gRPC never takes it twice, and a wait on another thread
// waits for the one under way.
template <typename Transport>
void AwaitHeader(std::once_flag& once, Transport& transport, grpc::ClientContext& call) {
  std::call_once(once, [&] {
    transport.WaitForInitialMetadata();
    call.GetServerInitialMetadata();
  });
}

}  // namespace corvane::client::admin::internal

#endif  // CORVANE_CLIENT_ADMIN_AWAIT_HEADER_H_
