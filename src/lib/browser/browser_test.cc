#include "lib/browser/browser.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::lib::browser {
namespace {

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("corvane-browser-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    unsetenv("BROWSER");
    std::filesystem::remove_all(dir_);
  }
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = (dir_ / name).string();
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::filesystem::path dir_;
};

TEST_F(BrowserTest, PassesTheAddressAsOneArgumentWithoutAShell) {
  // Shell metacharacters reach the program untouched.
  std::string url = "https://idp.example/authorize?a=1&b=$(touch pwned);c='x'";
  setenv("BROWSER", Script("browser", "printf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/got\"\n").c_str(), 1);
  ASSERT_FALSE(OpenURL(url));
  EXPECT_EQ(Read("got"), "1|" + url);
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(BrowserTest, Failures) {
  setenv("BROWSER", Script("fails", "exit 3\n").c_str(), 1);
  EXPECT_EQ(OpenURL("http://x").Message(), "exit status 3");
  setenv("BROWSER", (dir_ / "missing").c_str(), 1);
  EXPECT_EQ(OpenURL("http://x").Message(), "exec: \"" + (dir_ / "missing").string() + "\": No such file or directory");
}

TEST_F(BrowserTest, StopsWaitingForABrowserThatStaysOpen) {
  setenv("BROWSER", Script("stays", "sleep 2\n").c_str(), 1);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(OpenURL("http://x", stop.get_token()));
}

TEST_F(BrowserTest, OnlyWebAddressesFromElsewhereAreOpened) {
  setenv("BROWSER", Script("browser", "printf '%s' \"$1\" >> \"$(dirname \"$0\")/got\"\n").c_str(), 1);
  for (std::string url : {"file:///etc/passwd", "", "javascript:alert(1)", "http:/x", "httpsx://y"}) {
    EXPECT_EQ(OpenWebURL(url).Message(), "not an http or https address: \"" + url + "\"");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "got"));
  ASSERT_FALSE(OpenWebURL("HTTPS://consent.example/a"));
  ASSERT_FALSE(OpenWebURL("http://consent.example/b"));
  EXPECT_EQ(Read("got"), "HTTPS://consent.example/ahttp://consent.example/b");
}

}  // namespace
}  // namespace corvane::lib::browser
