// The version-1 admin service: `NodeManagerV1` is the client interface of
// corvane.admin.v1alpha.NodeManager, one operation per method in the byte
// order of the methods' names, as tools/rpcgen writes it (library
// corvane_client_admin_clients).
#ifndef CORVANE_CLIENT_ADMIN_CALL_V1_H_
#define CORVANE_CLIENT_ADMIN_CALL_V1_H_

#include <google/protobuf/empty.pb.h>

#include "admin/v1/node_manager_service.client.h"
#include "client/admin/call.h"
#include "client/admin/streams.h"

namespace corvane::client::admin {

using NodeManagerV1 = rpc::v1::NodeManagerClient;

template <>
inline std::unique_ptr<NodeManagerV1> NewClient<NodeManagerV1>(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return rpc::v1::NewNodeManagerClient(channel);
}

// The version-1 client over a channel; the channel stays the caller's.
inline std::unique_ptr<NodeManagerV1> NewNodeManagerV1Client(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return NewClient<NodeManagerV1>(channel);
}

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_CALL_V1_H_
