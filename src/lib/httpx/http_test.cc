#include "lib/httpx/http.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

namespace corvane::lib::httpx {
namespace {

// Binds `fd` to a free port of the loopback address and listens there with
// `backlog`; returns the port and, in `addr`, the address.
int ListenOnLoopback(int fd, int backlog, sockaddr_in& addr) {
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), size), 0);
  EXPECT_EQ(::listen(fd, backlog), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  return ntohs(addr.sin_port);
}

// A peer that reads whatever each client sends and never answers; it closes
// a connection when its client does, so any number of clients may come.
class SilentPeer {
 public:
  SilentPeer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr;
    port_ = ListenOnLoopback(fd_, 128, addr);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  ~SilentPeer() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  int port() const { return port_; }

 private:
  void Serve(const std::stop_token& stop) {
    std::vector<pollfd> fds = {{.fd = fd_, .events = POLLIN, .revents = 0}};
    char buf[4096];
    while (!stop.stop_requested()) {
      // The short wait only bounds how late the peer sees that it must stop.
      if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
      for (size_t i = fds.size() - 1; i > 0; --i) {
        if (fds[i].revents == 0) continue;
        if (::read(fds[i].fd, buf, sizeof buf) > 0) continue;
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (fds[0].revents & POLLIN) {
        int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) fds.push_back({.fd = conn, .events = POLLIN, .revents = 0});
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
  }

  int fd_;
  int port_ = 0;
  std::jthread thread_;
};

// A port whose queue of connections is full and never drained: the system
// drops each new attempt to connect, so connecting to it never ends.
class FullPort {
 public:
  FullPort()
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
        filler_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr;
    port_ = ListenOnLoopback(fd_, 0, addr);
    // The one connection the queue holds.
    EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~FullPort() {
    ::close(filler_);
    ::close(fd_);
  }
  FullPort(const FullPort&) = delete;
  FullPort& operator=(const FullPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int filler_;
  int port_ = 0;
};

// A peer that answers each request with a header written one byte at a
// time, `every` apart: on "/forever" a header without end (until its client
// goes), on any other path a whole one and then the body "{}".
class TricklingHeaderPeer {
 public:
  explicit TricklingHeaderPeer(std::chrono::milliseconds every)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), every_(every) {
    sockaddr_in addr;
    port_ = ListenOnLoopback(fd_, 128, addr);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  ~TricklingHeaderPeer() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }
  TricklingHeaderPeer(const TricklingHeaderPeer&) = delete;
  TricklingHeaderPeer& operator=(const TricklingHeaderPeer&) = delete;

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void Serve(const std::stop_token& stop) {
    std::vector<std::jthread> answers;  // each stopped and joined as the peer ends
    pollfd listening = {.fd = fd_, .events = POLLIN, .revents = 0};
    while (!stop.stop_requested()) {
      // The short wait only bounds how late the peer sees that it must stop.
      if (::poll(&listening, 1, 10) <= 0) continue;
      int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0) answers.emplace_back([this, conn](std::stop_token s) { Answer(conn, s); });
    }
  }

  void Answer(int conn, const std::stop_token& stop) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) {
        ::close(conn);
        return;
      }
      request.append(buf, static_cast<size_t>(n));
    }
    const bool forever = request.find(" /forever ") != std::string::npos;
    const std::string head = forever ? "HTTP/1.1 200 OK\r\nX-Pad: "
                                     : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n";
    for (size_t i = 0; !stop.stop_requested(); ++i) {
      const char byte = i < head.size() ? head[i] : 'a';
      if (::send(conn, &byte, 1, MSG_NOSIGNAL) != 1) break;
      if (!forever && i + 1 == head.size()) {
        ssize_t ignored = ::send(conn, "{}", 2, MSG_NOSIGNAL);
        (void)ignored;
        break;
      }
      std::this_thread::sleep_for(every_);
    }
    ::close(conn);
  }

  int fd_;
  int port_ = 0;
  std::chrono::milliseconds every_;
  std::jthread thread_;
};

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/configure", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("accept=" + req.get_header_value("Accept"), "text/plain");
    });
    server_.Put("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      uploaded_ = req.body;
      content_type_ = req.get_header_value("Content-Type");
      res.status = 201;
      res.set_content("created", "text/plain");
    });
    server_.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        static const std::string chunk(4096, 'x');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    // A byte now and then, without end: the exchange never stalls. It ends
    // when the client has gone.
    server_.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return sink.write(" ", 1);
      });
    });
    // Answers only once the test lets it (or at a guard against a hang), so
    // only the client's own end can end the request first.
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      released_cv_.wait_for(lock, std::chrono::minutes(2), [this] { return released_; });
      res.set_content("late", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    Release();
    server_.stop();
  }

  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    released_cv_.notify_all();
  }

  std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  httplib::Server server_;
  int port_ = 0;
  std::jthread thread_;
  std::string uploaded_;
  std::string content_type_;
  std::mutex mu_;
  std::condition_variable released_cv_;
  bool released_ = false;  // the slow answer may go
};

TEST_F(HttpTest, GetSendsHeadersAndReadsBody) {
  Request req;
  req.url = Url("/configure");
  req.headers = {{"Accept", "application/protobuf"}};
  auto res = Do(context::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "accept=application/protobuf");

  req.url = Url("/missing");
  res = Do(context::Background(), req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->StatusText(), "404 Not Found");
}

TEST_F(HttpTest, PutStreamsTheBody) {
  Request req;
  req.method = "PUT";
  req.url = Url("/upload");
  req.headers = {{"Content-Type", "text/csv"}};
  std::string data(100000, 'x');
  size_t offset = 0;
  req.body_reader = [&](char* buf, size_t len) {
    size_t n = std::min(len, data.size() - offset);
    std::memcpy(buf, data.data() + offset, n);
    offset += n;
    return n;
  };
  req.content_length = static_cast<int64_t>(data.size());
  auto res = Do(context::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(uploaded_, data);
  EXPECT_EQ(content_type_, "text/csv");
}

TEST_F(HttpTest, ABodyIsReadUpToItsBound) {
  Request req;
  req.url = Url("/endless");
  req.max_body = 10000;
  auto res = Do(context::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, std::string(10000, 'x'));
  EXPECT_TRUE(res->truncated);

  // A body within the bound is whole.
  req.url = Url("/configure");
  req.max_body = 15;
  res = Do(context::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->body, "accept=");
  EXPECT_FALSE(res->truncated);
}

TEST_F(HttpTest, DeadlineAndCancellationStopTheRequest) {
  auto [ctx, cancel] = context::WithTimeout(context::Background(), std::chrono::milliseconds(100));
  Request req;
  req.url = Url("/slow");
  auto res = Do(ctx, req);
  EXPECT_FALSE(res);

  // A context that ended before the exchange began reads as one that ended it.
  auto [gone, cancel_now] = context::WithCancel(context::Background());
  cancel_now();
  res = Do(gone, req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "GET \"" + req.url + "\": context canceled");
  cancel();
}

// An exchange ends with the text of whichever bound ended it: the context's
// deadline reads as the context's error also when libcurl's own timer, set
// from the time left, fires a hair before the context ends. Each case runs
// many times over, on several threads at once, to meet that race; the
// verdict rests on the texts alone.
TEST_F(HttpTest, AnExchangeEndsWithTheTextOfTheBoundThatEndedIt) {
  using std::chrono::milliseconds;
  SilentPeer silent;
  FullPort full;
  TricklingHeaderPeer header(milliseconds(20));
  const std::string silent_url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/oauth/token";
  const std::string full_url = "http://127.0.0.1:" + std::to_string(full.port()) + "/oauth/token";
  struct Case {
    std::string name;
    std::string method = "POST";
    std::string url;
    milliseconds deadline;  // of the context, from the start of each exchange
    milliseconds connect_timeout{0};
    // A token request's bounds unless set.
    milliseconds stall_timeout = std::chrono::seconds(20);
    milliseconds timeout = std::chrono::minutes(1);
    std::string cause;  // after "<METHOD> \"<url>\": "
    std::string answer = {};  // the status text of an exchange that ends with an answer
    int runs = 16;
  };
  const std::string connect_end = "<libcurl's end of connecting>";
  const std::vector<Case> cases = {
      {.name = "a peer that never answers, within a short deadline",
       .url = silent_url,
       .deadline = milliseconds(50),
       .cause = "context deadline exceeded",
       .runs = 200},
      {.name = "a peer that trickles its answer, within a short deadline",
       .method = "GET",
       .url = Url("/trickle"),
       .deadline = milliseconds(50),
       .cause = "context deadline exceeded",
       .runs = 200},
      {.name = "a port that never lets one connect, within a short deadline",
       .url = full_url,
       .deadline = milliseconds(50),
       .cause = "context deadline exceeded",
       .runs = 200},
      {.name = "a port that never lets one connect, within a short deadline and a longer bound of connecting",
       .url = full_url,
       .deadline = milliseconds(50),
       .connect_timeout = milliseconds(100),
       .cause = "context deadline exceeded"},
      {.name = "a peer that never answers, past the request's bound",
       .url = silent_url,
       .deadline = std::chrono::hours(1),
       .timeout = milliseconds(100),
       .cause = "not finished within 100ms"},
      {.name = "a peer that never answers, past the request's bound, before the deadline",
       .url = silent_url,
       .deadline = milliseconds(300),
       .timeout = milliseconds(100),
       .cause = "not finished within 100ms"},
      {.name = "a peer that trickles its answer, past the request's bound, before the deadline",
       .method = "GET",
       .url = Url("/trickle"),
       .deadline = milliseconds(300),
       .timeout = milliseconds(100),
       .cause = "not finished within 100ms"},
      {.name = "a peer that never answers, past the stall limit",
       .url = silent_url,
       .deadline = std::chrono::hours(1),
       .stall_timeout = milliseconds(100),
       .cause = "no data moved for 100ms"},
      // Header bytes move as body bytes do: a header written a byte at a
      // time over much longer than the stall limit is no stall.
      {.name = "a peer that trickles its header over longer than the stall limit",
       .method = "GET",
       .url = header.Url("/token"),
       .deadline = std::chrono::hours(1),
       .stall_timeout = milliseconds(200),
       .cause = {},
       .answer = "200 OK"},
      {.name = "a peer that trickles its header without end, past the request's bound",
       .method = "GET",
       .url = header.Url("/forever"),
       .deadline = std::chrono::hours(1),
       .stall_timeout = milliseconds(200),
       .timeout = milliseconds(500),
       .cause = "not finished within 500ms"},
      // The bound of connecting keeps libcurl's text.
      {.name = "a port that never lets one connect, past the bound of connecting",
       .url = full_url,
       .deadline = std::chrono::hours(1),
       .connect_timeout = milliseconds(100),
       .cause = connect_end},
      {.name = "a port that never lets one connect, past the bound of connecting, before the deadline",
       .url = full_url,
       .deadline = milliseconds(300),
       .connect_timeout = milliseconds(100),
       .cause = connect_end},
  };
  // libcurl words the end of its bound of connecting two ways, each with the
  // milliseconds it waited.
  const std::regex connect_text(
      "Failed to connect to 127\\.0\\.0\\.1 port [0-9]+ after [0-9]+ ms: Timeout was reached|"
      "Connection timeout after [0-9]+ ms");
  constexpr int kThreads = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request req;
    req.method = c.method;
    req.url = c.url;
    req.body = "grant_type=refresh_token&refresh_token=rt";
    req.connect_timeout = c.connect_timeout;
    req.stall_timeout = c.stall_timeout;
    req.timeout = c.timeout;
    std::mutex mu;
    std::map<std::string, int> texts;  // each text met, and how often
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          for (int i = t; i < c.runs; i += kThreads) {
            auto [ctx, cancel] = context::WithTimeout(context::Background(), c.deadline);
            auto res = Do(ctx, req);
            cancel();
            std::string text = res ? "an answer: " + res->StatusText()
                                   : std::regex_replace(res.error().Message(), connect_text, connect_end);
            std::lock_guard lock(mu);
            ++texts[text];
          }
        });
      }
    }
    const std::string expected =
        c.answer.empty() ? c.method + " \"" + c.url + "\": " + c.cause : "an answer: " + c.answer;
    EXPECT_EQ(texts, (std::map<std::string, int>{{expected, c.runs}}));
  }
}

}  // namespace
}  // namespace corvane::lib::httpx
