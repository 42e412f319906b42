#include "client/admin/call.h"

namespace corvane::client::admin {

std::unique_ptr<NodeManagerV0> NewNodeManagerClient(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return ::admin::NodeManager::NewStub(channel);
}

}  // namespace corvane::client::admin
