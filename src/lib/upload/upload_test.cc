#include "lib/upload/upload.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace corvane::lib::upload {
namespace {

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Put("/signed", [this](const httplib::Request& req, httplib::Response& res) {
      body_ = req.body;
      headers_ = req.headers;
      res.status = status_;
      if (endless_) {
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
          static const std::string chunk(4096, 'e');
          return sink.write(chunk.data(), chunk.size());
        });
      } else {
        res.set_content(answer_, "text/plain");
      }
    });
    // Takes the file and never answers, until the test ends.
    server_.Put("/hang", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      ++hanging_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return done_; });
      res.status = 503;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    server_.stop();
  }

  std::string URL(const std::string& path = "/signed") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path + "?sig=abc";
  }

  httplib::Server server_;
  int port_ = 0;
  std::jthread thread_;
  int status_ = 200;
  std::string answer_;
  bool endless_ = false;
  std::string body_;
  httplib::Headers headers_;
  std::mutex mu_;
  std::condition_variable cv_;
  int hanging_ = 0;  // uploads the hanging route took
  bool done_ = false;
};

TEST_F(UploadTest, PutsTheFileWithItsTypeAndNothingElse) {
  std::string content(300000, 'x');
  content += "end";
  std::istringstream source(content);
  ASSERT_FALSE(Upload(context::Background(), source, static_cast<int64_t>(content.size()), "text/csv", URL(),
                      std::chrono::seconds(5)));
  EXPECT_EQ(body_, content);
  EXPECT_EQ(headers_.find("Content-Type")->second, "text/csv");
  EXPECT_EQ(headers_.find("Content-Length")->second, std::to_string(content.size()));
  // Nothing but the content's type and length (and the host, which HTTP/1.1
  // requires) goes with the file.
  std::set<std::string> sent;
  for (const auto& [name, value] : headers_) {
    if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
      sent.insert(name);
    }
  }
  EXPECT_EQ(sent, (std::set<std::string>{"Content-Length", "Content-Type", "Host"}));
}

TEST_F(UploadTest, OnlyStatus200IsSuccess) {
  for (int status : {201, 204, 403}) {
    status_ = status;
    answer_ = status == 204 ? "" : "denied";
    std::istringstream source("a,b\n");
    lib::errors::Error err = Upload(context::Background(), source, 4, "text/csv", URL(), std::chrono::seconds(5));
    ASSERT_TRUE(err) << status;
    EXPECT_EQ(err.Message(), "didn't get a 200 response (" + std::to_string(status) + "): " + answer_);
  }
}

TEST_F(UploadTest, AFailuresAnswerIsReadOnlyForItsText) {
  status_ = 500;
  endless_ = true;
  std::istringstream source("a,b\n");
  lib::errors::Error err = Upload(context::Background(), source, 4, "text/csv", URL(), std::chrono::seconds(5));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "didn't get a 200 response (500): " + std::string(kMaxErrorBody, 'e') + " [cut]");
}

TEST_F(UploadTest, AStallOrTheEndOfTheContextEndsAnUploadThatIsNeverAnswered) {
  const std::string url = URL("/hang");
  {
    std::istringstream source("a,b\n");
    lib::errors::Error err = Upload(context::Background(), source, 4, "text/csv", url, std::chrono::seconds(5),
                                    std::chrono::milliseconds(300));
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "client.Do: PUT \"" + url + "\": no data moved for 300ms");
  }
  // An interrupt, once the target has the file: the upload has no deadline
  // and the default stall is long.
  auto [ctx, cancel] = context::WithCancel(context::Background());
  std::jthread interrupt([&, cancel = cancel] {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return hanging_ == 2; });
    lock.unlock();
    cancel();
  });
  std::istringstream source("a,b\n");
  lib::errors::Error err = Upload(ctx, source, 4, "text/csv", url, std::chrono::seconds(5));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "client.Do: PUT \"" + url + "\": context canceled");
}

TEST_F(UploadTest, FailuresToBuildOrToSend) {
  std::istringstream source("a");
  lib::errors::Error err =
      Upload(context::Background(), source, 1, "text/plain", "http://[::1", std::chrono::seconds(1));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("http.NewRequestWithContext: parse \"http://[::1\": ", 0), 0u) << err.Message();

  err = Upload(context::Background(), source, 1, "text/plain", "http://127.0.0.1:1/x", std::chrono::seconds(1));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("client.Do: PUT \"http://127.0.0.1:1/x\": ", 0), 0u) << err.Message();
}

}  // namespace
}  // namespace corvane::lib::upload
