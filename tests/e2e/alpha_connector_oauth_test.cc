// End-to-end tests of the browser step that finishes a connector's OAuth
// authorisation: $BROWSER names a stub opener that records what it was
// given.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kOpening[] = "Opening the browser to finalize OAuth. Once done, you can get the updated connector.\n";

// A Snowflake OAuth connector whose metadata carries `url`.
std::string SnowflakeOAuthConnector(const std::string& url) {
  return R"(name: "nodes/n/connectors/sf" kind: SNOWFLAKE
            config { snowflake { authentication { kind: OAUTH
                                                  oauth_secret { client_id: "c"
                                                                 metadata { encoded_auth_url: ")" +
         url + R"(" } } } } })";
}

// The same as the connector of a TestConnector response.
std::string SnowflakeOAuth(const std::string& url) { return "connector { " + SnowflakeOAuthConnector(url) + " }"; }

constexpr char kSnowflakeWithoutMetadata[] =
    "{\n  \"name\": \"nodes/n/connectors/sf\",\n  \"kind\": \"SNOWFLAKE\",\n  \"config\": {\n"
    "    \"snowflake\": {\n      \"authentication\": {\n        \"kind\": \"OAUTH\",\n"
    "        \"oauth_secret\": {\n          \"client_id\": \"c\"\n        }\n      }\n    }\n  }\n}\n";

class AlphaConnectorOAuthE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("corvane-connector-oauth-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::path opener = dir_ / "opener";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << (dir_ / "opened").string() << "\"\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    setenv("BROWSER", opener.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BROWSER");
    std::filesystem::remove_all(dir_);
  }

  // What the opener was given since the last call, one address a line.
  std::string TakeOpened() {
    std::ifstream in(dir_ / "opened");
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::filesystem::remove(dir_ / "opened");
    return text.str();
  }

  std::filesystem::path dir_;
};

TEST_F(AlphaConnectorOAuthE2ETest, TestOpensASnowflakeAuthorisation) {
  const std::string url = "https://acc.snowflake.example/oauth/authorize?client_id=c&state=a%20b";
  RunGroupCases({
      {.name = "the address opens, the metadata goes, the line precedes the connector",
       .args = {"-vv", "alpha", "connector", "test", "nodes/n/connectors/sf"},
       .script = {Returns(V1("TestConnector"), SnowflakeOAuth(url))},
       .sent = {{V1("TestConnector"), R"(name: "nodes/n/connectors/sf")"}},
       .out = std::string(kOpening) + kSnowflakeWithoutMetadata,
       .err = std::nullopt,
       .check =
           [&](const GroupRun& run) {
             EXPECT_THAT(run.result.err, HasSubstr("DBG Open the following in a browser: " + url));
           }},
  });
  EXPECT_EQ(TakeOpened(), url + "\n");
}

TEST_F(AlphaConnectorOAuthE2ETest, TheLoggedAddressShowsTheNodesControlCharactersEscaped) {
  RunGroupCases({
      {.name = "an escape sequence in the address",
       .args = {"-vv", "alpha", "connector", "test", "nodes/n/connectors/sf"},
       .script = {Returns(V1("TestConnector"), SnowflakeOAuth(R"(https://sf.example/\x1b]0;owned\x07\x1b[2J)"))},
       .sent = {{V1("TestConnector"), std::nullopt}},
       .out = std::nullopt,
       .err = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.err,
                         HasSubstr(R"(DBG Open the following in a browser: https://sf.example/\x1b]0;owned\a\x1b[2J)"));
             EXPECT_THAT(run.result.err, Not(HasSubstr("\x1b")));
           }},
  });
  EXPECT_EQ(TakeOpened(), "https://sf.example/\x1b]0;owned\x07\x1b[2J\n");
}

TEST_F(AlphaConnectorOAuthE2ETest, OtherKindsAndEmptyAddressesOpenNothing) {
  RunGroupCases({
      {.name = "test never finishes a Meta Ads authorisation",
       .args = {"-vv", "alpha", "connector", "test", "nodes/n/connectors/m"},
       .script = {Returns(V1("TestConnector"),
                          R"(connector { kind: META_ADS
                                         config { meta_ads { metadata { encoded_auth_url: "https://m.example" } } } })")},
       .sent = {{V1("TestConnector"), R"(name: "nodes/n/connectors/m")"}},
       .out = "{\n  \"kind\": \"META_ADS\",\n  \"config\": {\n    \"meta_ads\": {\n      \"metadata\": {\n"
              "        \"encoded_auth_url\": \"https://m.example\"\n      }\n    }\n  }\n}\n",
       .err = std::nullopt,
       .check = [](const GroupRun& run) { EXPECT_THAT(run.result.err, Not(HasSubstr("Open the following"))); }},
      {.name = "an empty address: no line, nothing logged",
       .args = {"-vv", "alpha", "connector", "test", "nodes/n/connectors/sf"},
       .script = {Returns(V1("TestConnector"), SnowflakeOAuth(""))},
       .sent = {{V1("TestConnector"), std::nullopt}},
       .out = "{\n  \"name\": \"nodes/n/connectors/sf\",\n  \"kind\": \"SNOWFLAKE\",\n  \"config\": {\n"
              "    \"snowflake\": {\n      \"authentication\": {\n        \"kind\": \"OAUTH\",\n"
              "        \"oauth_secret\": {\n          \"client_id\": \"c\",\n          \"metadata\": {}\n"
              "        }\n      }\n    }\n  }\n}\n",
       .err = std::nullopt,
       .check = [](const GroupRun& run) { EXPECT_THAT(run.result.err, Not(HasSubstr("Open the following"))); }},
  });
  EXPECT_EQ(TakeOpened(), "");
}

TEST_F(AlphaConnectorOAuthE2ETest, CreateAndUpdateOfTheOAuthKinds) {
  RunGroupCases({
      {.name = "create meta-ads",
       .args = {"alpha", "connector", "create", "meta-ads", "M"},
       .script = {Returns(V1("CreateConnector"),
                          R"(kind: META_ADS config { meta_ads { metadata { encoded_auth_url: "https://m.example/1" } } })")},
       .sent = {{V1("CreateConnector"), std::nullopt}},
       .out = std::string(kOpening) + "{\n  \"kind\": \"META_ADS\",\n  \"config\": {\n    \"meta_ads\": {}\n  }\n}\n"},
      {.name = "update tiktok",
       .args = {"alpha", "connector", "update", "tiktok", "nodes/n/connectors/t"},
       .script = {Returns(V1("GetConnector"), R"(kind: TIKTOK config { tiktok {} })"),
                  Returns(V1("UpdateConnector"),
                          R"(kind: TIKTOK config { tiktok { metadata { encoded_auth_url: "http://t.example/2" } } })")},
       .sent = {{V1("GetConnector"), std::nullopt}, {V1("UpdateConnector"), std::nullopt}},
       .out = std::string(kOpening) + "{\n  \"kind\": \"TIKTOK\",\n  \"config\": {\n    \"tiktok\": {}\n  }\n}\n"},
      {.name = "create google-oauth",
       .args = {"alpha", "connector", "create", "google-oauth", "ads", "G"},
       .script = {Returns(V1("CreateConnector"),
                          R"(kind: GOOGLE_OAUTH
                             config { google_oauth { kind: ADS metadata { encoded_auth_url: "https://g.example/3" } } })")},
       .sent = {{V1("CreateConnector"), std::nullopt}},
       .out = std::string(kOpening) +
              "{\n  \"kind\": \"GOOGLE_OAUTH\",\n  \"config\": {\n    \"google_oauth\": {\n      \"kind\": \"ADS\"\n"
              "    }\n  }\n}\n"},
      {.name = "update snowflake oauth",
       .args = {"alpha", "connector", "update", "snowflake", "oauth", "nodes/n/connectors/sf", "--client-secret", "s2"},
       .script = {Returns(V1("GetConnector"), R"(name: "nodes/n/connectors/sf" kind: SNOWFLAKE
                                                 config { snowflake { authentication { kind: OAUTH } } })"),
                  Returns(V1("UpdateConnector"), SnowflakeOAuthConnector("https://sf.example/4"))},
       .sent = {{V1("GetConnector"), std::nullopt},
                {V1("UpdateConnector"),
                 R"(connector { name: "nodes/n/connectors/sf" kind: SNOWFLAKE
                                config { snowflake { authentication { kind: OAUTH
                                                                      oauth_secret { client_secret: "s2" } } } } })"}},
       .out = std::string(kOpening) + kSnowflakeWithoutMetadata},
  });
  EXPECT_EQ(TakeOpened(), "https://m.example/1\nhttp://t.example/2\nhttps://g.example/3\nhttps://sf.example/4\n");
}

TEST_F(AlphaConnectorOAuthE2ETest, AnAddressThatDoesNotOpenFailsTheCommand) {
  for (std::string url : {"file:///etc/passwd", "javascript:alert(1)"}) {
    RunGroupCases({
        {.name = "not a web address: " + url,
         .args = {"-v", "alpha", "connector", "test", "nodes/n/connectors/sf"},
         .script = {Returns(V1("TestConnector"), SnowflakeOAuth(url))},
         .sent = {{V1("TestConnector"), std::nullopt}},
         .status = 1,
         .err = std::nullopt,
         .check =
             [&](const GroupRun& run) {
               EXPECT_THAT(run.result.err, HasSubstr("INF Open the following in a browser: " + url));
               EXPECT_THAT(run.result.err,
                           HasSubstr("corvane-cli: error: open browser: not an http or https address: \"" + url + "\""));
             }},
    });
  }
  EXPECT_EQ(TakeOpened(), "");
  setenv("BROWSER", "false", 1);
  RunGroupCases({
      {.name = "no browser starts: the address is logged at info level",
       .args = {"-v", "alpha", "connector", "create", "tiktok", "T"},
       .script = {Returns(V1("CreateConnector"),
                          R"(kind: TIKTOK config { tiktok { metadata { encoded_auth_url: "https://t.example" } } })")},
       .sent = {{V1("CreateConnector"), std::nullopt}},
       .status = 1,
       .err = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.err, HasSubstr("INF Open the following in a browser: https://t.example"));
             EXPECT_THAT(run.result.err, HasSubstr("corvane-cli: error: open browser: exit status 1\n"));
           }},
      {.name = "without -v the address is not shown",
       .args = {"alpha", "connector", "create", "tiktok", "T"},
       .script = {Returns(V1("CreateConnector"),
                          R"(kind: TIKTOK config { tiktok { metadata { encoded_auth_url: "https://t.example" } } })")},
       .sent = {{V1("CreateConnector"), std::nullopt}},
       .status = 1,
       .err = "corvane-cli: error: open browser: exit status 1\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
