#include "cmd/corvane-cli/cli/cli_context.h"

#include <grpc/grpc.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "client/admin/node/node_client.h"
#include "cmd/corvane-cli/cli/config/context.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

class CliContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "corvane-cli-context-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A configuration whose "default" context has `url`.
  config::ManagedConfig Load(const std::string& url) {
    std::string path = (dir_ / "cli.conf").string();
    std::ofstream(path) << R"({"contexts": {"default": {"url": ")" + url + R"("}}})";
    auto mc = config::ManagedConfig::Load(path, "default");
    EXPECT_TRUE(mc) << mc.error().Message();
    return std::move(*mc);
  }

  std::unique_ptr<CliContext> New(config::ManagedConfig* conf) {
    Cli cli;
    cli.skip_version_check = true;
    auto ctx = CliContext::New(cli, lib::context::Background(), conf);
    EXPECT_TRUE(ctx) << ctx.error().Message();
    return ctx ? std::move(*ctx) : nullptr;
  }

  fs::path dir_;
};

// Kept first: once any test has connected, gRPC stays started in this process.
TEST_F(CliContextTest, AConnectionIsMadeOnlyWhenAskedFor) {
  config::ManagedConfig conf = Load("https://node.example.com/admin/api");
  std::unique_ptr<CliContext> ctx = New(&conf);
  ASSERT_NE(ctx, nullptr);
  EXPECT_FALSE(grpc_is_initialized()) << "building the context started gRPC";
  auto client = ctx->Client();
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_TRUE(grpc_is_initialized());
}

TEST_F(CliContextTest, TheClientIsRemadeWhenTheSelectedContextChanges) {
  config::ManagedConfig conf = Load("https://node.example.com/admin/api");
  std::unique_ptr<CliContext> ctx = New(&conf);
  ASSERT_NE(ctx, nullptr);
  auto first = ctx->Client();
  ASSERT_TRUE(first);
  EXPECT_EQ(*ctx->Client(), *first) << "unchanged: the same client";
  // The client objects are those of the connection, made once.
  auto v0 = ctx->NodeV0();
  auto v1 = ctx->NodeV1();
  ASSERT_TRUE(v0 && v1);
  EXPECT_EQ(*v0, (*first)->V0());
  EXPECT_EQ(*v1, (*first)->V1());
  EXPECT_EQ(*ctx->NodeV0(), *v0);

  // New credentials at the same URL: a new client, the old one closed.
  config::ConfigContext record = conf.Current();
  record.service = std::make_shared<config::ConfigServiceCredentials>();
  conf.SetCurrent(record);
  auto second = ctx->Client();
  ASSERT_TRUE(second);
  EXPECT_EQ(*ctx->Client(), *second);
  // Renewing a token in place keeps the session record, and so the client.
  record.session = std::make_shared<config::ConfigSession>();
  conf.SetCurrent(record);
  auto third = ctx->Client();
  ASSERT_TRUE(third);
  conf.Current().session->access_token = "renewed";
  EXPECT_EQ(*ctx->Client(), *third);

  // A URL that does not parse fails the call that asks, naming the context.
  conf.SetCurrent(config::ConfigContext{.url = "node.example.com/admin/api", .session = nullptr, .service = nullptr});
  auto broken = ctx->Client();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message(),
            "context \"default\" with URL \"node.example.com/admin/api\": Failed parsing config's URL: Bad scheme");
  auto no_v1 = ctx->NodeV1();
  ASSERT_FALSE(no_v1);
  EXPECT_EQ(no_v1.error().Message(), broken.error().Message());
}

}  // namespace
}  // namespace corvane::cli
