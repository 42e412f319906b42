// The operations of the admin clients (NodeManagerV0, NodeManagerV1) against
// the services they call: one per RPC, the version-0 client in the service's
// order, the version-1 client in the byte order of the names, each in the
// form of its RPC. The operations' order is only visible in the generated
// header, so the header is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace corvane::client::admin {
namespace {

// "Name unary", "Name stream" or "Name client-stream", one per RPC.
std::string Operation(const std::string& name, const std::string& kind) { return name + " " + kind; }

std::vector<std::string> Operations(const google::protobuf::ServiceDescriptor& service) {
  std::vector<std::string> out;
  for (int i = 0; i < service.method_count(); ++i) {
    const google::protobuf::MethodDescriptor& m = *service.method(i);
    const char* kind = !m.client_streaming() ? "unary" : m.server_streaming() ? "stream" : "client-stream";
    out.push_back(Operation(m.name(), kind));
  }
  return out;
}

// The pure virtual operations that the header declares, in its order.
std::vector<std::string> DeclaredOperations(const std::string& header) {
  std::ifstream in(std::string(CORVANE_GEN_DIR) + "/" + header);
  EXPECT_TRUE(in.good()) << header;
  static const std::regex kDeclaration(
      R"(^  virtual (::grpc::Status|std::unique_ptr<::grpc::ClientReaderWriterInterface<.*>>|)"
      R"(std::unique_ptr<::grpc::ClientWriterInterface<.*>>) (\w+)\(::grpc::ClientContext\* context.*\) = 0;$)");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!line.starts_with("  virtual ") || line.starts_with("  virtual ~")) continue;
    EXPECT_TRUE(std::regex_match(line, m, kDeclaration)) << line;
    if (m.empty()) continue;
    const std::string type = m[1];
    const char* kind = type == "::grpc::Status"                           ? "unary"
                       : type.find("ReaderWriter") != std::string::npos ? "stream"
                                                                        : "client-stream";
    out.push_back(Operation(m[2], kind));
  }
  return out;
}

TEST(AdminClients, DeclareOneOperationPerRpcInTheirOrder) {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  const auto* v0 = pool->FindServiceByName("admin.NodeManager");
  const auto* v1 = pool->FindServiceByName("corvane.admin.v1alpha.NodeManager");
  ASSERT_NE(v0, nullptr);
  ASSERT_NE(v1, nullptr);

  std::vector<std::string> v0_operations = DeclaredOperations("admin/v0/node_manager.client.h");
  EXPECT_EQ(v0_operations, Operations(*v0));
  ASSERT_EQ(v0_operations.size(), 133u);
  EXPECT_EQ(v0_operations[30], "PushSourceStream stream");

  std::vector<std::string> v1_in_name_order = Operations(*v1);
  std::sort(v1_in_name_order.begin(), v1_in_name_order.end());  // bytes; the kind follows a space
  std::vector<std::string> v1_operations = DeclaredOperations("admin/v1/node_manager_service.client.h");
  EXPECT_EQ(v1_operations, v1_in_name_order);
  ASSERT_EQ(v1_operations.size(), 244u);
  EXPECT_EQ(v1_operations.front(), "AbortSourceIngestions unary");
  EXPECT_EQ(v1_operations[190], "ReplaceEventPropertyValueConfigsStream client-stream");
  EXPECT_EQ(v1_operations.back(), "WaitOperation unary");
}

}  // namespace
}  // namespace corvane::client::admin
