#include "lib/oauth2/oauth2.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "lib/clock/clock.h"

namespace corvane::lib::oauth2 {
namespace {

using namespace std::chrono_literals;

// A token endpoint that records the forms it was sent and answers as told.
class TokenServer {
 public:
  TokenServer() {
    server_.Post("/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      forms_.push_back(req.body);
      content_types_.push_back(req.get_header_value("Content-Type"));
      res.status = status_;
      if (trickle_) {
        // A byte now and then: the answer never stalls and never ends.
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return sink.write(" ", 1);
        });
        return;
      }
      res.set_content(answer_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TokenServer() { server_.stop(); }

  void Answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    answer_ = std::move(body);
  }
  void Trickle() {
    std::lock_guard lock(mu_);
    trickle_ = true;
  }
  std::vector<std::string> forms() {
    std::lock_guard lock(mu_);
    return forms_;
  }
  std::string content_type(size_t i) {
    std::lock_guard lock(mu_);
    return content_types_.at(i);
  }
  Config config() const {
    return {.client_id = "cli id",
            .auth_url = "https://idp.example/authorize",
            .token_url = "http://127.0.0.1:" + std::to_string(port_) + "/oauth/token",
            .redirect_url = "http://localhost:8080/callback",
            .scopes = {"openid", "profile"}};
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::mutex mu_;
  int status_ = 200;
  std::string answer_;
  bool trickle_ = false;
  std::vector<std::string> forms_;
  std::vector<std::string> content_types_;
  std::jthread thread_;
};

TEST(OAuth2Test, AuthCodeURLSortsItsParameters) {
  Config config;
  config.client_id = "c1";
  config.auth_url = "https://idp.example/authorize";
  config.redirect_url = "http://localhost:8080/callback";
  config.scopes = {"openid", "offline_access"};
  EXPECT_EQ(AuthCodeURL(config, "st", {{"organization", ""}, {"access_type", "offline"}, {"audience", "a&b"}}),
            "https://idp.example/authorize?access_type=offline&audience=a%26b&client_id=c1&organization="
            "&redirect_uri=http%3A%2F%2Flocalhost%3A8080%2Fcallback&response_type=code"
            "&scope=openid+offline_access&state=st");
}

TEST(OAuth2Test, PKCE) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(S256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  std::string a = GenerateVerifier();
  EXPECT_EQ(a.size(), 43u);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(a, GenerateVerifier());
}

TEST(OAuth2Test, ValidUntilTenSecondsBeforeExpiry) {
  auto now = std::chrono::system_clock::now();
  auto token = [&](std::string access, std::optional<std::chrono::seconds> in) {
    Token t;
    t.access_token = std::move(access);
    if (in) t.expiry = timex::Time::FromTimePoint(now + *in);
    return t;
  };
  // An expiry as a stored session gives it.
  auto stored = [](std::string_view rfc3339) {
    Token t;
    t.access_token = "a";
    t.expiry = *timex::ParseRFC3339(rfc3339);
    return t;
  };
  struct Case {
    Token token;
    bool valid;
  } cases[] = {
      {token("a", std::nullopt), true},  // no expiry
      {token("", std::nullopt), false},
      {token("a", 60s), true},
      {token("a", 11s), true},
      {token("a", 9s), false},
      {token("a", -60s), false},
      // Past either end of what a time point holds.
      {stored("9999-12-31T23:59:59Z"), true},
      {stored("1677-09-21T00:12:43.290448384Z"), false},
      {stored("0001-01-01T00:00:01Z"), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].token.Valid(now), cases[i].valid) << i;
}

TEST(OAuth2Test, ExchangeAndRefresh) {
  TokenServer server;
  server.Answer(200, R"({"access_token":"at1","token_type":"Bearer","refresh_token":"rt1","expires_in":3600})");
  auto before = std::chrono::system_clock::now();
  auto token = Exchange(context::Background(), server.config(), "the code", {{"code_verifier", "ver"}});
  ASSERT_TRUE(token.has_value()) << token.error().Message();
  EXPECT_EQ(token->access_token, "at1");
  EXPECT_EQ(token->refresh_token, "rt1");
  EXPECT_GE(token->expiry.ToTimePoint(), before + 3600s);
  EXPECT_LE(token->expiry.ToTimePoint(), std::chrono::system_clock::now() + 3600s);
  EXPECT_EQ(server.content_type(0), "application/x-www-form-urlencoded");

  // No refresh token in the answer keeps the old one; expires_in as text.
  server.Answer(200, R"({"access_token":"at2","expires_in":"60"})");
  token = Refresh(context::Background(), server.config(), "rt1");
  ASSERT_TRUE(token.has_value()) << token.error().Message();
  EXPECT_EQ(token->access_token, "at2");
  EXPECT_EQ(token->refresh_token, "rt1");
  EXPECT_FALSE(token->expiry.IsZero());

  EXPECT_EQ(server.forms(),
            (std::vector<std::string>{
                "client_id=cli+id&code=the+code&code_verifier=ver&grant_type=authorization_code"
                "&redirect_uri=http%3A%2F%2Flocalhost%3A8080%2Fcallback",
                "client_id=cli+id&grant_type=refresh_token&refresh_token=rt1"}));
}

// The expiry that an answer's "expires_in" gives, written as the
// configuration file stores it (in UTC here). A lifetime past what a time
// point holds stops at the latest one; none, or none above 0, leaves the
// expiry unset.
TEST(OAuth2Test, TheExpiryOfAnAnswer) {
  TokenServer server;
  auto clock = std::make_shared<clock::FakeClock>();  // 2024-01-01T00:00:00Z
  const context::Context ctx = context::WithClock(context::Background(), clock);
  constexpr char kUnset[] = "0001-01-01T00:00:00Z";
  constexpr char kLatest[] = "2262-04-11T23:47:16.854775807Z";
  struct Case {
    std::string expires_in;  // the member's JSON value; empty: no member
    std::string expiry;
  } cases[] = {
      {"3600", "2024-01-01T01:00:00Z"},
      {R"("60")", "2024-01-01T00:01:00Z"},
      {"3600.9", "2024-01-01T01:00:00Z"},
      {R"("3600.9")", "2024-01-01T01:00:00Z"},
      {"0.5", kUnset},
      {"0", kUnset},
      {"-60", kUnset},
      {"-1e300", kUnset},
      {R"("soon")", kUnset},
      {"null", kUnset},
      {"", kUnset},
      // The most seconds that still land on a time point, and one more.
      {"7519304836", "2262-04-11T23:47:16Z"},
      {"7519304837", kLatest},
      {"9999999999", kLatest},
      {"9223372036854775807", kLatest},
      {"18446744073709551615", kLatest},
      {"100000000000000000000", kLatest},
      {"1e300", kLatest},
      {R"("99999999999999999999")", kLatest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expires_in);
    server.Answer(200, R"({"access_token":"at")" +
                           (c.expires_in.empty() ? std::string() : R"(,"expires_in":)" + c.expires_in) + "}");
    auto token = Refresh(ctx, server.config(), "rt");
    ASSERT_TRUE(token.has_value()) << token.error().Message();
    timex::Time utc = token->expiry;
    utc.offset_seconds = 0;
    EXPECT_EQ(timex::FormatRFC3339Nano(utc), c.expiry);
    // As stored, in the local zone, it reads back as the same time.
    auto stored = timex::ParseRFC3339(timex::FormatRFC3339Nano(token->expiry));
    ASSERT_TRUE(stored.has_value()) << stored.error().Message();
    EXPECT_EQ(*stored, token->expiry);
    EXPECT_TRUE(token->Valid(clock->Now()));
  }
}

TEST(OAuth2Test, Failures) {
  TokenServer server;
  struct Case {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {400, R"({"error":"invalid_grant","error_description":"Unknown \"code\""})",
       R"(oauth2: "invalid_grant" "Unknown \"code\"")"},
      {500, "boom", "oauth2: cannot fetch token: 500 Internal Server Error\nResponse: boom"},
      {200, R"({"token_type":"Bearer"})", "oauth2: server response missing access_token"},
      {200, "<html>", "oauth2: cannot parse json: invalid token response"},
      // An answer past the bound is not read to its end, whatever its status.
      {200, std::string(kMaxTokenAnswer + 1, ' '),
       "oauth2: cannot fetch token: 200 OK: answer larger than 1048576 bytes"},
      {500, std::string(kMaxTokenAnswer + 1, 'x'),
       "oauth2: cannot fetch token: 500 Internal Server Error: answer larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    server.Answer(c.status, c.body);
    auto token = Refresh(context::Background(), server.config(), "rt");
    ASSERT_FALSE(token.has_value()) << c.body.substr(0, 100);
    EXPECT_EQ(token.error().Message(), c.error);
  }
  Config closed = server.config();
  closed.token_url = "http://127.0.0.1:1/oauth/token";
  auto token = Exchange(context::Background(), closed, "c", {});
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().Message().rfind("POST \"http://127.0.0.1:1/oauth/token\": ", 0), 0u)
      << token.error().Message();
}

// An answer that trickles in ends the request at its bound, also when the
// caller's context has no deadline (a stream's) or a later one. The bound is
// shortened from its minute as tests of the program shorten it.
TEST(OAuth2Test, ATrickledAnswerEndsTheRequestAtItsBound) {
  TokenServer server;
  server.Trickle();
  ASSERT_EQ(setenv(kTokenRequestTimeoutEnvVar, "1s", 1), 0);
  struct Unset {
    ~Unset() { unsetenv(kTokenRequestTimeoutEnvVar); }
  } unset;
  auto [later, cancel] = context::WithTimeout(context::Background(), 1h);
  struct Case {
    const char* name;
    context::Context ctx;
  } cases[] = {{"no deadline", context::Background()}, {"a deadline an hour away", later}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool refresh : {true, false}) {
      auto token = refresh ? Refresh(c.ctx, server.config(), "rt") : Exchange(c.ctx, server.config(), "c", {});
      ASSERT_FALSE(token.has_value());
      EXPECT_EQ(token.error().Message(), "POST \"" + server.config().token_url + "\": not finished within 1s");
    }
  }
  cancel();
}

}  // namespace
}  // namespace corvane::lib::oauth2
