#include "lib/httpx/trust_store.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace corvane::lib::httpx {
namespace {

std::string Block(const std::string& body) {
  return "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----";
}

class TrustStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("trust-store-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "a");
    std::filesystem::create_directories(dir_ / "b");
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::filesystem::path& path, const std::string& text) { std::ofstream(dir_ / path) << text; }

  std::filesystem::path dir_;
};

TEST_F(TrustStoreTest, TheNamedFileThenEveryFileOfTheNamedFolders) {
  Write("roots.pem", "bundle\n" + Block("ONE") + "\nnoise\n" + Block("TWO") + "\n");
  Write("a/10.pem", Block("THREE") + "\n" + Block("ONE") + "\n");  // ONE again: kept once
  Write("a/20.txt", "not a certificate");
  Write("b/x.pem", Block("FOUR"));
  setenv("SSL_CERT_FILE", (dir_ / "roots.pem").c_str(), 1);
  std::string dirs = (dir_ / "a").string() + ":" + (dir_ / "missing").string() + ":" + (dir_ / "b").string();
  setenv("SSL_CERT_DIR", dirs.c_str(), 1);
  EXPECT_EQ(internal::LoadTrustedRootsPEM(),
            Block("ONE") + "\n" + Block("TWO") + "\n" + Block("THREE") + "\n" + Block("FOUR") + "\n");
}

TEST_F(TrustStoreTest, ANamedFileReplacesTheSystemBundle) {
  // A file that does not exist leaves only the folders.
  setenv("SSL_CERT_FILE", (dir_ / "missing.pem").c_str(), 1);
  EXPECT_EQ(internal::LoadTrustedRootsPEM(), "");
  Write("b/x.pem", Block("FOUR"));
  setenv("SSL_CERT_DIR", (dir_ / "b").c_str(), 1);
  EXPECT_EQ(internal::LoadTrustedRootsPEM(), Block("FOUR") + "\n");
}

TEST_F(TrustStoreTest, AFileOverTheBoundIsSkippedLikeAnUnreadableOne) {
  // Sparse: its blocks stand at its start, its size far past any bundle.
  auto sized = [&](const std::filesystem::path& path, const std::string& text, off_t size) {
    Write(path, text);
    ASSERT_EQ(truncate((dir_ / path).c_str(), size), 0);
  };
  sized("roots.pem", Block("BIG") + "\n", (16 << 20) + 1);
  sized("a/10.pem", Block("HUGE") + "\n", (16 << 20) + 1);
  Write("a/20.pem", Block("THREE"));
  sized("a/30.pem", Block("AT THE BOUND") + "\n", 16 << 20);
  setenv("SSL_CERT_FILE", (dir_ / "roots.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", (dir_ / "a").c_str(), 1);
  EXPECT_EQ(internal::LoadTrustedRootsPEM(), Block("THREE") + "\n" + Block("AT THE BOUND") + "\n");
}

}  // namespace
}  // namespace corvane::lib::httpx
