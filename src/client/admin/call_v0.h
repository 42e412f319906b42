// The version-0 admin service: `NodeManagerV0` is the generated stub
// interface of admin.NodeManager, one operation per method.
#ifndef CORVANE_CLIENT_ADMIN_CALL_V0_H_
#define CORVANE_CLIENT_ADMIN_CALL_V0_H_

#include "admin/v0/node_manager.grpc.pb.h"
#include "client/admin/call.h"
#include "client/admin/streams.h"

namespace corvane::client::admin {

using NodeManagerV0 = ::admin::NodeManager::StubInterface;

template <>
inline std::unique_ptr<NodeManagerV0> NewClient<NodeManagerV0>(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return ::admin::NodeManager::NewStub(channel);
}

// The version-0 client over a channel; the channel stays the caller's.
inline std::unique_ptr<NodeManagerV0> NewNodeManagerClient(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return NewClient<NodeManagerV0>(channel);
}

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_CALL_V0_H_
