// The run of one process: parsing, the configuration file, node discovery and
// the version check, the admin connection and how failures are shown.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/public.pb.h"
#include "google/rpc/error_details.pb.h"
#include "tests/fakenode/fake_node.h"
#include "tests/fakenode/run_cli.h"

namespace corvane::tests::fakenode {
namespace {

using ::testing::HasSubstr;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class CliCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = FakeNode::Start();
    ASSERT_TRUE(node) << node.error().Message();
    node_ = std::move(*node);
    // The binary trusts the fake's throwaway certificate; verification stays on.
    runner_.SetEnv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", node_->cert_file().string());
    runner_.SetEnv("SSL_CERT_FILE", node_->cert_file().string());
  }

  CliResult Run(const std::vector<std::string>& args, std::string_view stdin_text = {}) {
    auto r = runner_.Run(args, stdin_text);
    EXPECT_TRUE(r) << r.error().Message();
    return r.value_or(CliResult{});
  }

  // Flags that point the binary at the fake's gRPC port.
  std::vector<std::string> Node(std::vector<std::string> args) {
    std::vector<std::string> out = {"--skip-version-check", "--url",
                                    "https://127.0.0.1:" + std::to_string(node_->grpc_port()) + "/api", "--token",
                                    "abc"};
    out.insert(out.end(), args.begin(), args.end());
    return out;
  }

  std::unique_ptr<FakeNode> node_;
  CliRunner runner_;
};

TEST_F(CliCoreTest, VersionWritesTheConfigurationFile) {
  CliResult r = Run({"version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "v57.15.0\n");
  struct stat st;
  ASSERT_EQ(::stat(runner_.config_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(runner_.config_file()), "{\n  \"contexts\": {\n    \"default\": {\n      \"url\": \"\"\n    }\n  }\n}");
}

TEST_F(CliCoreTest, ParseFailuresTouchNoFile) {
  // A context named U+FFFD, which a name that is not UTF-8 would be written
  // as: it would stand twice in the file, and the next run would keep one.
  const std::string replacement =
      "{\n  \"contexts\": {\n    \"\xEF\xBF\xBD\": {\n      \"url\": \"https://kept.example.com/admin/api\"\n"
      "    }\n  }\n}";
  const std::vector<std::string> given = {"--skip-version-check", "--url", "https://127.0.0.1:1/api", "--token", "t"};
  auto with_given = [&](std::vector<std::string> args) {
    args.insert(args.begin(), given.begin(), given.end());
    return args;
  };
  const std::string not_utf8 = "context name must be valid UTF-8 but got ";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string err;
    std::string conf = {};  // the configuration file before and after; empty: none, and none is made
  } cases[] = {
      {{}, {}, 80, "corvane-cli: error: "},
      {{"--timeout", "5", "version"}, {}, 80, "corvane-cli: error: --timeout: time: missing unit in duration \"5\"\n"},
      {{"version"},
       {{"CORVANE_SKIP_VERSION_CHECK", "Maybe"}},
       1,
       "corvane-cli: error: bool value must be true, 1, yes, false, 0 or no but got \"maybe\" (from envar "
       "CORVANE_SKIP_VERSION_CHECK=\"Maybe\")\n"},
      // Context names that are not UTF-8, wherever a name enters.
      {with_given({"-c", "\xFF", "version"}), {}, 80, "corvane-cli: error: --context: " + not_utf8 + "\"\\xff\"\n",
       replacement},
      {with_given({"--context", "a\xC3", "version"}), {}, 80,
       "corvane-cli: error: --context: " + not_utf8 + "\"a\\xc3\"\n"},
      {with_given({"version"}), {{"CORVANE_CONTEXT", "\xFF"}}, 1,
       "corvane-cli: error: " + not_utf8 + "\"\\xff\" (from envar CORVANE_CONTEXT=\"\\xff\")\n", replacement},
      {{"alpha", "config", "set-context", "\xFF", "x.example.com"}, {}, 80,
       "corvane-cli: error: <name>: " + not_utf8 + "\"\\xff\"\n", replacement},
      // An encoded surrogate is no UTF-8 either.
      {{"alpha", "config", "rename-context", "\xEF\xBF\xBD", "\xED\xA0\x80"}, {}, 80,
       "corvane-cli: error: <new-name>: " + not_utf8 + "\"\\xed\\xa0\\x80\"\n", replacement},
      {{"alpha", "config", "rename-context", "\xFF", "b"}, {}, 80,
       "corvane-cli: error: <old-name>: " + not_utf8 + "\"\\xff\"\n", replacement},
      {{"alpha", "config", "delete-context", "\xFF"}, {}, 80, "corvane-cli: error: <name>: " + not_utf8 + "\"\\xff\"\n",
       replacement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    CliRunner runner;
    for (const auto& [k, v] : c.env) runner.SetEnv(k, v);
    if (!c.conf.empty()) {
      std::filesystem::create_directories(runner.config_file().parent_path());
      std::ofstream(runner.config_file()) << c.conf;
    }
    auto r = runner.Run(c.args);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->err;
    EXPECT_TRUE(r->err.starts_with(c.err)) << r->err;
    if (c.conf.empty()) {
      EXPECT_FALSE(std::filesystem::exists(runner.config_file()));
    } else {
      EXPECT_EQ(ReadFile(runner.config_file()), c.conf);
    }
  }
  CliResult ok = Run({"--timeout", "1m30s", "version"});
  EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST_F(CliCoreTest, DiscoveryAndTheVersionWarning) {
  struct Case {
    std::string server_version;
    bool warns;
  } cases[] = {{"v57.2.1", false}, {"v58.0.0", true}, {"57.15.0", true}, {"", false}};
  for (const Case& c : cases) {
    ::admin::ConfigurationInfo info;
    info.set_version(c.server_version);
    node_->SetConfiguration(info);
    std::string url = node_->https_url() + "/admin/api";
    CliResult r = Run({"--url", url, "--token", "abc", "version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "v57.15.0\n");
    if (c.warns) {
      EXPECT_EQ(r.err, "\x1b[1;31mYour client version v57.15.0 may be incompatible with server version " +
                           c.server_version + ".\nVisit https://docs.corvane.io/cli/install to update.\n\x1b[0m");
    } else {
      EXPECT_EQ(r.err, "") << c.server_version;
    }
  }
  auto exchanges = node_->HttpExchanges();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges.back().method, "GET");
  EXPECT_EQ(exchanges.back().path, "/admin/configure");
  EXPECT_EQ(exchanges.back().Header("Accept"), "application/protobuf");
  std::string file = ReadFile(runner_.config_file());
  EXPECT_THAT(file, HasSubstr("\"url\": \"" + node_->https_url() + "/admin/api\""));
  EXPECT_THAT(file, HasSubstr("\"accessToken\": \"abc\""));
}

TEST_F(CliCoreTest, StatusErrorsWithDetailsLineUp) {
  google::rpc::BadRequest bad;
  auto* v = bad.add_field_violations();
  v->set_field("id");
  v->set_description("unknown");
  node_->Push("/admin.NodeManager/GetAccount",
              Reply::Error(StatusWithDetails(grpc::StatusCode::NOT_FOUND, "account not found", {&bad})));
  CliResult r = Run(Node({"account", "get", "7"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "corvane-cli: error: NotFound: account not found\n"
            "                    [field_violations { field: \"id\" description: \"unknown\" }]\n");
  auto calls = node_->Calls("/admin.NodeManager/GetAccount");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Header("authorization"), "Bearer abc");
  EXPECT_EQ(calls[0].Headers("sentry-trace").size(), 1u);
  EXPECT_THAT(calls[0].Header("user-agent"), HasSubstr("corvane-cli/v57.15.0"));
  EXPECT_EQ(calls[0].encoding, "gzip");
}

TEST_F(CliCoreTest, UnavailableIsRetriedAtMostFiveTimes) {
  for (int i = 0; i < 8; ++i) {
    node_->Push("/admin.NodeManager/GetAccount", Reply::Error(grpc::Status(grpc::StatusCode::UNAVAILABLE, "down")));
  }
  CliResult r = Run(Node({"--timeout", "30s", "account", "get", "7"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvane-cli: error: Unavailable: down\n");
  EXPECT_EQ(node_->Calls("/admin.NodeManager/GetAccount").size(), 5u);
}

TEST_F(CliCoreTest, NoCredentialsSendsNothing) {
  std::string url = "https://127.0.0.1:" + std::to_string(node_->grpc_port()) + "/api";
  CliResult set = Run({"alpha", "config", "set-context", "default", url, "--force"});
  ASSERT_EQ(set.status, 0) << set.err;
  CliResult r = Run({"--skip-version-check", "account", "get", "7"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "corvane-cli: error: Unauthenticated: transport: per-RPC creds failed due to error: "
            "t.tokenSource.Token: missing authentication information, please log in\n");
  EXPECT_TRUE(node_->Calls().empty());
}

TEST_F(CliCoreTest, CorruptConfigurationStaysUnchanged) {
  std::filesystem::create_directories(runner_.config_file().parent_path());
  std::ofstream(runner_.config_file()) << "{not json";
  CliResult r = Run({"version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("corvane-cli: error: failed to load config: config file " +
                               runner_.config_file().string() + " is corrupt; fix or remove it: "));
  EXPECT_EQ(ReadFile(runner_.config_file()), "{not json");
}

}  // namespace
}  // namespace corvane::tests::fakenode
