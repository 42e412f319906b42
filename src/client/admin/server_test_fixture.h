// An in-process gRPC server on 127.0.0.1 for the serving tests of both admin
// services (server_v0_test.cc, server_v1_test.cc) and the admin connection's
// (node_client_test.cc): it serves descriptions with their implementations
// through NewService, over plain TCP or TLS with a throwaway certificate; and
// what the tests read of a stream's metadata, and when a thread waits in a
// stream's operation.
#ifndef CORVANE_CLIENT_ADMIN_SERVER_TEST_FIXTURE_H_
#define CORVANE_CLIENT_ADMIN_SERVER_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/string_ref.h>

#include "client/admin/metadata.h"
#include "client/admin/node/node_client.h"
#include "client/admin/server.h"
#include "lib/authenticators/token_source.h"
#include "lib/errors/errors.h"
#include "tests/fakenode/cert.h"

namespace corvane::client::admin::servetest {

struct Served {
  const ServiceDesc* desc;
  ServiceImplementation* server;
};

class TestServer {
 public:
  // Serves `services`, each unary call through `interceptor` when given.
  static std::unique_ptr<TestServer> Start(const std::vector<Served>& services,
                                           UnaryServerInterceptor interceptor = nullptr, bool tls = false) {
    auto out = std::unique_ptr<TestServer>(new TestServer());
    for (const Served& served : services) {
      auto service = NewService(*served.desc, served.server, interceptor);
      EXPECT_TRUE(service.has_value()) << service.error().Message();
      if (!service) return nullptr;
      out->services_.push_back(std::move(*service));
    }
    std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
    if (tls) {
      auto cert = tests::fakenode::MakeLoopbackCertificate();
      EXPECT_TRUE(cert.has_value());
      if (!cert) return nullptr;
      grpc::SslServerCredentialsOptions options;
      options.pem_key_cert_pairs.push_back({cert->key_pem, cert->cert_pem});
      credentials = grpc::SslServerCredentials(options);
    }
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", credentials, &out->port_);
    for (const auto& service : out->services_) builder.RegisterService(service.get());
    out->server_ = builder.BuildAndStart();
    EXPECT_NE(out->server_, nullptr);
    if (out->server_ == nullptr) return nullptr;
    return out;
  }

  ~TestServer() {
    if (server_) server_->Shutdown();
  }

  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

  // A plain channel to the server (started without TLS).
  std::shared_ptr<grpc::Channel> Channel() const {
    return grpc::CreateChannel(target(), grpc::InsecureChannelCredentials());
  }

  // The program's admin connection to the server (started with TLS), with
  // the bearer token "t0k3n".
  std::unique_ptr<NodeClient> Connect() const {
    auto tokens = std::make_shared<lib::authenticators::TokenSourceFn>(
        [](const lib::context::Context&) -> lib::errors::Result<std::string> { return std::string("t0k3n"); });
    NodeClientOptions options;
    options.insecure = true;
    auto node = NodeClient::New(target(), tokens, options);
    EXPECT_TRUE(node.has_value()) << node.error().Message();
    return node ? std::move(*node) : nullptr;
  }

 private:
  TestServer() = default;

  std::vector<std::unique_ptr<grpc::Service>> services_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

// The value of `key` in `metadata` (one of them when there are several), or
// "<none>".
inline std::string Value(const Metadata& metadata, const std::string& key) {
  auto found = metadata.find(key);
  return found == metadata.end() ? "<none>" : found->second;
}

// `metadata` as the descriptor path's stream handles give it, copied.
inline Metadata Copied(const std::multimap<grpc::string_ref, grpc::string_ref>& metadata) {
  Metadata out;
  for (const auto& [key, value] : metadata) {
    out.emplace(std::string(key.data(), key.size()), std::string(value.data(), value.size()));
  }
  return out;
}

// Waits until the thread `tid` sleeps, as a thread that waits for the node
// in a stream's operation does; Linux tells a thread's state in /proc. False
// when it has not slept within a minute, or has gone.
inline bool WaitUntilAsleep(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);  // a guard against a hang
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream file(path);
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t name_end = stat.rfind(')');  // "<tid> (<name>) <state> ..."
    if (name_end == std::string::npos) return false;
    if (stat.compare(name_end, 3, ") S") == 0) return true;
    std::this_thread::yield();
  }
  return false;
}

}  // namespace corvane::client::admin::servetest

#endif  // CORVANE_CLIENT_ADMIN_SERVER_TEST_FIXTURE_H_
