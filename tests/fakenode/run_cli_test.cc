// The runner of the built binary: what it passes to the child and brings back.
#include "tests/fakenode/run_cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane::tests::fakenode {
namespace {

TEST(CliRunner, RunsTheBuiltBinary) {
  CliRunner cli;
  auto result = cli.Run({"version"});
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(result->out, "v57.15.0\n");
  EXPECT_EQ(result->err, "");
  EXPECT_EQ(result->status, 0);
  EXPECT_FALSE(result->timed_out);
}

// The runner's plumbing, checked with the system shell standing in for the
// binary: the environment it builds, standard input, both outputs, the exit
// status and the timeout.
class CliRunnerPlumbing : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("CORVANE_CLI_BINARY");
    saved_ = binary != nullptr ? binary : "";
    setenv("CORVANE_CLI_BINARY", "/bin/sh", 1);
    setenv("CORVANE_CONTEXT", "from-the-test", 1);
  }
  void TearDown() override {
    setenv("CORVANE_CLI_BINARY", saved_.c_str(), 1);
    unsetenv("CORVANE_CONTEXT");
  }
  std::string saved_;
};

TEST_F(CliRunnerPlumbing, GivesThePrivateHomeAndOnlyTheChosenVariables) {
  CliRunner cli;
  cli.SetEnv("EXTRA", "yes");
  auto result = cli.Run(
      {"-c", "echo \"$HOME|$XDG_CONFIG_HOME|${CORVANE_CONTEXT-unset}|$EXTRA|$(pwd)\"; echo oops >&2; exit 3"});
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  std::string home = cli.home().string();
  EXPECT_EQ(result->out, home + "|" + cli.config_home().string() + "|unset|yes|" +
                             std::filesystem::canonical(home).string() + "\n");
  EXPECT_EQ(result->err, "oops\n");
  EXPECT_EQ(result->status, 3);
  EXPECT_TRUE(std::filesystem::is_directory(cli.config_home()));
  EXPECT_EQ(cli.config_file(), cli.config_home() / "corvane" / "cli.conf");
}

TEST_F(CliRunnerPlumbing, FeedsLargeInputWhileReadingLargeOutput) {
  // More than a pipe holds in both directions at once.
  std::string input;
  for (int i = 0; input.size() < (1 << 20); ++i) input += "line " + std::to_string(i) + "\n";
  CliRunner cli;
  auto result = cli.Run({"-c", "cat; cat >&2 </dev/null"}, input);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->out, input);
  EXPECT_EQ(result->status, 0);

  // A child that reads nothing does not take the test down with SIGPIPE.
  auto ignored = cli.Run({"-c", "exit 0"}, input);
  ASSERT_TRUE(ignored.has_value());
  EXPECT_EQ(ignored->status, 0);
}

TEST_F(CliRunnerPlumbing, KillsARunThatOutlastsItsTimeout) {
  CliRunner cli;
  cli.set_timeout(std::chrono::milliseconds(200));
  auto result = cli.Run({"-c", "exec sleep 30"});
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->timed_out);
  EXPECT_EQ(result->status, 128 + 9);
}

}  // namespace
}  // namespace corvane::tests::fakenode
