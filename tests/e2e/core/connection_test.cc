// The admin connection of the real binary: which certificates it trusts,
// what it says when it cannot reach a node, how long a silent node can hold
// it, which TLS versions it accepts, and how it shows what a node sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/public.pb.h"
#include "google/rpc/error_details.pb.h"
#include "tests/fakenode/cert.h"
#include "tests/fakenode/fake_node.h"
#include "tests/fakenode/run_cli.h"

namespace corvane::tests::fakenode {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A listening socket on 127.0.0.1 and a free port.
int Listen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) return -1;
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// A port where nothing listens.
int ClosedPort() {
  int port = 0;
  int fd = Listen(&port);
  close(fd);
  return port;
}

// A server that accepts connections and never says a word.
class SilentServer {
 public:
  SilentServer() : fd_(Listen(&port_)) {
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard lock(mu_);
        held_.push_back(c);
      }
    });
  }
  ~SilentServer() {
    thread_.request_stop();
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    for (int c : held_) close(c);
  }
  int port() const { return port_; }

 private:
  int port_ = 0;
  int fd_;
  std::mutex mu_;
  std::vector<int> held_;
  std::jthread thread_;
};

// A TLS server that speaks nothing newer than TLS 1.2, and records how each
// handshake ended.
class Tls12Server {
 public:
  explicit Tls12Server(const Certificate& cert) : fd_(Listen(&port_)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
    BIO* c = BIO_new_mem_buf(cert.cert_pem.data(), static_cast<int>(cert.cert_pem.size()));
    BIO* k = BIO_new_mem_buf(cert.key_pem.data(), static_cast<int>(cert.key_pem.size()));
    X509* x = PEM_read_bio_X509(c, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(ctx_, x);
    SSL_CTX_use_PrivateKey(ctx_, key);
    X509_free(x);
    EVP_PKEY_free(key);
    BIO_free(c);
    BIO_free(k);
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) return;
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, conn);
        std::string outcome = "handshake completed";
        if (SSL_accept(ssl) != 1) {
          char buf[256];
          ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
          outcome = buf;
        }
        {
          std::lock_guard lock(mu_);
          outcomes_.push_back(outcome);
        }
        SSL_free(ssl);
        close(conn);
      }
    });
  }
  ~Tls12Server() {
    thread_.request_stop();
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }
  std::vector<std::string> outcomes() {
    std::lock_guard lock(mu_);
    return outcomes_;
  }

 private:
  int port_ = 0;
  int fd_;
  SSL_CTX* ctx_ = nullptr;
  std::mutex mu_;
  std::vector<std::string> outcomes_;
  std::jthread thread_;
};

std::string ApiURL(int port) { return "https://127.0.0.1:" + std::to_string(port) + "/api"; }

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = FakeNode::Start();
    ASSERT_TRUE(node) << node.error().Message();
    node_ = std::move(*node);
    runner_.set_timeout(std::chrono::seconds(30));
  }

  CliResult Run(const std::vector<std::string>& args) {
    auto r = runner_.Run(args);
    EXPECT_TRUE(r) << r.error().Message();
    return r.value_or(CliResult{});
  }

  std::unique_ptr<FakeNode> node_;
  CliRunner runner_;
};

TEST_F(ConnectionTest, OneTrustStoreForTheAdminConnection) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    bool trusted;
  };
  const std::string dir = node_->cert_file().parent_path().string();
  for (const Case& c : std::vector<Case>{
           {"SSL_CERT_FILE", {{"SSL_CERT_FILE", node_->cert_file().string()}}, true},
           {"SSL_CERT_DIR", {{"SSL_CERT_DIR", "/nonexistent:" + dir}}, true},
           // gRPC's own variable is not the program's trust store.
           {"GRPC_DEFAULT_SSL_ROOTS_FILE_PATH",
            {{"GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", node_->cert_file().string()}},
            false},
           {"system store", {}, false},
       }) {
    SCOPED_TRACE(c.name);
    CliRunner cli;
    cli.set_timeout(std::chrono::seconds(30));
    for (const auto& [k, v] : c.env) cli.SetEnv(k, v);
    ::admin::Account account;
    account.set_id(7);
    node_->Push("/admin.NodeManager/GetAccount", Reply::Of(account));
    // A store that trusts the node answers at once: its timeout is a guard
    // against a hang. One that does not waits out its own.
    auto r = cli.Run({"--url", ApiURL(node_->grpc_port()), "--token", "t", "--skip-version-check", "--timeout",
                      c.trusted ? "1m" : "2s", "account", "get", "7"});
    ASSERT_TRUE(r);
    if (c.trusted) {
      EXPECT_EQ(r->status, 0) << r->err;
      EXPECT_EQ(r->out, "{\n  \"id\": 7\n}\n");
    } else {
      EXPECT_EQ(r->status, 1);
      EXPECT_THAT(r->err, StartsWith("corvane-cli: error: DeadlineExceeded: context deadline exceeded; last "
                                     "connection error: "));
    }
  }
  EXPECT_EQ(node_->Calls("/admin.NodeManager/GetAccount").size(), 2u);
}

TEST_F(ConnectionTest, AnUnreachableNodeIsNamedWithTheReason) {
  int port = ClosedPort();
  CliResult r = Run({"--url", ApiURL(port), "--token", "t", "--timeout", "2s", "account", "current"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("corvane-cli: error: DeadlineExceeded: context deadline exceeded; last connection "
                                "error: "));
  EXPECT_THAT(r.err, HasSubstr("127.0.0.1:" + std::to_string(port)));
  EXPECT_THAT(r.err, HasSubstr("Connection refused"));
  EXPECT_FALSE(r.timed_out);
}

TEST_F(ConnectionTest, ASilentNodeHoldsTheRunOnlyForTheTimeout) {
  SilentServer silent;
  // The version check and the call each give up after --timeout.
  CliResult r = Run({"--url", ApiURL(silent.port()), "--token", "t", "--timeout", "2s", "account", "current"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("corvane-cli: error: DeadlineExceeded: context deadline exceeded"));
  EXPECT_EQ(r.out, "");
}

TEST_F(ConnectionTest, TLS12IsNotEnough) {
  auto cert = MakeLoopbackCertificate();
  ASSERT_TRUE(cert);
  std::filesystem::path file = runner_.home() / "tls12.pem";
  { std::ofstream(file) << cert->cert_pem; }
  runner_.SetEnv("SSL_CERT_FILE", file.string());
  Tls12Server server(*cert);
  CliResult r = Run({"--url", ApiURL(server.port()), "--token", "t", "--skip-version-check", "--timeout", "2s",
                     "account", "current"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("corvane-cli: error: DeadlineExceeded: context deadline exceeded; last connection "
                                "error: "));
  EXPECT_THAT(r.err, HasSubstr("protocol version"));
  std::vector<std::string> outcomes = server.outcomes();
  ASSERT_FALSE(outcomes.empty());
  for (const std::string& outcome : outcomes) EXPECT_THAT(outcome, HasSubstr("unsupported protocol"));
}

TEST_F(ConnectionTest, LargeStatusDetailsArriveWhole) {
  runner_.SetEnv("SSL_CERT_FILE", node_->cert_file().string());
  google::rpc::BadRequest bad;
  std::string details;
  for (int i = 0; i < 300; ++i) {
    auto* v = bad.add_field_violations();
    v->set_field("traits." + std::to_string(i) + ".key");
    v->set_description("must be lower case letters, digits or underscores");
    details += std::string(details.empty() ? "" : " ") + "field_violations { field: \"" + v->field() +
               "\" description: \"" + v->description() + "\" }";
  }
  ASSERT_GT(bad.ByteSizeLong(), 16000u);
  node_->Push("/admin.NodeManager/GetAccount",
              Reply::Error(StatusWithDetails(grpc::StatusCode::INVALID_ARGUMENT, "invalid traits", {&bad})));
  CliResult r = Run({"--url", ApiURL(node_->grpc_port()), "--token", "t", "--skip-version-check", "account", "get",
                     "7"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvane-cli: error: InvalidArgument: invalid traits\n                    [" + details + "]\n");
}

// A message of several lines prints as lines under the first; every other
// character that does not print reaches the terminal escaped.
TEST_F(ConnectionTest, ControlCharactersFromTheNodeArePrintedEscaped) {
  runner_.SetEnv("SSL_CERT_FILE", node_->cert_file().string());
  google::rpc::BadRequest bad;
  bad.add_field_violations()->set_description("bell\a");
  node_->Push("/admin.NodeManager/GetAccount",
              Reply::Error(StatusWithDetails(grpc::StatusCode::INTERNAL,
                                             "\x1b[2J\x1b[31mred\x1b[0m\tand\nmore\r \xc2\x85", {&bad})));
  CliResult r = Run({"--url", ApiURL(node_->grpc_port()), "--token", "t", "--skip-version-check", "account", "get",
                     "7"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "corvane-cli: error: Internal: \\x1b[2J\\x1b[31mred\\x1b[0m\\tand\n"
            "                    more\\r \\u0085\n"
            "                    [field_violations { description: \"bell\\007\" }]\n");

  node_->Push("/admin.NodeManager/GetAccount",
              Reply::Error(grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "first\x1b[31m\nsecond\n")));
  CliResult lines = Run({"--url", ApiURL(node_->grpc_port()), "--token", "t", "--skip-version-check", "account",
                         "get", "7"});
  EXPECT_EQ(lines.status, 1);
  EXPECT_EQ(lines.err,
            "corvane-cli: error: FailedPrecondition: first\\x1b[31m\n"
            "                    second\n");

  // The node's version in the version warning, too.
  ::admin::ConfigurationInfo info;
  info.set_version("v58\x1b]0;title\a");
  node_->SetConfiguration(info);
  CliResult warned = Run({"--url", node_->https_url() + "/api", "--token", "t", "version"});
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_EQ(warned.err,
            "\x1b[1;31mYour client version v57.15.0 may be incompatible with server version v58\\x1b]0;title\\a.\n"
            "Visit https://docs.corvane.io/cli/install to update.\n\x1b[0m");
}

}  // namespace
}  // namespace corvane::tests::fakenode
