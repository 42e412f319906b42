#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "cmd/corvane-cli/cli/login_callback.h"

namespace corvane::cli {
namespace {

using namespace std::chrono_literals;

const char kAnyPortRedirect[] = "http://localhost:0/callback";

httplib::Result Get(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  return client.Get(path.c_str());
}

TEST(AuthorizationCodeReceiverTest, OtherPathsAre404AndTheRightStateDeliversTheCode) {
  auto receiver = AuthorizationCodeReceiver::Start(lib::context::Background(), "st-1", kAnyPortRedirect);
  ASSERT_TRUE(receiver) << receiver.error().Message();
  int port = (*receiver)->port();

  auto icon = Get(port, "/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 404);
  EXPECT_EQ(icon->body, "404 page not found\n");
  EXPECT_FALSE((*receiver)->codes().TryReceive());

  // A body is refused unread past a few kilobytes: the callback has none.
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  auto large = client.Post("/callback?code=posted&state=st-1", std::string(1 << 20, 'x'), "text/plain");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  EXPECT_FALSE((*receiver)->codes().TryReceive());

  auto res = Get(port, "/callback?code=the-code&state=st-1&code=second");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, kLoginSucceededPage);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  auto code = (*receiver)->codes().Receive(lib::context::Background());
  ASSERT_TRUE(code && code->has_value());
  EXPECT_EQ(**code, "the-code");
  // The first callback stops the listener and closes the queue.
  code = (*receiver)->codes().Receive(lib::context::Background());
  ASSERT_TRUE(code);
  EXPECT_FALSE(code->has_value());
  EXPECT_FALSE(Get(port, "/callback?code=x&state=st-1"));
}

TEST(AuthorizationCodeReceiverTest, AWrongStateOrEmptyCodeEndsTheListenerWithoutACode) {
  for (const char* query : {"?code=c&state=other", "?code=&state=st-1", "?state=st-1", ""}) {
    auto receiver = AuthorizationCodeReceiver::Start(lib::context::Background(), "st-1", kAnyPortRedirect);
    ASSERT_TRUE(receiver) << receiver.error().Message();
    auto res = Get((*receiver)->port(), std::string("/callback") + query);
    ASSERT_TRUE(res) << query;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, kLoginFailedPage);
    auto code = (*receiver)->codes().Receive(lib::context::Background());
    ASSERT_TRUE(code);
    EXPECT_FALSE(code->has_value()) << query;
  }
}

TEST(AuthorizationCodeReceiverTest, TheEndOfTheContextClosesTheQueue) {
  auto [ctx, cancel] = lib::context::WithTimeout(lib::context::Background(), 50ms);
  auto receiver = AuthorizationCodeReceiver::Start(ctx, "st", kAnyPortRedirect);
  ASSERT_TRUE(receiver);
  auto code = (*receiver)->codes().Receive(lib::context::Background());
  ASSERT_TRUE(code);
  EXPECT_FALSE(code->has_value());
  cancel();
}

TEST(CallbackEndpointTest, APortInUseFailsAtOnceWithTheReason) {
  httplib::Server other;
  int port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::string redirect = "http://localhost:" + std::to_string(port) + "/callback";
  auto ep = CallbackEndpoint::New(redirect, [](const std::string&, const std::string&) { return std::string(); });
  ASSERT_FALSE(ep);
  EXPECT_EQ(ep.error().Message(),
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: address already in use");
}

// The local addresses of the listening TCP sockets on `port`, as the kernel
// lists them (hexadecimal, in /proc/net/tcp and tcp6).
std::vector<std::string> ListeningAddresses(int port) {
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  std::vector<std::string> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      size_t colon = local.find(':');
      if (state == "0A" && local.substr(colon + 1) == port_hex) out.push_back(local.substr(0, colon));
    }
  }
  return out;
}

TEST(CallbackEndpointTest, ListensOnLoopbackOnly) {
  auto ep = CallbackEndpoint::New(kAnyPortRedirect, [](const std::string&, const std::string&) { return std::string(); });
  ASSERT_TRUE(ep) << ep.error().Message();
  std::vector<std::string> addresses = ListeningAddresses((*ep)->port());
  ASSERT_FALSE(addresses.empty());
  for (const std::string& a : addresses) {
    EXPECT_TRUE(a == "0100007F" || a == "00000000000000000000000001000000") << a;
  }
}

}  // namespace
}  // namespace corvane::cli
