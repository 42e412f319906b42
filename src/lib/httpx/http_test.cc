#include "lib/httpx/http.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace corvane::lib::httpx {
namespace {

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

  auto [gone, cancel_now] = context::WithCancel(context::Background());
  cancel_now();
  EXPECT_FALSE(Do(gone, req));
  cancel();
}

}  // namespace
}  // namespace corvane::lib::httpx
