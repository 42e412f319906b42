// login, activate-service-account and the refresh of an expired session, as a
// user meets them: the built binary against the fake node and a fake
// identity provider.
//
// login listens on the fixed port 8080 and trusts only the system's roots for
// the identity provider. So the whole test runs in network and mount
// namespaces of its own (made once, before any thread starts): port 8080 is
// private to it, and the provider's throwaway root is added to the CA bundle
// seen inside. Where namespaces cannot be made, the login tests are skipped.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/public.pb.h"
#include "lib/authenticators/testing.h"
#include "lib/base64/base64.h"
#include "lib/oauth2/oauth2.h"
#include "lib/timex/rfc3339.h"
#include "tests/e2e/auth/fake_idp.h"
#include "tests/fakenode/cert.h"
#include "tests/fakenode/fake_node.h"
#include "tests/fakenode/run_cli.h"

namespace corvane::tests::e2e {
namespace {

namespace fs = std::filesystem;
using fakenode::CliRunner;
using fakenode::FakeNode;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// What the test environment made once for all tests.
struct Setting {
  fs::path dir;                 // files of the test: certificate, key, scripts
  fs::path idp_cert;            // the identity provider's certificate, a root of its own
  fs::path idp_key;
  bool isolated = false;        // namespaces made: port 8080 is ours, the provider is trusted
  std::string why_not_isolated;
};

Setting& TheSetting() {
  static Setting setting;
  return setting;
}

// Makes the namespaces, brings up their loopback device and lays the CA
// bundle with the provider's root over the system's.
std::string Isolate(const Setting& s) {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = sock >= 0 && ioctl(sock, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP) &&
            ioctl(sock, SIOCSIFFLAGS, &ifr) == 0;
  if (sock >= 0) close(sock);
  if (!up) return std::string("loopback up: ") + std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("private mounts: ") + std::strerror(errno);
  }
  const fs::path system_bundle = "/etc/ssl/certs/ca-certificates.crt";
  fs::path bundle = s.dir / "ca-bundle.crt";
  WriteFile(bundle, ReadFile(system_bundle) + "\n" + ReadFile(s.idp_cert));
  if (mount(bundle.c_str(), system_bundle.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return std::string("bind CA bundle: ") + std::strerror(errno);
  }
  return "";
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    Setting& s = TheSetting();
    s.dir = fs::temp_directory_path() / ("corvane-e2e-auth-" + std::to_string(getpid()));
    fs::create_directories(s.dir);
    auto cert = fakenode::MakeLoopbackCertificate();
    ASSERT_TRUE(cert.has_value());
    s.idp_cert = s.dir / "idp.crt";
    s.idp_key = s.dir / "idp.key";
    WriteFile(s.idp_cert, cert->cert_pem);
    WriteFile(s.idp_key, cert->key_pem);
    s.why_not_isolated = Isolate(s);
    s.isolated = s.why_not_isolated.empty();
  }
  void TearDown() override { fs::remove_all(TheSetting().dir); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new Environment());

class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = FakeNode::Start();
    ASSERT_TRUE(node.has_value()) << node.error().Message();
    node_ = std::move(*node);
  }

  nlohmann::json Config() const { return nlohmann::json::parse(ReadFile(cli_.config_file())); }
  void WriteConfig(const nlohmann::json& config) const {
    fs::create_directories(cli_.config_file().parent_path());
    WriteFile(cli_.config_file(), config.dump());
  }
  // The node's admin URL as a key file or a stored context names it.
  std::string GrpcURL() const { return "https://" + node_->grpc_target() + "/admin/api"; }

  std::unique_ptr<FakeNode> node_;
  CliRunner cli_;
};

class LoginTest : public AuthTest {
 protected:
  void SetUp() override {
    if (!TheSetting().isolated) GTEST_SKIP() << "no private network namespace: " << TheSetting().why_not_isolated;
    AuthTest::SetUp();
    admin::ConfigurationInfo info;
    info.set_auth0_domain(idp_.domain());
    info.set_auth0_client_id("cli-client");
    info.set_auth0_org_id("org_123");
    info.set_auth0_audience("https://api.yqw.example");
    info.set_version("v57.15.0");
    node_->SetConfiguration(info);

    // A browser that asks for a page the listener does not serve, then
    // follows the provider's redirect back to the listener.
    fs::path browser = TheSetting().dir / "browser.py";
    WriteFile(browser, R"(#!/usr/bin/env python3
import os, ssl, sys, urllib.error, urllib.request
log = open(os.environ["BROWSER_LOG"], "w")
try:
    urllib.request.urlopen("http://localhost:8080/favicon.ico", timeout=10)
    log.write("icon: 200\n")
except urllib.error.HTTPError as e:
    log.write("icon: %d\n" % e.code)
ctx = ssl.create_default_context(cafile=os.environ["IDP_CA"])
with urllib.request.urlopen(sys.argv[1], context=ctx, timeout=10) as page:
    log.write("page: " + page.read().decode())
)");
    fs::permissions(browser, fs::perms::owner_all);
    browser_log_ = TheSetting().dir / ("browser-" + std::to_string(++runs_) + ".log");
    cli_.SetEnv("BROWSER", browser.string());
    cli_.SetEnv("BROWSER_LOG", browser_log_.string());
    cli_.SetEnv("IDP_CA", TheSetting().idp_cert.string());
  }

  std::string LoginURL() const { return node_->https_url() + "/admin/api"; }

  FakeIdP idp_{TheSetting().idp_cert, TheSetting().idp_key};
  fs::path browser_log_;
  static inline int runs_ = 0;
};

TEST_F(LoginTest, StoresTheSessionOfTheBrowserLogin) {
  // The context held service credentials; the login leaves only the session.
  WriteConfig({{"contexts",
                {{"default",
                  {{"url", "https://old.example/admin/api"},
                   {"service", {{"email", "robot@acme.example"}, {"keyID", "k"}, {"privateKeyDer", ""}, {"token", ""}}}}}}}});
  auto run = cli_.Run({"--insecure", "login", "--print-token", LoginURL()});
  ASSERT_TRUE(run.has_value()) << run.error().Message();
  ASSERT_EQ(run->status, 0) << run->err;
  EXPECT_EQ(run->out, "user-at\n");  // the only text on standard output

  // The browser: a stray page is "not found" and the listener stays up for
  // the callback.
  EXPECT_EQ(ReadFile(browser_log_),
            "icon: 404\npage: Successfully logged in. You may close the browser window and go back to CLI.\n");

  auto auths = idp_.authorizations();
  ASSERT_EQ(auths.size(), 1u);
  FakeIdP::Params& a = auths[0];
  EXPECT_EQ(a["response_type"], "code");
  EXPECT_EQ(a["client_id"], "cli-client");
  EXPECT_EQ(a["redirect_uri"], "http://localhost:8080/callback");
  EXPECT_EQ(a["scope"], "openid profile email offline_access");
  EXPECT_EQ(a["access_type"], "offline");
  EXPECT_EQ(a["code_challenge_method"], "S256");
  EXPECT_EQ(a["organization"], "org_123");
  EXPECT_EQ(a["audience"], "https://api.yqw.example");
  EXPECT_TRUE(std::regex_match(a["state"], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << a["state"];
  // The provider checked the verifier against the challenge before answering.
  ASSERT_EQ(idp_.token_requests().size(), 1u);

  nlohmann::json config = Config();
  const nlohmann::json& ctx = config["contexts"]["default"];
  EXPECT_EQ(ctx["url"], LoginURL());
  EXPECT_FALSE(ctx.contains("service"));
  const nlohmann::json& session = ctx["session"];
  EXPECT_EQ(session["accessToken"], "user-at");
  EXPECT_EQ(session["refreshToken"], "user-rt");
  EXPECT_EQ(session["tokenEndpoint"], "https://" + idp_.domain() + "/oauth/token");
  EXPECT_EQ(session["clientID"], "cli-client");
  auto expiry = lib::timex::ParseRFC3339(session["expiresAt"].get<std::string>());
  ASSERT_TRUE(expiry.has_value());
  EXPECT_GT(expiry->ToTimePoint(), std::chrono::system_clock::now() + std::chrono::minutes(55));
}

TEST_F(LoginTest, ACallbackWithAnotherStateFailsAtOnce) {
  idp_.ForgeState("not-the-state");
  auto start = std::chrono::steady_clock::now();
  auto run = cli_.Run({"--insecure", "login", LoginURL()});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status, 1);
  EXPECT_EQ(run->err, "corvane-cli: error: failed retrieving code, try again\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(ReadFile(browser_log_),
            "icon: 404\npage: Unable to login. You may close the browser window and try again.\n");
  EXPECT_TRUE(idp_.token_requests().empty());
  EXPECT_FALSE(Config()["contexts"]["default"].contains("session"));
}

TEST_F(LoginTest, TheFallbackLineShowsTheNodesControlCharactersEscaped) {
  admin::ConfigurationInfo info;
  info.set_auth0_domain(idp_.domain() + "\x1b]0;owned\x07\x1b[2J");
  info.set_auth0_client_id("cli-client");
  node_->SetConfiguration(info);
  cli_.SetEnv("BROWSER", "false");  // no browser opens: the address is printed to be copied
  fakenode::RunOptions options{.signal = SIGINT, .signal_when = [](pid_t, const fakenode::CliResult& so_far) {
                                 return so_far.err.find("Copy this URL manually") != std::string::npos;
                               }};
  auto run = cli_.Run({"--insecure", "login", LoginURL()}, options);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status, 1);
  EXPECT_NE(run->err.find("Could not open browser. Copy this URL manually:\nhttps://" + idp_.domain() +
                          "\\x1b]0;owned\\a\\x1b[2J/authorize?"),
            std::string::npos)
      << run->err;
  EXPECT_EQ(run->err.find('\x1b'), std::string::npos) << run->err;
}

TEST_F(LoginTest, ACallbackPortInUseFailsAtOnceWithTheReason) {
  int squatter = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(squatter, 0) << std::strerror(errno);
  int yes = 1;  // earlier logins may have left the port in TIME_WAIT
  setsockopt(squatter, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8080);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  ASSERT_EQ(listen(squatter, 1), 0) << std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{squatter};
  auto run = cli_.Run({"--insecure", "login", LoginURL()});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status, 1);
  EXPECT_EQ(run->err, "corvane-cli: error: listen tcp 127.0.0.1:8080: bind: address already in use\n");
  EXPECT_TRUE(idp_.authorizations().empty());
}

// The code exchange meets a token endpoint that answers without end, a byte
// at a time, or never, or answers an access token that a header cannot carry:
// the login ends by itself with a clear error, in bounded memory, after the
// browser has shown its page, and stores nothing.
TEST_F(LoginTest, AMisbehavingTokenEndpointFailsTheExchangeClearly) {
  struct Case {
    std::string name;
    fakenode::HttpFault fault;
    std::string err;
    std::string request_timeout = {};  // the bound of the whole request; its minute unless set
    std::string access_token = {};     // answered by a whole answer; the provider's own unless set
  };
  const std::string token_url = "https://" + idp_.domain() + "/oauth/token";
  const std::string not_carried =
      "corvane-cli: error: the token cannot be sent: a header carries only printable ASCII characters\n";
  const std::vector<Case> cases = {
      {"an answer without end", fakenode::HttpFault::kEndless,
       "corvane-cli: error: oauth2Conf.Exchange: oauth2: cannot fetch token: 200 OK: answer larger than 1048576 "
       "bytes\n"},
      {"no answer", fakenode::HttpFault::kHang,
       "corvane-cli: error: oauth2Conf.Exchange: POST \"" + token_url + "\": no data moved for 20s\n"},
      {"an answer a byte a second", fakenode::HttpFault::kTrickle,
       "corvane-cli: error: oauth2Conf.Exchange: POST \"" + token_url + "\": not finished within 3s\n", "3s"},
      {"an access token with a line break", fakenode::HttpFault::kNone, not_carried, {}, "a\nb"},
      {"an access token with DEL", fakenode::HttpFault::kNone, not_carried, {}, "a\x7f"},
      {"an access token with a letter beyond ASCII", fakenode::HttpFault::kNone, not_carried, {}, "\xc3\xa9"},
  };
  // The context held service credentials, which a failed login keeps.
  const nlohmann::json stored = {
      {"contexts",
       {{"default",
         {{"url", "https://old.example/admin/api"},
          {"service", {{"email", "robot@acme.example"}, {"keyID", "k"}, {"privateKeyDer", ""}, {"token", ""}}}}}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(stored);
    fs::remove(browser_log_);
    idp_.SetTokenFault(c.fault);
    idp_.AnswerAccessToken(c.access_token);
    if (c.request_timeout.empty()) {
      cli_.UnsetEnv(lib::oauth2::kTokenRequestTimeoutEnvVar);
    } else {
      cli_.SetEnv(lib::oauth2::kTokenRequestTimeoutEnvVar, c.request_timeout);
    }
    // Only a login that never ends meets this.
    cli_.set_timeout(std::chrono::seconds(90));
    auto run = cli_.Run({"--insecure", "login", "--print-token", LoginURL()});
    ASSERT_TRUE(run.has_value());
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->out, "");
    EXPECT_EQ(run->err, c.err);
    EXPECT_LT(run->max_rss_kib, 100 * 1024);
    // The callback was right, so the page said so before the exchange.
    EXPECT_EQ(ReadFile(browser_log_),
              "icon: 404\npage: Successfully logged in. You may close the browser window and go back to CLI.\n");
    EXPECT_EQ(Config(), stored);  // the write-back may lay the file out anew
  }
}

TEST_F(AuthTest, LoginWithoutURLNeedsAContextURL) {
  auto run = cli_.Run({"login"});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status, 1);
  EXPECT_EQ(run->err,
            "corvane-cli: error: no URL given and context \"default\" has no URL, run 'corvane-cli login "
            "<yqw-hostname>' or 'corvane-cli alpha config set-context default <yqw-hostname>' first\n");
}

// A service key file: the context record with a fresh P-256 key.
struct ServiceKey {
  std::string der;
  nlohmann::json file;
};

ServiceKey NewServiceKey(const std::string& url) {
  ServiceKey key;
  key.der = lib::authenticators::testing::NewECKeyDer("P-256");
  key.file = {{"url", url},
              {"service",
               {{"email", "robot@acme.example"},
                {"keyID", "key-7"},
                {"privateKeyDer", lib::base64::EncodeStd(key.der)},
                {"token", ""}}}};
  return key;
}

TEST_F(AuthTest, ActivatedServiceKeySignsTheProvingCall) {
  // The context held a user session for the same node; the key replaces it
  // and the call is made with the key, not the old session.
  WriteConfig({{"contexts",
                {{"default",
                  {{"url", GrpcURL()},
                   {"session",
                    {{"accessToken", "stale"},
                     {"refreshToken", ""},
                     {"expiresAt", "2001-01-01T00:00:00Z"},
                     {"tokenEndpoint", ""},
                     {"clientID", ""}}}}}}}});
  ServiceKey key = NewServiceKey(GrpcURL());
  fs::path key_file = cli_.home() / "key.json";
  WriteFile(key_file, key.file.dump());
  admin::Account account;
  account.set_id(42);
  node_->Push("/admin.NodeManager/GetCurrentAccount", fakenode::Reply::Of(account));

  auto run = cli_.Run({"--insecure", "--skip-version-check", "activate-service-account", key_file.string()});
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run->status, 0) << run->err;
  EXPECT_EQ(run->out, "");

  auto calls = node_->Calls("/admin.NodeManager/GetCurrentAccount");
  ASSERT_EQ(calls.size(), 1u);
  std::string auth = calls[0].Header("authorization");
  ASSERT_EQ(auth.rfind("Bearer ", 0), 0u) << auth;
  std::string jwt = auth.substr(7);
  EXPECT_TRUE(lib::authenticators::testing::VerifyES256(key.der, jwt));
  size_t dot = jwt.find('.');
  auto header = nlohmann::json::parse(*lib::base64::DecodeRawURL(jwt.substr(0, dot)));
  auto claims = nlohmann::json::parse(*lib::base64::DecodeRawURL(jwt.substr(dot + 1, jwt.rfind('.') - dot - 1)));
  EXPECT_EQ(header["kid"], "key-7");
  EXPECT_EQ(header["alg"], "ES256");
  EXPECT_EQ(claims["sub"], "robot@acme.example");
  EXPECT_EQ(claims["exp"].get<int64_t>() - claims["iat"].get<int64_t>(), 600);

  nlohmann::json ctx = Config()["contexts"]["default"];
  EXPECT_EQ(ctx["url"], GrpcURL());
  EXPECT_FALSE(ctx.contains("session"));
  EXPECT_EQ(ctx["service"]["keyID"], "key-7");
  EXPECT_EQ(ctx["service"]["privateKeyDer"], key.file["service"]["privateKeyDer"]);
}

TEST_F(AuthTest, ARejectedKeyIsStoredAndTheFailureReported) {
  ServiceKey key = NewServiceKey(GrpcURL());
  fs::path key_file = cli_.home() / "key.json";
  WriteFile(key_file, key.file.dump());
  node_->Push("/admin.NodeManager/GetCurrentAccount",
              fakenode::Reply::Error(grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "key revoked")));
  auto run = cli_.Run({"--insecure", "--skip-version-check", "activate-service-account", key_file.string()});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status, 1);
  EXPECT_EQ(run->err, "corvane-cli: error: PermissionDenied: key revoked\n");
  EXPECT_EQ(Config()["contexts"]["default"]["service"]["keyID"], "key-7");

  // A key file that is not JSON changes nothing.
  WriteFile(key_file, "{not json");
  run = cli_.Run({"--insecure", "--skip-version-check", "-c", "other", "activate-service-account", key_file.string()});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status, 1);
  EXPECT_EQ(run->err,
            "corvane-cli: error: parse context file: parse error at line 1, column 3: syntax error while parsing "
            "object key - invalid literal; last read: '{no'; expected string literal\n");
  EXPECT_FALSE(Config()["contexts"].contains("other"));
}

TEST_F(AuthTest, AnExpiredSessionIsRefreshedOnceAndStored) {
  FakeIdP idp(TheSetting().idp_cert, TheSetting().idp_key);
  idp.IssueRefreshToken("rt-1");
  // A key file may carry a session; the session signs the calls.
  nlohmann::json key = NewServiceKey(GrpcURL()).file;
  key["session"] = {{"accessToken", "expired-at"},
                    {"refreshToken", "rt-1"},
                    {"expiresAt", "2020-01-01T00:00:00Z"},
                    {"tokenEndpoint", idp.http_token_url()},
                    {"clientID", "cli-client"}};
  fs::path key_file = cli_.home() / "key.json";
  WriteFile(key_file, key.dump());

  auto run = cli_.Run({"--insecure", "--skip-version-check", "activate-service-account", key_file.string()});
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run->status, 0) << run->err;

  auto requests = idp.token_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["grant_type"], "refresh_token");
  EXPECT_EQ(requests[0]["refresh_token"], "rt-1");
  EXPECT_EQ(requests[0]["client_id"], "cli-client");
  auto calls = node_->Calls("/admin.NodeManager/GetCurrentAccount");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Header("authorization"), "Bearer refreshed-at");

  nlohmann::json session = Config()["contexts"]["default"]["session"];
  EXPECT_EQ(session["accessToken"], "refreshed-at");
  EXPECT_EQ(session["refreshToken"], "refreshed-rt");
  auto expiry = lib::timex::ParseRFC3339(session["expiresAt"].get<std::string>());
  ASSERT_TRUE(expiry.has_value());
  EXPECT_GT(expiry->ToTimePoint(), std::chrono::system_clock::now() + std::chrono::minutes(55));
}

// A token with a byte that a header cannot carry, given on the command line
// or answered by the session's refresh: the call fails before anything
// reaches the node, with an error that shows nothing of the token. Of a
// refresh from an endpoint that rotates its refresh tokens, only the new
// refresh token is stored, beside the old access token and its past expiry,
// so the next run refreshes with it once the endpoint answers well again.
TEST_F(AuthTest, ATokenAHeaderCannotCarryFailsBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    std::string token;
    bool refreshed;  // answered by the token endpoint, else given with --token
  };
  const std::vector<Case> cases = {
      {"a line break, given", "a\nb", false},
      {"a control character, given", "a\x01", false},
      {"a letter beyond ASCII, given", "\xc3\xa9", false},
      {"a line break, refreshed", "a\nb", true},
      {"a control character, refreshed", "a\x01", true},
      {"DEL, refreshed", "a\x7f", true},
      {"a letter beyond ASCII, refreshed", "\xc3\xa9", true},
  };
  const std::string refused = "corvane-cli: error: Unauthenticated: transport: per-RPC creds failed due to error: ";
  const std::vector<std::string> current = {"--insecure", "--skip-version-check", "account", "current"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIdP idp(TheSetting().idp_cert, TheSetting().idp_key);
    idp.IssueRefreshToken("rt-0");
    idp.RotateRefreshTokens();
    idp.AnswerAccessToken(c.token);
    nlohmann::json stored = {{"contexts",
                              {{"default",
                                {{"url", GrpcURL()},
                                 {"session",
                                  {{"accessToken", "expired-at"},
                                   {"refreshToken", "rt-0"},
                                   {"expiresAt", "2020-01-01T00:00:00Z"},
                                   {"tokenEndpoint", idp.http_token_url()},
                                   {"clientID", "cli-client"}}}}}}}};
    WriteConfig(stored);
    const size_t calls = node_->Calls().size();
    std::vector<std::string> args = {"--insecure", "--skip-version-check"};
    if (!c.refreshed) args.insert(args.end(), {"--url", GrpcURL(), "--token", c.token});
    args.insert(args.end(), {"account", "current"});

    auto run = cli_.Run(args);
    ASSERT_TRUE(run.has_value()) << run.error().Message();
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->out, "");
    EXPECT_EQ(run->err, refused + (c.refreshed ? "t.tokenSource.Token: tokenSource.Token: the refreshed token cannot "
                                                 "be sent: a header carries only printable ASCII characters\n"
                                               : "the token cannot be sent: a header carries only printable ASCII "
                                                 "characters\n"));
    EXPECT_EQ(node_->Calls().size(), calls);
    if (!c.refreshed) continue;

    auto requests = idp.token_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["refresh_token"], "rt-0");
    // rt-0 is spent: the file holds rt-1 and nothing of the refused token.
    stored["contexts"]["default"]["session"]["refreshToken"] = "rt-1";
    EXPECT_EQ(Config(), stored);  // the write-back may lay the file out anew

    idp.AnswerAccessToken("");
    run = cli_.Run(current);
    ASSERT_TRUE(run.has_value()) << run.error().Message();
    EXPECT_EQ(run->status, 0) << run->err;
    requests = idp.token_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["refresh_token"], "rt-1");
    auto sent = node_->Calls();
    ASSERT_EQ(sent.size(), calls + 1);
    EXPECT_EQ(sent.back().Header("authorization"), "Bearer refreshed-at");
    nlohmann::json session = Config()["contexts"]["default"]["session"];
    EXPECT_EQ(session["accessToken"], "refreshed-at");
    EXPECT_EQ(session["refreshToken"], "rt-2");
  }
}

}  // namespace
}  // namespace corvane::tests::e2e
