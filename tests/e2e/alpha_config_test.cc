// End-to-end tests of `alpha config`: the real binary with a private
// configuration home.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakenode/run_cli.h"

namespace corvane::tests::e2e {
namespace {

namespace fs = std::filesystem;
using fakenode::CliResult;
using fakenode::CliRunner;
using ::testing::HasSubstr;
using ::testing::Not;

class AlphaConfigTest : public ::testing::Test {
 protected:
  void WriteConfig(const std::string& text) {
    fs::create_directories(cli_.config_file().parent_path());
    std::ofstream(cli_.config_file()) << text;
  }

  std::string ReadConfig() const {
    std::ifstream in(cli_.config_file());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  CliResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "--skip-version-check");
    auto result = cli_.Run(args);
    if (!result) {
      ADD_FAILURE() << result.error().Message();
      return CliResult{};
    }
    return *result;
  }

  CliRunner cli_;
};

TEST_F(AlphaConfigTest, FirstRunListsTheEmptyDefaultContext) {
  CliResult r = Cli({"alpha", "config", "get-contexts"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "CURRENT   NAME      URL   STATUS\n"
            "*         default         \n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadConfig(), "{\n  \"contexts\": {\n    \"default\": {\n      \"url\": \"\"\n    }\n  }\n}");
}

TEST_F(AlphaConfigTest, GetContextsSortsRowsMarksTheSelectedOneAndShowsStatus) {
  WriteConfig(R"({
    "current-context": "plain",
    "contexts": {
      "svc": {"url": "https://svc.example.com/admin/api",
              "service": {"email": "bot@example.com", "keyID": "k1", "privateKeyDer": "", "token": ""}},
      "live": {"url": "https://live.example.com/admin/api",
               "session": {"accessToken": "a", "refreshToken": "r", "expiresAt": "2999-01-01T00:00:00Z",
                           "tokenEndpoint": "", "clientID": ""}},
      "Zed": {"url": "https://zed.example.com/admin/api"},
      "old": {"url": "https://old.example.com/admin/api",
              "session": {"accessToken": "a", "refreshToken": "", "expiresAt": "2001-01-01T00:00:00Z",
                          "tokenEndpoint": "", "clientID": ""}},
      "plain": {"url": ""}
    }
  })");
  CliResult r = Cli({"-c", "live", "alpha", "config", "get-contexts"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "CURRENT   NAME    URL                                  STATUS\n"
            "          Zed     https://zed.example.com/admin/api    \n"
            "*         live    https://live.example.com/admin/api   active\n"
            "          old     https://old.example.com/admin/api    expired\n"
            "          plain                                        \n"
            "          svc     https://svc.example.com/admin/api    active\n");

  // A selected name without a record marks no row and is not added.
  r = Cli({"-c", "ghost", "alpha", "config", "get-contexts"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("*")));
  EXPECT_THAT(ReadConfig(), Not(HasSubstr("ghost")));
  EXPECT_THAT(ReadConfig(), Not(HasSubstr("\"default\"")));
}

TEST_F(AlphaConfigTest, SetContextStoresTheCompletedURLAndNeedsForceToOverwrite) {
  CliResult r = Cli({"alpha", "config", "set-context", "prod", "prod.example.com"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Context \"prod\" set with URL https://prod.example.com/admin/api\n");
  EXPECT_THAT(ReadConfig(), HasSubstr("\"prod\": {\n      \"url\": \"https://prod.example.com/admin/api\"\n    }"));

  r = Cli({"alpha", "config", "set-context", "prod", "other.example.com"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "corvane-cli: error: context \"prod\" already exists; use --force to overwrite\n");
  EXPECT_THAT(ReadConfig(), HasSubstr("https://prod.example.com/admin/api"));

  // --force replaces the record and drops its credentials.
  WriteConfig(R"({"contexts": {"prod": {"url": "https://prod.example.com/admin/api",
      "session": {"accessToken": "a", "refreshToken": "r", "expiresAt": "2999-01-01T00:00:00Z",
                  "tokenEndpoint": "t", "clientID": "c"},
      "service": {"email": "e", "keyID": "k", "privateKeyDer": "p", "token": "x"}}}})");
  r = Cli({"alpha", "config", "set-context", "--force", "prod", "http://localhost:8080/custom/api"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Context \"prod\" set with URL http://localhost:8080/custom/api\n");
  std::string conf = ReadConfig();
  EXPECT_THAT(conf, HasSubstr("\"prod\": {\n      \"url\": \"http://localhost:8080/custom/api\"\n    }"));
  EXPECT_THAT(conf, Not(HasSubstr("session")));
  EXPECT_THAT(conf, Not(HasSubstr("service")));
}

TEST_F(AlphaConfigTest, SetContextRejectsAURLThatDoesNotParse) {
  CliResult r = Cli({"alpha", "config", "set-context", "prod", "a b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "corvane-cli: error: corvaneURL.UnmarshalBinary: url.Parse: parse \"https://a b\": invalid character "
            "\" \" in host name\n");
  EXPECT_THAT(ReadConfig(), Not(HasSubstr("prod")));
}

TEST_F(AlphaConfigTest, RenameMovesTheRecordAndTheFilesCurrentContext) {
  WriteConfig(R"({"current-context": "prod", "contexts": {"prod": {"url": "https://p/admin/api"}, "dev": {"url": ""}}})");
  CliResult r = Cli({"alpha", "config", "rename-context", "prod", "production"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Renamed context \"prod\" to \"production\"\n");
  EXPECT_EQ(ReadConfig(),
            "{\n"
            "  \"current-context\": \"production\",\n"
            "  \"contexts\": {\n"
            "    \"default\": {\n      \"url\": \"\"\n    },\n"
            "    \"dev\": {\n      \"url\": \"\"\n    },\n"
            "    \"production\": {\n      \"url\": \"https://p/admin/api\"\n    }\n"
            "  }\n"
            "}");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"production", "production"}, "context \"production\" already exists"},
           {{"dev", "production"}, "context \"production\" already exists"},
           {{"nope", "other"}, "context \"nope\" not found"},
       }) {
    std::string before = ReadConfig();
    std::vector<std::string> args = {"alpha", "config", "rename-context"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = Cli(args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, "corvane-cli: error: " + c.err + "\n");
    EXPECT_EQ(ReadConfig(), before) << c.err;
  }
}

TEST_F(AlphaConfigTest, DeleteRemovesTheRecordOrFailsWithoutChange) {
  WriteConfig(R"({"current-context": "old-yqw", "contexts": {"old-yqw": {"url": "https://o/admin/api"}}})");
  CliResult r = Cli({"alpha", "config", "delete-context", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvane-cli: error: context \"nope\" not found\n");
  EXPECT_THAT(ReadConfig(), HasSubstr("old-yqw"));

  r = Cli({"alpha", "config", "delete-context", "old-yqw"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Deleted context \"old-yqw\"\n");
  EXPECT_EQ(ReadConfig(), "{\n  \"contexts\": {\n    \"default\": {\n      \"url\": \"\"\n    }\n  }\n}");
}

TEST_F(AlphaConfigTest, LoginUsesTheSelectedContextsURL) {
  CliResult r = Cli({"alpha", "config", "login"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "corvane-cli: error: no URL given and context \"default\" has no URL, run 'corvane-cli login "
            "<yqw-hostname>' or 'corvane-cli alpha config set-context default <yqw-hostname>' first\n");
}

TEST_F(AlphaConfigTest, HelpOfTheHiddenGroup) {
  CliResult root = Cli({"--help"});
  EXPECT_EQ(root.status, 0);
  EXPECT_THAT(root.out, Not(HasSubstr("alpha")));

  CliResult r = Cli({"alpha", "config", "--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* text : {"CLI config and context management.", "get-contexts", "Describe all contexts.",
                           "Set/update a context entry.", "Delete a context.", "Rename a context.",
                           "Login to current context.", "\t# Add a new context\n\tcorvane-cli alpha config set-context prod ",
                           "\tcorvane-cli -c prod alpha config login\n",
                           "\texport CORVANE_CONTEXT=prod\n\tcorvane-cli alpha config login\n",
                           "\tcorvane-cli alpha config delete-context old-yqw\n"}) {
    EXPECT_THAT(r.out, HasSubstr(text));
  }
  // The prose is re-flowed to the width, its lines joined.
  std::string prose = r.out;
  std::replace(prose.begin(), prose.end(), '\n', ' ');
  EXPECT_THAT(prose, HasSubstr("  Manage CLI contexts. A context stores connection information (URL and "
                               "credentials) for a YQW.  Examples: "));
  r = Cli({"alpha", "config", "set-context", "--help"});
  EXPECT_THAT(r.out, HasSubstr("Context name."));
  EXPECT_THAT(r.out, HasSubstr("URL for the context."));
  EXPECT_THAT(r.out, HasSubstr("Overwrite existing context."));
}

}  // namespace
}  // namespace corvane::tests::e2e
