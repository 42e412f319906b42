#include "cmd/corvane-cli/cli/config/session_token_source.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

namespace corvane::cli::config {
namespace {

using namespace std::chrono_literals;

class SessionTokenSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Post("/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      last_form_ = req.body;
      std::this_thread::sleep_for(20ms);  // lets concurrent callers pile up
      res.status = status_;
      res.set_content(answer_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override { server_.stop(); }

  std::shared_ptr<ConfigSession> Session(std::string access, lib::timex::Time expiry, std::string refresh) {
    auto s = std::make_shared<ConfigSession>();
    s->access_token = std::move(access);
    s->refresh_token = std::move(refresh);
    s->expires_at = expiry;
    s->token_endpoint = "http://127.0.0.1:" + std::to_string(port_) + "/oauth/token";
    s->client_id = "cid";
    return s;
  }
  static lib::timex::Time In(std::chrono::seconds d) {
    return lib::timex::Time::FromTimePoint(std::chrono::system_clock::now() + d);
  }

  httplib::Server server_;
  int port_ = 0;
  std::jthread thread_;
  std::atomic<int> requests_{0};
  std::string last_form_;
  int status_ = 200;
  std::string answer_ = R"({"access_token":"new-at","token_type":"Bearer","refresh_token":"new-rt","expires_in":3600})";
};

TEST_F(SessionTokenSourceTest, ConcurrentCallsRefreshAnExpiredSessionOnce) {
  auto session = Session("old-at", In(-60s), "old-rt");
  std::vector<std::string> tokens(8);
  {
    std::vector<std::jthread> callers;
    for (auto& token : tokens) {
      callers.emplace_back([&session, &token] {
        // As the connection does: a new source for every call.
        auto got = SessionTokenSource(session)->Token(lib::context::Background());
        token = got ? *got : got.error().Message();
      });
    }
  }
  EXPECT_EQ(requests_.load(), 1);
  EXPECT_EQ(last_form_, "client_id=cid&grant_type=refresh_token&refresh_token=old-rt");
  for (const auto& token : tokens) EXPECT_EQ(token, "new-at");
  EXPECT_EQ(session->access_token, "new-at");
  EXPECT_EQ(session->refresh_token, "new-rt");
  EXPECT_GT(session->expires_at, In(3500s));
}

TEST_F(SessionTokenSourceTest, AValidTokenIsHandedOutAsItIs) {
  // A bare access token (no expiry, as --url with --token stores it) never expires.
  for (auto expiry : {In(3600s), lib::timex::Time()}) {
    auto session = Session("at", expiry, "");
    auto token = SessionTokenSource(session)->Token(lib::context::Background());
    ASSERT_TRUE(token) << token.error().Message();
    EXPECT_EQ(*token, "at");
    EXPECT_EQ(session->expires_at, expiry);
  }
  EXPECT_EQ(requests_.load(), 0);
}

TEST_F(SessionTokenSourceTest, FailuresLeaveTheSessionAsItWas) {
  auto session = Session("at", In(5s), "");  // within the 10 s margin
  auto token = SessionTokenSource(session)->Token(lib::context::Background());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().Message(), "tokenSource.Token: oauth2: token expired and refresh token is not set");

  status_ = 400;
  answer_ = R"({"error":"invalid_grant"})";
  session = Session("at", In(-5s), "rt");
  token = SessionTokenSource(session)->Token(lib::context::Background());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().Message(), "tokenSource.Token: oauth2: \"invalid_grant\"");
  EXPECT_EQ(session->access_token, "at");
  EXPECT_EQ(session->refresh_token, "rt");
  EXPECT_EQ(requests_.load(), 1);
}

// The refused access token is never stored, but the refresh token answered
// with it is the one an endpoint that rotates them still honours: the record
// takes it and keeps its access token and past expiry, so the next call
// refreshes again, with it. An answer without one keeps the stored one.
TEST_F(SessionTokenSourceTest, ARefusedRefreshedTokenKeepsTheRefreshTokenAnsweredWithIt) {
  const std::string refused =
      "tokenSource.Token: the refreshed token cannot be sent: a header carries only printable ASCII characters";
  for (const std::string bad : {"a\nb", "a\x01", "a\x7f", "\xc3\xa9"}) {
    SCOPED_TRACE(nlohmann::json(bad).dump());
    const lib::timex::Time expiry = In(-60s);
    auto session = Session("old-at", expiry, "rt-0");
    answer_ = nlohmann::json{{"access_token", bad}, {"refresh_token", "rt-1"}, {"expires_in", 3600}}.dump();
    auto token = SessionTokenSource(session)->Token(lib::context::Background());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().Message(), refused);
    EXPECT_EQ(session->access_token, "old-at");
    EXPECT_EQ(session->refresh_token, "rt-1");
    EXPECT_EQ(session->expires_at, expiry);

    answer_ = nlohmann::json{{"access_token", bad}, {"expires_in", 3600}}.dump();
    token = SessionTokenSource(session)->Token(lib::context::Background());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().Message(), refused);
    EXPECT_EQ(last_form_, "client_id=cid&grant_type=refresh_token&refresh_token=rt-1");
    EXPECT_EQ(session->access_token, "old-at");
    EXPECT_EQ(session->refresh_token, "rt-1");
    EXPECT_EQ(session->expires_at, expiry);

    answer_ = R"({"access_token":"new-at","refresh_token":"rt-2","expires_in":3600})";
    token = SessionTokenSource(session)->Token(lib::context::Background());
    ASSERT_TRUE(token) << token.error().Message();
    EXPECT_EQ(*token, "new-at");
    EXPECT_EQ(last_form_, "client_id=cid&grant_type=refresh_token&refresh_token=rt-1");
    EXPECT_EQ(session->refresh_token, "rt-2");
  }
}

}  // namespace
}  // namespace corvane::cli::config
