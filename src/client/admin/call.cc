#include "client/admin/call.h"

namespace corvane::client::admin {

std::unique_ptr<NodeManagerV0> NewNodeManagerClient(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return ::admin::NodeManager::NewStub(channel);
}

std::unique_ptr<NodeManagerV1> NewNodeManagerV1Client(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return ::corvane::admin::v1alpha::NodeManager::NewStub(channel);
}

}  // namespace corvane::client::admin
