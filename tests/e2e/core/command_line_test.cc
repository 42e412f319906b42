// The command line of the real binary: where flags may go, how a word that
// no command takes is reported, and the width of every command's help.
#include <algorithm>
#include <chrono>
#include <optional>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/v0/accounts.pb.h"
#include "tests/fakenode/fake_node.h"
#include "tests/fakenode/run_cli.h"

namespace corvane::tests::fakenode {
namespace {

using ::testing::HasSubstr;

CliResult MustRun(const CliRunner& cli, const std::vector<std::string>& args) {
  auto r = cli.Run(args);
  EXPECT_TRUE(r) << r.error().Message();
  return r.value_or(CliResult{});
}

TEST(CommandLineTest, GlobalFlagsAfterTheCommandWords) {
  auto node = FakeNode::Start();
  ASSERT_TRUE(node) << node.error().Message();
  CliRunner cli;
  cli.SetEnv("SSL_CERT_FILE", (*node)->cert_file().string());
  ::admin::Account account;
  account.set_id(1);
  (*node)->Push("/admin.NodeManager/GetAccount", Reply::Of(account));
  std::string url = "https://127.0.0.1:" + std::to_string((*node)->grpc_port()) + "/api";

  auto before = std::chrono::system_clock::now();
  CliResult r = MustRun(cli, {"account", "get", "1", "--url", url, "--token", "t", "--skip-version-check",
                              "--timeout", "10m", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"id\": 1\n}\n");
  auto calls = (*node)->Calls("/admin.NodeManager/GetAccount");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Header("authorization"), "Bearer t");
  // The call's deadline is the 10m given last, not the default 5s: set when
  // the call began, after `before`, before now; rounded up a little.
  ASSERT_TRUE(calls[0].deadline);
  EXPECT_GE(*calls[0].deadline - before, std::chrono::minutes(10) - std::chrono::seconds(1));
  EXPECT_LE(*calls[0].deadline - std::chrono::system_clock::now(), std::chrono::minutes(10) + std::chrono::seconds(5));

  CliResult version = MustRun(cli, {"version", "-v", "--context", "other", "--skip-version-check"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "v57.15.0\n");
}

// Words no command takes are named, and values the parser refuses are
// quoted; what the command line gave is escaped as the node's texts are.
TEST(CommandLineTest, WordsNoCommandTakesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A terminal title sequence.
  const std::string title = "\x1b]0;x\a";
  for (const Case& c : std::vector<Case>{
           {{"acount", "list"}, "corvane-cli: error: The following arguments were not expected: acount list\n"},
           {{"version", "a", "b"}, "corvane-cli: error: The following arguments were not expected: a b\n"},
           {{"account", "get", "1", "--verbos"},
            "corvane-cli: error: The following argument was not expected: --verbos\n"},
           {{"acount" + title, "list"},
            "corvane-cli: error: The following arguments were not expected: acount\\x1b]0;x\\a list\n"},
           {{"account", "get", "1", "--verbos" + title},
            "corvane-cli: error: The following argument was not expected: --verbos\\x1b]0;x\\a\n"},
           {{"account", "get", "7" + title},
            "corvane-cli: error: <id>: expected a valid int32 but got \"7\\x1b]0;x\\a\"\n"},
           {{"alpha", "edge-resolve-insight", "list", "--view", "ROWS" + title},
            "corvane-cli: error: --view must be one of \"FULL\",\"ROWS\",\"STATISTICS\" but got "
            "\"ROWS\\x1b]0;x\\a\"\n"},
           {{"version", "--skip-version-check=" + title},
            "corvane-cli: error: --skip-version-check: bool value must be true, 1, yes, false, 0 or no but got "
            "\"\\x1b]0;x\\a\"\n"},
           {{"dimension-table", "attach-asset", "nodes/n/dimensionTables/d", "--file", "d" + title + ".csv"},
            "corvane-cli: error: --file: open d\\x1b]0;x\\a.csv: no such file or directory\n"},
           // A duration whose terms add up past the range, though each is
           // refused alone, is refused as they are, also where the sum would
           // wrap to zero or to a second.
           {{"account", "get", "1", "--timeout", "9223372036854775808ns9223372036854775808ns"},
            "corvane-cli: error: --timeout: time: invalid duration \"9223372036854775808ns9223372036854775808ns\"\n"},
           {{"account", "get", "1", "--timeout", "9223372036854775808ns9223372036854775808ns1s"},
            "corvane-cli: error: --timeout: time: invalid duration "
            "\"9223372036854775808ns9223372036854775808ns1s\"\n"},
           {{"account", "create", "ann", "ann@example.com", "viewer", "--ttl",
             "9223372036854775808ns9223372036854775808ns"},
            "corvane-cli: error: --ttl: time: invalid duration \"9223372036854775808ns9223372036854775808ns\"\n"},
           {{"account", "create", "ann", "ann@example.com", "viewer", "--ttl",
             "-9223372036854775808ns9223372036854775808ns"},
            "corvane-cli: error: --ttl: time: invalid duration \"-9223372036854775808ns9223372036854775808ns\"\n"},
           // An empty value after "=" is a value: the flag is named.
           {{"alpha", "audience", "sales-agent-integrations", "update", "nodes/n/audiences/a/salesAgentIntegrations/p",
             "--cpm-price", "1", "--enabled="},
            "corvane-cli: error: --enabled: bool value must be true, 1, yes, false, 0 or no but got \"\"\n"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CliRunner cli;
    CliResult r = MustRun(cli, c.args);
    EXPECT_EQ(r.status, 80);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(cli.config_file()));
  }
}

// The names of the subcommands a help text lists.
std::vector<std::string> Subcommands(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  bool listing = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Subcommands:") {
      listing = true;
      continue;
    }
    if (!listing) continue;
    if (line.empty()) break;
    if (line.starts_with("  ") && line.size() > 2 && line[2] != ' ') {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return names;
}

// Help lists a group's commands in the order the group declares them,
// hidden ones left out, however the group's declaration was put off.
TEST(CommandLineTest, HelpListsCommandsInDeclaredOrder) {
  struct Case {
    std::vector<std::string> path;
    std::vector<std::string> commands;
  };
  for (const Case& c : std::vector<Case>{
           {{},
            {"audience", "source", "export-configuration", "profile", "privacy", "partner", "cleanroom", "match",
             "destination", "notification", "insights", "label", "settings", "version", "trait-schema", "login",
             "activate-service-account", "account", "event-schema", "dimension-table"}},
           {{"audience"}, {"create", "update", "get", "insights", "list", "export", "archive"}},
           {{"partner"},
            {"init-token", "resend-init-token", "get-init-token", "connect", "cancel", "approve", "reject",
             "disconnect", "list", "get", "update", "delete", "privacy-transactions",
             "privacy-transactions-daily-summary", "request-enable-trait-transfer", "get-metadata",
             "get-partnership-connector"}},
           {{"alpha", "source"},
            {"get", "list", "list-insights", "list-trait-insights", "create", "update", "batch-update",
             "abort-ingestions"}},
           {{"alpha", "cleanroom"},
            {"get", "list", "create", "update", "participate", "close", "archive", "reject-invite",
             "share-cleanroom-result"}},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    CliRunner cli;
    std::vector<std::string> args = c.path;
    args.push_back("--help");
    CliResult r = MustRun(cli, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Subcommands(r.out), c.commands);
  }
}

// The lines of a help's description and further help that begin with a tab
// or a blank: laid out by hand, they are printed as they stand. The further
// help follows the empty line that ends the last section of entries.
std::vector<std::string> PreformattedLines(const std::string& help) {
  std::vector<std::string> lines;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> preformatted;
  auto keep = [&](const std::string& line) {
    if (!line.empty() && (line[0] == '\t' || line[0] == ' ')) preformatted.push_back(line);
  };
  size_t i = 0;
  for (; i < lines.size() && !lines[i].starts_with("Usage: "); ++i) keep(lines[i]);
  const std::set<std::string> sections = {"Positionals:", "Options:", "Subcommands:"};
  for (; i < lines.size(); ++i) {
    if (lines[i].empty() && (i + 1 == lines.size() || !sections.contains(lines[i + 1]))) break;
  }
  for (++i; i < lines.size(); ++i) keep(lines[i]);
  return preformatted;
}

// Columns taken by a line: one per character.
size_t Columns(const std::string& line) {
  size_t columns = 0;
  for (char ch : line) columns += (ch & 0xC0) != 0x80;
  return columns;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Every command's help at 80 and at 60 columns: no line is wider than the
// width but those that cannot be broken (a preformatted line, a word longer
// than a line under the entries' names), and a word is never split: the help
// holds the same words at both widths, and the same preformatted lines.
TEST(CommandLineTest, NoHelpLineOfAnyCommandIsTooWide) {
  CliRunner wide;
  wide.UnsetEnv("COLUMNS");
  CliRunner narrow;
  narrow.SetEnv("COLUMNS", "60");
  // The visible tree, and the hidden groups and leaves.
  std::vector<std::vector<std::string>> pending = {{},
                                                   {"alpha"},
                                                   {"role"},
                                                   {"permission"},
                                                   {"alpha", "sdk-build"},
                                                   {"destination", "start-oauth"},
                                                   {"destination", "finish-oauth"},
                                                   {"destination", "create", "gam360"},
                                                   {"destination", "update", "gam360"},
                                                   {"partner", "create-partnership-connector"},
                                                   {"cleanroom", "share-cleanroom-result"}};
  std::set<std::vector<std::string>> seen;
  while (!pending.empty()) {
    std::vector<std::string> path = pending.back();
    pending.pop_back();
    if (!seen.insert(path).second) continue;
    SCOPED_TRACE(testing::PrintToString(path));
    std::vector<std::string> args = path;
    args.push_back("--help");
    std::string helps[2];
    for (int i = 0; i < 2; ++i) {
      const size_t width = i == 0 ? 80 : 60;
      CliResult r = MustRun(i == 0 ? wide : narrow, args);
      ASSERT_EQ(r.status, 0) << r.err;
      helps[i] = r.out;
      const std::vector<std::string> preformatted = PreformattedLines(r.out);
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        if (Columns(line) <= width) continue;
        // Entries start at column 2: a word that fits a line from there
        // never passes the width, wherever the description column is.
        const size_t lead = line.find_first_not_of(' ');
        const std::string text = lead == std::string::npos ? "" : line.substr(lead);
        const bool long_word = text.find(' ') == std::string::npos && Columns(text) > width - 2;
        const bool laid_out = std::find(preformatted.begin(), preformatted.end(), line) != preformatted.end();
        EXPECT_TRUE(long_word || laid_out) << "width " << width << ": " << line;
      }
    }
    EXPECT_EQ(Words(helps[0]), Words(helps[1]));
    EXPECT_EQ(PreformattedLines(helps[0]), PreformattedLines(helps[1]));
    for (const std::string& sub : Subcommands(helps[0])) {
      std::vector<std::string> child = path;
      child.push_back(sub);
      pending.push_back(child);
    }
  }
  EXPECT_GT(seen.size(), 40u);
  EXPECT_TRUE(seen.contains({"alpha", "config", "set-context"}));
  EXPECT_TRUE(seen.contains({"account", "service-keys", "create"}));
  EXPECT_TRUE(seen.contains({"alpha", "connector", "create", "snowflake", "oauth"}));
}

}  // namespace
}  // namespace corvane::tests::fakenode
