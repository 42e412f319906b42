// The operations of the admin clients (NodeManagerV0, NodeManagerV1) against
// the services they call: one per RPC, the version-0 client in the service's
// order, the version-1 client in the byte order of the names, each in the
// form of its RPC; and the operations of their typed client streams. The
// operations' order is only visible in the generated header, so the header
// is read.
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

// The pure virtual operations that `header` declares in its class `name`,
// in their order, as the lines themselves.
std::vector<std::string> Declarations(const std::string& header, const std::string& name) {
  std::ifstream in(std::string(CORVANE_GEN_DIR) + "/" + header);
  EXPECT_TRUE(in.good()) << header;
  std::vector<std::string> out;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      inside = line == "class " + name + " {";
      continue;
    }
    if (line == "};") break;
    if (line.starts_with("  virtual ") && !line.starts_with("  virtual ~")) out.push_back(line);
  }
  EXPECT_TRUE(inside) << name;
  return out;
}

// The client's operations, as Operation gives them: a unary RPC's in the
// stub's blocking form, a stream's opening its typed handle, which tells
// the stream's kind by its own operations.
std::vector<std::string> DeclaredOperations(const std::string& header) {
  static const std::regex kDeclaration(
      R"(^  virtual (::grpc::Status|::corvane::lib::errors::Result<std::unique_ptr<(NodeManager_(\w+)Client)>>) )"
      R"((\w+)\(::grpc::ClientContext\* context.*\) = 0;$)");
  std::vector<std::string> out;
  for (const std::string& line : Declarations(header, "NodeManagerClient")) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kDeclaration)) << line;
    if (m.empty()) continue;
    const char* kind = "unary";
    if (m[2].matched) {
      EXPECT_EQ(m[3], m[4]) << line;
      bool answers_once = false;
      for (const std::string& op : Declarations(header, m[2])) {
        answers_once |= op.find(" CloseAndRecv()") != std::string::npos;
      }
      kind = answers_once ? "client-stream" : "stream";
    }
    out.push_back(Operation(m[4], kind));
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

// The typed client streams: their own operations and the transport's, the
// version-0 one in the order of gRPC's stream (its own first), the
// version-1 one in the byte order of the names.
TEST(AdminClients, TypedClientStreamsOfferTheirOperations) {
  static const std::regex kName(R"(^  virtual .* (\w+)\(.*\) = 0;$)");
  auto names = [](const std::string& header, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& line : Declarations(header, name)) {
      std::smatch m;
      if (std::regex_match(line, m, kName)) out.push_back(m[1]);
    }
    return out;
  };
  EXPECT_EQ(names("admin/v0/node_manager.client.h", "NodeManager_PushSourceStreamClient"),
            (std::vector<std::string>{"Send", "Recv", "CloseSend", "Context", "Header", "Trailer", "SendMsg",
                                      "RecvMsg"}));
  EXPECT_EQ(names("admin/v1/node_manager_service.client.h", "NodeManager_ReplaceEventPropertyValueConfigsStreamClient"),
            (std::vector<std::string>{"CloseAndRecv", "CloseSend", "Context", "Header", "RecvMsg", "Send", "SendMsg",
                                      "Trailer"}));
}

}  // namespace
}  // namespace corvane::client::admin
