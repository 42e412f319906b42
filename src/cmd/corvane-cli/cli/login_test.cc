#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The answer to `request`, sent as it stands on a plain connection on which
// nothing more is sent; read until the server closes it (it serves one
// request a connection) or, failing that, for ten seconds.
std::string RawAnswer(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[512];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, n);
  }
  ::close(fd);
  return answer;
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

  // A request with a body is answered before the body is read, of announced
  // length or chunked (the body never comes here): the callback has none.
  for (const char* framing : {"Content-Length: 1048576", "Transfer-Encoding: chunked"}) {
    SCOPED_TRACE(framing);
    const std::string answer = RawAnswer(
        port, std::string("POST /callback?code=posted&state=st-1 HTTP/1.1\r\nHost: localhost\r\n") + framing +
                  "\r\nContent-Type: text/plain\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 Not Found\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n404 page not found\n")) << answer;
  }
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
