// The version-0 admin service: `NodeManagerV0` is the client interface of
// admin.NodeManager, one operation per method in the service's order, as
// tools/rpcgen writes it (library corvane_client_admin_clients).
#ifndef CORVANE_CLIENT_ADMIN_CALL_V0_H_
#define CORVANE_CLIENT_ADMIN_CALL_V0_H_

#include <google/protobuf/empty.pb.h>

#include "admin/v0/node_manager.client.h"
#include "client/admin/call.h"
#include "client/admin/streams.h"

namespace corvane::client::admin {

using NodeManagerV0 = rpc::v0::NodeManagerClient;

template <>
inline std::unique_ptr<NodeManagerV0> NewClient<NodeManagerV0>(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return rpc::v0::NewNodeManagerClient(channel);
}

// The version-0 client over a channel; the channel stays the caller's.
inline std::unique_ptr<NodeManagerV0> NewNodeManagerClient(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return NewClient<NodeManagerV0>(channel);
}

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_CALL_V0_H_
