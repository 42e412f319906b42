// End-to-end tests of the ad-platform destinations authorised through OAuth,
// the authorisation start in the browser included.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/v0/destinations.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::CliRunner;
using fakenode::FakeNode;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSkip[] = "--skip-oauth-init";

TEST(DestinationOAuthE2ETest, CreateAndUpdate) {
  RunGroupCases({
      {.name = "create tiktok without the authorisation",
       .args = {"destination", "create", "tiktok", "T", kSkip},
       .script = {Returns(V0("CreateDestination"), "id: 4 kind: DESTINATION_KIND_TIKTOK tiktok {}")},
       .sent = {{V0("CreateDestination"), R"(destination { kind: DESTINATION_KIND_TIKTOK name: "T" tiktok {} })"}},
       .out = "{\n  \"id\": 4,\n  \"kind\": \"DESTINATION_KIND_TIKTOK\",\n  \"tiktok\": {}\n}\n"},
      {.name = "create dv360 sends email and phone by default",
       .args = {"destination", "create", "dv360", "D", kSkip, "--app-id", "app", "--export-weekdays", "monday",
                "--description", "d"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_DV360 name: "D" description: "d" dv360 { app_id: "app" }
                                  identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_PHONE_NUMBER]
                                  export_weekdays: [MONDAY] })"}},
       .out = "{}\n"},
      {.name = "create dv360, a bad weekday before the call",
       .args = {"destination", "create", "dv360", "D", "--export-weekdays", "someday"},
       .status = 1,
       .err = "corvane-cli: error: invalid day of the week: someday\n"},
      {.name = "create amazon-dsp sends the countries as typed",
       .args = {"destination", "create", "amazon-dsp", "A", kSkip, "--data-source-countries", "us,CA"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_AMAZON_DSP name: "A"
                                  amazon_dsp { dataSourceCountries: ["us", "CA"] } })"}},
       .out = "{}\n"},
      {.name = "create google-ads always carries the TTL and app",
       .args = {"destination", "create", "google-ads", "G", kSkip},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_GOOGLE_ADS name: "G" google_ads {} })"}},
       .out = "{}\n"},
      {.name = "update dv360 sets email and phone and clears the weekdays",
       .args = {"destination", "update", "dv360", "9", "--name", "x", "--advertiser-id", "123"},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 9 kind: DESTINATION_KIND_DV360 export_weekdays: [MONDAY]
                             identifiers_filter: [ID_KIND_APPLE_IDFA] dv360 { app_id: "a" })")},
       .sent = {{V0("GetDestination"), "id: 9"},
                {V0("UpdateDestination"),
                 R"(destination { id: 9 kind: DESTINATION_KIND_DV360 name: "x"
                                  identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_PHONE_NUMBER]
                                  dv360 { app_id: "a" advertiser_id: 123 } })"}},
       .out = "{}\n"},
      {.name = "update cm360 turns names into kinds, unknown ones into 0",
       .args = {"destination", "update", "cm360", "9", "--match-id", "cid3", "--hashed-email-id", "nope",
                "--advertiser-id", "77"},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 9 kind: DESTINATION_KIND_CM360
                             cm360 { enhanced_conversions_hashed_email: ID_KIND_CUSTOM_ID_1 })")},
       .sent = {{V0("GetDestination"), "id: 9"},
                {V0("UpdateDestination"),
                 R"(destination { id: 9 kind: DESTINATION_KIND_CM360
                                  cm360 { advertiser_id: 77 match_id: ID_KIND_CUSTOM_ID_3 } })"}},
       .out = "{}\n"},
      {.name = "update meta-ads attaches an empty ad account",
       .args = {"destination", "update", "meta-ads", "9"},
       .script = {Returns(V0("GetDestination"), R"(id: 9 kind: DESTINATION_KIND_META_ADS meta_ads { ttl_days: 3 })")},
       .sent = {{V0("GetDestination"), "id: 9"},
                {V0("UpdateDestination"),
                 R"(destination { id: 9 kind: DESTINATION_KIND_META_ADS meta_ads { ttl_days: 3 ad_account {} } })"}},
       .out = "{}\n"},
      {.name = "update amazon-dsp sets the advertiser",
       .args = {"destination", "update", "amazon-dsp", "9", "--advertiser-id", "adv"},
       .script = {Returns(V0("GetDestination"), R"(id: 9 kind: DESTINATION_KIND_AMAZON_DSP)")},
       .sent = {{V0("GetDestination"), "id: 9"},
                {V0("UpdateDestination"),
                 R"(destination { id: 9 kind: DESTINATION_KIND_AMAZON_DSP amazon_dsp { advertiser { id: "adv" } } })"}},
       .out = "{}\n"},
      {.name = "update google-ads prints the record before the TTL, then the result",
       .args = {"destination", "update", "google-ads", "9", "--export-ttl-days", "30", "--app-id", "new",
                "--customer-id", "c1"},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 9 kind: DESTINATION_KIND_GOOGLE_ADS google_ads { app_id: "old" ttl_days: 5 })"),
                  Returns(V0("UpdateDestination"), "id: 9 google_ads { ttl_days: 30 }")},
       .sent = {{V0("GetDestination"), "id: 9"},
                {V0("UpdateDestination"),
                 R"(destination { id: 9 kind: DESTINATION_KIND_GOOGLE_ADS
                                  google_ads { app_id: "new" ttl_days: 30 customer_id: "c1" } })"}},
       .out = "app_id: \"new\" ttl_days: 5\n"
              "{\n  \"id\": 9,\n  \"google_ads\": {\n    \"ttl_days\": 30\n  }\n}\n"},
      {.name = "update tiktok selects the advertiser",
       .args = {"destination", "update", "tiktok", "9", "--advertiser-id", "adv", "--description", "d"},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 9 kind: DESTINATION_KIND_TIKTOK name: "t" tiktok { advertiser_options: ["adv"] })")},
       .sent = {{V0("GetDestination"), "id: 9"},
                {V0("UpdateDestination"),
                 R"(destination { id: 9 kind: DESTINATION_KIND_TIKTOK name: "t" description: "d"
                                  tiktok { advertiser_id: "adv" advertiser_options: ["adv"] } })"}},
       .out = "{}\n"},
      {.name = "update tiktok on a Meta Ads destination writes nothing",
       .args = {"destination", "update", "tiktok", "9", "--name", "x"},
       .script = {Returns(V0("GetDestination"), R"(id: 9 kind: DESTINATION_KIND_META_ADS meta_ads {})")},
       .sent = {{V0("GetDestination"), "id: 9"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a TikTok destination\n"},
      {.name = "update google-ads on a DV360 destination writes nothing",
       .args = {"destination", "update", "google-ads", "9"},
       .script = {Returns(V0("GetDestination"), R"(id: 9 kind: DESTINATION_KIND_DV360 dv360 {})")},
       .sent = {{V0("GetDestination"), "id: 9"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a Google Ads destination\n"},
  });
}

// One run with $BROWSER set to `browser`, against a node whose consent
// address is `auth_url` and whose created destinations get id 5.
struct BrowserRun {
  GroupRun run;
  std::string opened;  // the address the browser was given, "" when none
};

BrowserRun RunWithBrowser(const std::string& browser, const std::string& auth_url,
                          const std::vector<std::string>& args) {
  auto node = FakeNode::Start();
  EXPECT_TRUE(node) << node.error().Message();
  if (!node) return {};
  (*node)->Push(V0("CreateDestination"), fakenode::Reply::Of(*FromText("admin.Destination", "id: 5")));
  (*node)->Push(V0("StartOAuthDestination"),
                fakenode::Reply::Of(*FromText("admin.StartOAuthDestinationResponse", "auth_url: \"" + auth_url + "\"")));
  CliRunner cli;
  // The opener records its one argument.
  std::filesystem::path opener = cli.home() / "opener";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (cli.home() / "opened").string() << "\"\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  cli.SetEnv("BROWSER", browser == "opener" ? opener.string() : browser);
  BrowserRun out{RunAgainst(**node, cli, args), ""};
  std::ifstream opened(cli.home() / "opened");
  std::stringstream text;
  text << opened.rdbuf();
  out.opened = text.str();
  return out;
}

TEST(DestinationOAuthE2ETest, CreateOpensTheConsentAddress) {
  BrowserRun r = RunWithBrowser("opener", "https://consent.example/x?a=1&b=2",
                                {"-vv", "destination", "create", "meta-ads", "M"});
  EXPECT_EQ(r.run.result.status, 0) << r.run.result.err;
  EXPECT_EQ(r.run.result.out, "{\n  \"id\": 5\n}\n");
  EXPECT_EQ(r.opened, "https://consent.example/x?a=1&b=2");
  EXPECT_THAT(r.run.result.err, HasSubstr("Open the following in a browser: https://consent.example/x?a=1&b=2"));
  ASSERT_EQ(r.run.calls.size(), 2u);
  EXPECT_EQ(r.run.calls[1].method, V0("StartOAuthDestination"));
  auto* start = r.run.calls[1].Request<::admin::StartOAuthDestinationRequest>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->id(), 5);
}

TEST(DestinationOAuthE2ETest, FailedBrowserLogsTheAddressAndFailsAfterTheCreate) {
  BrowserRun r = RunWithBrowser("false", "https://consent.example/cm", {"-v", "destination", "create", "cm360", "C"});
  EXPECT_EQ(r.run.result.status, 1);
  EXPECT_EQ(r.run.result.out, "{\n  \"id\": 5\n}\n");
  EXPECT_THAT(r.run.result.err, HasSubstr("INF Open the following in a browser: https://consent.example/cm"));
  EXPECT_THAT(r.run.result.err, EndsWith("corvane-cli: error: open browser: exit status 1\n"));
  EXPECT_EQ(r.run.calls.size(), 2u);
}

TEST(DestinationOAuthE2ETest, OnlyWebAddressesReachTheBrowser) {
  for (std::string url : {"file:///etc/passwd", "", "javascript:alert(1)"}) {
    SCOPED_TRACE(url);
    BrowserRun r = RunWithBrowser("opener", url, {"-v", "destination", "start-oauth", "tiktok", "5"});
    EXPECT_EQ(r.run.result.status, 1);
    EXPECT_EQ(r.opened, "");
    EXPECT_THAT(r.run.result.err,
                EndsWith("corvane-cli: error: open browser: not an http or https address: \"" + url + "\"\n"));
    EXPECT_THAT(r.run.result.err, HasSubstr("INF Open the following in a browser: " + url));
  }
}

TEST(DestinationOAuthE2ETest, StartOAuthAgainForAnExistingDestination) {
  for (std::string platform : {"tiktok", "dv360", "amazon-dsp", "meta-ads", "google-ads"}) {
    SCOPED_TRACE(platform);
    BrowserRun r = RunWithBrowser("opener", "HTTP://consent.example/" + platform,
                                  {"destination", "start-oauth", platform, "12"});
    EXPECT_EQ(r.run.result.status, 0) << r.run.result.err;
    EXPECT_EQ(r.run.result.out, "");
    EXPECT_EQ(r.run.result.err, "");
    EXPECT_EQ(r.opened, "HTTP://consent.example/" + platform);
    ASSERT_EQ(r.run.calls.size(), 1u);
    auto* start = r.run.calls[0].Request<::admin::StartOAuthDestinationRequest>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->id(), 12);
  }
  BrowserRun cm = RunWithBrowser("opener", "https://x", {"destination", "start-oauth", "cm360", "12"});
  EXPECT_EQ(cm.run.result.status, 80);
  EXPECT_TRUE(cm.run.calls.empty());
}

}  // namespace
}  // namespace corvane::tests::e2e
