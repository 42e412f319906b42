#include "lib/upload/upload.h"

#include <gtest/gtest.h>
#include <httplib.h>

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
      res.set_content(answer_, "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override { server_.stop(); }

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/signed?sig=abc"; }

  httplib::Server server_;
  int port_ = 0;
  std::jthread thread_;
  int status_ = 200;
  std::string answer_;
  std::string body_;
  httplib::Headers headers_;
};

TEST_F(UploadTest, PutsTheFileWithItsTypeAndNothingElse) {
  std::string content(300000, 'x');
  content += "end";
  std::istringstream source(content);
  ASSERT_FALSE(Upload(source, static_cast<int64_t>(content.size()), "text/csv", URL(), std::chrono::seconds(5)));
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
    lib::errors::Error err = Upload(source, 4, "text/csv", URL(), std::chrono::seconds(5));
    ASSERT_TRUE(err) << status;
    EXPECT_EQ(err.Message(), "didn't get a 200 response (" + std::to_string(status) + "): " + answer_);
  }
}

TEST_F(UploadTest, FailuresToBuildOrToSend) {
  std::istringstream source("a");
  lib::errors::Error err = Upload(source, 1, "text/plain", "http://[::1", std::chrono::seconds(1));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("http.NewRequestWithContext: parse \"http://[::1\": ", 0), 0u) << err.Message();

  err = Upload(source, 1, "text/plain", "http://127.0.0.1:1/x", std::chrono::seconds(1));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("client.Do: PUT \"http://127.0.0.1:1/x\": ", 0), 0u) << err.Message();
}

}  // namespace
}  // namespace corvane::lib::upload
