// End-to-end tests of `alpha source`: queries, create and update of the edge
// sources, the batch update and the abort of ingestions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::FakeNode;
using fakenode::Reply;

constexpr char kThirtyDays[] = "{ seconds: 2592000 }";

// The node hands out an upload address on its own plain HTTP side.
Script UploadClaimed() {
  return OnNode([](FakeNode& node) {
    node.Push(V0("ClaimUploadUrl"),
              Reply::Of(*FromText("admin.ClaimUploadUrlResponse",
                                  "temporary_url { url: \"" + node.http_url() + "/upload/t1\" } token: \"tok1\"")));
  });
}

TEST(AlphaSourceE2ETest, Queries) {
  RunGroupCases({
      {.name = "get",
       .args = {"alpha", "source", "get", "nodes/n/sources/s"},
       .script = {Returns(V1("GetSource"), R"(name: "nodes/n/sources/s" kind: SITE)")},
       .sent = {{V1("GetSource"), R"(name: "nodes/n/sources/s")"}},
       .out = "{\n  \"name\": \"nodes/n/sources/s\",\n  \"kind\": \"SITE\"\n}\n"},
      {.name = "list copies every flag",
       .args = {"alpha", "source", "list", "--page-size", "3", "--page-token", "p", "--skip", "1", "--order-by",
                "display_name", "--filter", "kind=SITE", "--show-deleted"},
       .sent = {{V1("ListSources"), R"(page_size: 3 page_token: "p" skip: 1 order_by: "display_name"
                                       filter: "kind=SITE" show_deleted: true)"}},
       .out = "{}\n"},
      {.name = "the latest insights take no query",
       .args = {"alpha", "source", "list-insights", "nodes/n/sources/s", "--start-time", "2024-01-01T00:00:00Z",
                "--filter", "x"},
       .sent = {{V1("ListSourceInsights"), R"(parent: "nodes/n/sources/s" view: LATEST)"}},
       .out = "{}\n"},
      {.name = "daily insights without times send the zero time",
       .args = {"alpha", "source", "list-insights", "nodes/n/sources/s", "--view", "DAILY", "--timezone-offset",
                "60"},
       .sent = {{V1("ListSourceInsights"),
                 R"(parent: "nodes/n/sources/s" view: DAILY
                    query { start_time { seconds: -62135596800 } end_time { seconds: -62135596800 }
                            page_size: 100 })"}},
       .out = "{}\n"},
      {.name = "hourly insights with every query flag",
       .args = {"alpha", "source", "list-insights", "nodes/n/sources/s", "--view", "HOURLY", "--timezone-offset",
                "-120", "--start-time", "2024-05-01T10:00:00+02:00", "--end-time", "2024-05-02T00:00:00.5Z",
                "--group-by", "day,trait", "--aggregates", "count", "--filter", "f", "--order-by", "o",
                "--page-size", "10", "--skip", "4", "--page-token", "pt"},
       .sent = {{V1("ListSourceInsights"),
                 R"(parent: "nodes/n/sources/s" view: HOURLY timezone_offset: -120
                    query { start_time { seconds: 1714550400 } end_time { seconds: 1714608000 nanos: 500000000 }
                            group_by: ["day", "trait"] aggregates: "count" filter: "f" order_by: "o"
                            page_size: 10 skip: 4 page_token: "pt" })"}},
       .out = "{}\n"},
      {.name = "an unknown view is refused",
       .args = {"alpha", "source", "list-insights", "nodes/n/sources/s", "--view", "WEEKLY"},
       .status = 80,
       .err = "corvane-cli: error: --view must be one of \"DAILY\",\"LATEST\",\"HOURLY\" but got \"WEEKLY\"\n"},
      {.name = "trait insights",
       .args = {"alpha", "source", "list-trait-insights", "nodes/n/sources/s", "--filter", "trait_key=age",
                "--order-by", "trait_key_count desc"},
       .sent = {{V1("ListSourceTraitInsights"),
                 R"(parent: "nodes/n/sources/s" filter: "trait_key=age" order_by: "trait_key_count desc")"}},
       .out = "{}\n"},
  });
}

TEST(AlphaSourceE2ETest, Create) {
  RunGroupCases({
      {.name = "site with the defaults: thirty days each",
       .args = {"alpha", "source", "create", "site", "Web", "web"},
       .script = {Returns(V1("CreateSource"), R"(name: "nodes/n/sources/web")")},
       .sent = {{V1("CreateSource"),
                 std::string(R"(source { display_name: "Web" kind: SITE site { slug: "web" identity_expiry )") +
                     kThirtyDays + " } expiry " + kThirtyDays + " }"}},
       .out = "{\n  \"name\": \"nodes/n/sources/web\"\n}\n"},
      {.name = "site with every flag; an empty origin list sends none",
       .args = {"alpha", "source", "create", "site", "Web", "web", "--source-id", "w1", "--description", "",
                "--labels", "a,b,", "--annotations", R"({"k": "v"})", "--rejection-threshold", "0.5", "--expiry",
                "1h30m", "--identity-expiry", "24h", "--allowed-http-origins", "", "--integration",
                "nodes/n/integrations/i"},
       .sent = {{V1("CreateSource"),
                 R"(source_id: "w1"
                    source { display_name: "Web" kind: SITE labels: ["a", "b", ""] annotations { key: "k" value: "v" }
                             rejection_threshold: 0.5 expiry { seconds: 5400 }
                             site { slug: "web" identity_expiry { seconds: 86400 }
                                    integration: "nodes/n/integrations/i" } })"}},
       .out = "{}\n"},
      {.name = "site origins split at every comma",
       .args = {"alpha", "source", "create", "site", "Web", "web", "--allowed-http-origins",
                "https://a.example, https://*.b.example"},
       .sent = {{V1("CreateSource"),
                 std::string(R"(source { display_name: "Web" kind: SITE
                                         site { slug: "web" identity_expiry )") +
                     kThirtyDays + R"( allowed_http_origins: ["https://a.example", " https://*.b.example"] }
                             expiry )" + kThirtyDays + " }"}},
       .out = "{}\n"},
      {.name = "days are no unit",
       .args = {"alpha", "source", "create", "site", "Web", "web", "--identity-expiry", "30d"},
       .status = 1,
       .err = "corvane-cli: error: failed to parse identity expiry duration: time: unknown unit \"d\" in duration "
              "\"30d\"\n"},
      {.name = "annotations that do not decode send nothing",
       .args = {"alpha", "source", "create", "site", "Web", "web", "--annotations", "[1]"},
       .status = 1,
       .err = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.err, ::testing::StartsWith("corvane-cli: error: json.Unmarshal"));
           }},
      {.name = "application for iOS",
       .args = {"alpha", "source", "create", "application", "App", "ios", "app", "--integration", ""},
       .sent = {{V1("CreateSource"),
                 std::string(R"(source { display_name: "App" kind: IOS
                                         application { slug: "app" identity_expiry )") +
                     kThirtyDays + " } expiry " + kThirtyDays + " }"}},
       .out = "{}\n"},
      {.name = "application kinds are lower case",
       .args = {"alpha", "source", "create", "application", "App", "IOS", "app"},
       .status = 80,
       .err = "corvane-cli: error: <kind> must be one of \"ios\",\"android\" but got \"IOS\"\n"},
      {.name = "real-time API",
       .args = {"alpha", "source", "create", "realtime-api", "RT", "rt", "--identity-expiry", "1h",
                "--integration", "nodes/n/integrations/i"},
       .sent = {{V1("CreateSource"),
                 std::string(R"(source { display_name: "RT" kind: REALTIME_API
                                         realtime_api { slug: "rt" identity_expiry { seconds: 3600 }
                                                        integration: "nodes/n/integrations/i" }
                                         expiry )") + kThirtyDays + " }"}},
       .out = "{}\n"},
  });
}

constexpr char kStoredSite[] =
    R"(sources { name: "nodes/n/sources/s" display_name: "O'Brien \\ Co" kind: SITE labels: ["old"]
                 annotations { key: "a" value: "1" } expiry { seconds: 60 }
                 site { slug: "s" identity_expiry { seconds: 60 } allowed_http_origins: "https://x.example"
                        integration: "nodes/n/integrations/i" } })";

TEST(AlphaSourceE2ETest, Update) {
  RunGroupCases({
      {.name = "site: the name is quoted for the filter; the data expiry is always written",
       .args = {"alpha", "source", "update", "site", "--name", R"(O'Brien \ Co)", "--allowed-http-origins", "",
                "--labels", "l1,l2", "--annotations", "", "--allow-missing"},
       .script = {Returns(V1("ListSources"), kStoredSite)},
       .sent = {{V1("ListSources"), R"(filter: "name='O\\'Brien \\\\ Co' AND kind=SITE")"},
                {V1("UpdateSource"),
                 std::string(R"(source { name: "nodes/n/sources/s" display_name: "O'Brien \\ Co" kind: SITE
                                         labels: ["l1", "l2"] expiry )") +
                     kThirtyDays + R"( site { slug: "s" identity_expiry { seconds: 60 } allowed_http_origins: ""
                                           integration: "nodes/n/integrations/i" } }
                    allow_missing: true)"}},
       .out = "{}\n"},
      {.name = "site: presence flags given empty take effect",
       .args = {"alpha", "source", "update", "site", "--name", "n", "--display-name", "", "--description", "d",
                "--clear-labels", "--rejection-threshold", "0.2", "--expiry", "2h", "--identity-expiry", "3h",
                "--integration", ""},
       .script = {Returns(V1("ListSources"), kStoredSite)},
       .sent = {{V1("ListSources"), R"(filter: "name='n' AND kind=SITE")"},
                {V1("UpdateSource"),
                 R"(source { name: "nodes/n/sources/s" kind: SITE description: "d" rejection_threshold: 0.2
                             annotations { key: "a" value: "1" } expiry { seconds: 7200 }
                             site { slug: "s" identity_expiry { seconds: 10800 }
                                    allowed_http_origins: "https://x.example" } })"}},
       .out = "{}\n"},
      {.name = "site: annotations that do not decode fail after the search; nothing is updated",
       .args = {"alpha", "source", "update", "site", "--name", "n", "--annotations", "[1]"},
       .script = {Returns(V1("ListSources"), kStoredSite)},
       .sent = {{V1("ListSources"), R"(filter: "name='n' AND kind=SITE")"}},
       .status = 1,
       .err = "corvane-cli: error: json.Unmarshal: json: cannot unmarshal array into an object of strings\n"},
      {.name = "site: no source of that name changes nothing",
       .args = {"alpha", "source", "update", "site", "--name", "none"},
       .sent = {{V1("ListSources"), R"(filter: "name='none' AND kind=SITE")"}},
       .status = 1,
       .err = "corvane-cli: error: site source not found for given name: none\n"},
      {.name = "application",
       .args = {"alpha", "source", "update", "application", "--name", "app", "--identity-expiry", "1h",
                "--annotations", R"({"b": "2"})"},
       .script = {Returns(V1("ListSources"),
                          R"(sources { name: "nodes/n/sources/a" kind: ANDROID annotations { key: "a" value: "1" }
                                       application { slug: "a" } })")},
       .sent = {{V1("ListSources"), R"x(filter: "name='app' AND (kind=ANDROID OR kind=IOS)")x"},
                {V1("UpdateSource"),
                 std::string(R"(source { name: "nodes/n/sources/a" kind: ANDROID annotations { key: "b" value: "2" }
                                         expiry )") +
                     kThirtyDays + " application { slug: \"a\" identity_expiry { seconds: 3600 } } }"}},
       .out = "{}\n"},
      {.name = "application: not found",
       .args = {"alpha", "source", "update", "application", "--name", "x"},
       .sent = {{V1("ListSources"), std::nullopt}},
       .status = 1,
       .err = "corvane-cli: error: application source (iOS or Android) not found for given name: x\n"},
      {.name = "both label flags are refused before any call",
       .args = {"alpha", "source", "update", "site", "--name", "n", "--clear-labels", "--labels", "a"},
       .status = 80,
       .err = "corvane-cli: error: --clear-labels and --labels can't be used together\n"},
  });
}

TEST(AlphaSourceE2ETest, BatchUpdate) {
  RunGroupCases({
      {.name = "nothing given",
       .args = {"alpha", "source", "batch-update"},
       .status = 80,
       .err = "corvane-cli: error: either requests JSON or CSV file must be provided\n"},
      {.name = "an empty array",
       .args = {"alpha", "source", "batch-update", "[]"},
       .status = 1,
       .err = "corvane-cli: error: requests array cannot be empty\n"},
      {.name = "not an array",
       .args = {"alpha", "source", "batch-update", "{}"},
       .status = 1,
       .err = "corvane-cli: error: failed to parse requests JSON: requests: expected a JSON array, got object\n"},
      {.name = "an unknown member is refused",
       .args = {"alpha", "source", "batch-update", R"([{"source": {"colour": "red"}}])"},
       .status = 1,
       .err = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.err, ::testing::StartsWith("corvane-cli: error: failed to parse requests JSON: "));
           }},
      {.name = "both inputs",
       .args = {"alpha", "source", "batch-update", "[]", "--csv-file", "s.csv"},
       .status = 80,
       .err = "corvane-cli: error: cannot specify both requests JSON and CSV file\n",
       .files = {{"s.csv", "display_name,slug,allowed_http_origins\n"}}},
      {.name = "requests from JSON; the flags replace what the JSON set",
       .args = {"alpha", "source", "batch-update",
                R"([{"source": {"name": "nodes/n/sources/a", "displayName": "A"}}, {"source": {"name": "b"}}])",
                "--allow-missing", "--cursor", "100"},
       .script = {Returns(V1("BatchUpdateSources"), R"(sources { name: "nodes/n/sources/a" } next_cursor: 200)")},
       .sent = {{V1("BatchUpdateSources"),
                 R"(requests { source { name: "nodes/n/sources/a" display_name: "A" } }
                    requests { source { name: "b" } } allow_missing: true cursor: 100)"}},
       .out = "{\n  \"sources\": [\n    {\n      \"name\": \"nodes/n/sources/a\"\n    }\n  ],\n"
              "  \"next_cursor\": 200\n}\n"},
      {.name = "a CSV file travels as an uploaded file",
       .args = {"alpha", "source", "batch-update", "--csv-file", "s.csv"},
       .script = {UploadClaimed()},
       .sent = {{V0("ClaimUploadUrl"), R"(media_type: "text/plain")"},
                {V1("BatchUpdateSources"), R"(file_token { token: "tok1" })"}},
       .out = "{}\n",
       .files = {{"s.csv", "display_name,slug,allowed_http_origins\nW,w,\"https://a,https://b\"\n"}},
       .check =
           [](const GroupRun& run) {
             ASSERT_EQ(run.http.size(), 1u);
             EXPECT_EQ(run.http[0].body, "display_name,slug,allowed_http_origins\nW,w,\"https://a,https://b\"\n");
           }},
      {.name = "a refused upload",
       .args = {"alpha", "source", "batch-update", "--csv-file", "s.csv"},
       .script = {UploadClaimed(), OnNode([](FakeNode& node) { node.SetUploadReply(403, "expired"); })},
       .sent = {{V0("ClaimUploadUrl"), std::nullopt}},
       .status = 1,
       .err = "corvane-cli: error: failed to upload CSV file: pkgcli.Upload: didn't get a 200 response (403): "
              "expired\n",
       .files = {{"s.csv", "x\n"}}},
      {.name = "past its deadline the batch names --timeout",
       .args = {"alpha", "source", "batch-update", R"([{"source": {}}])"},
       .script = {Fails(V1("BatchUpdateSources"), grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "too slow"))},
       .sent = {{V1("BatchUpdateSources"), "requests { source {} }"}},
       .status = 1,
       .err = "corvane-cli: error: DeadlineExceeded: batch update timed out; retry with a higher --timeout: rpc "
              "error: code = DeadlineExceeded desc = too slow\n"},
      {.name = "other failures are returned unchanged",
       .args = {"alpha", "source", "batch-update", R"([{"source": {}}])"},
       .script = {Fails(V1("BatchUpdateSources"), grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "row 3"))},
       .sent = {{V1("BatchUpdateSources"), "requests { source {} }"}},
       .status = 1,
       .err = "corvane-cli: error: InvalidArgument: row 3\n"},
  });
}

TEST(AlphaSourceE2ETest, AbortIngestions) {
  RunGroupCases({
      {.name = "a refusal ends without a call",
       .args = {"alpha", "source", "abort-ingestions", "nodes/n/sources/s", "--all"},
       .out = "Abort the pending ingestions of nodes/n/sources/s? [y/N]: answer is not 'y' or 'yes', aborting\n",
       .input = "no\n"},
      {.name = "all of them, after a yes",
       .args = {"alpha", "source", "abort-ingestions", "nodes/n/sources/s", "--all"},
       .script = {Returns(V1("AbortSourceIngestions"), "aborted_count: 3")},
       .sent = {{V1("AbortSourceIngestions"), R"(name: "nodes/n/sources/s" abort_all: true)"}},
       .out = "Abort the pending ingestions of nodes/n/sources/s? [y/N]: {\n  \"aborted_count\": \"3\"\n}\n",
       .input = "y\n"},
      {.name = "named ones, without the question",
       .args = {"alpha", "source", "abort-ingestions", "nodes/n/sources/s", "-y", "--ingestion", "i/1,i/2",
                "--ingestion", "i/3"},
       .sent = {{V1("AbortSourceIngestions"),
                 R"(name: "nodes/n/sources/s" ingestions_list { ingestions: ["i/1", "i/2", "i/3"] })"}},
       .out = "{}\n"},
      {.name = "both criteria",
       .args = {"alpha", "source", "abort-ingestions", "nodes/n/sources/s", "-y", "--all", "--ingestion", "i/1"},
       .status = 80,
       .err = "corvane-cli: error: --all and --ingestion can't be used together\n"},
      {.name = "no criterion",
       .args = {"alpha", "source", "abort-ingestions", "nodes/n/sources/s", "-y"},
       .status = 80,
       .err = "corvane-cli: error: --all or --ingestion is required\n"},
  });
}

TEST(AlphaSourceE2ETest, Help) {
  RunGroupCases({
      HelpCase({"alpha", "source", "--help"},
               {"Source commands.", "Get a specified source.", "List all sources.",
                "List insights for a specified source.", "List trait insights for a specified source.",
                "Create a new source.", "Update a specified source.", "Update multiple sources in a batch.",
                "Abort the pending ingestions of a source, and stop its running ingestion."}),
      HelpCase({"alpha", "source", "create", "site", "--help"},
               {"Create a Site Source.", "Display name of the source.",
                "URL-friendly identifier for the site source.",
                "Optional source ID used only for AIP name. If not provided, one will be generated automatically.",
                "Comma separated list of label ids to attach to the Source.",
                "Duration after which ingested data expires (data TTL). Defaults to 720h (one month)",
                "Duration after which visitor identities expire (distinct from data expiry). Defaults to 720h (one "
                "month)",
                "Comma separated list of allowed HTTP origins (as URLs) from which visitor identities are expected to "
                "be sourced from.",
                "AIP resource name of the Integration carrying the source's edge settings (disabled resolvers, region "
                "timeouts, split test). Defaults to the node's default integration. ex: "
                "nodes/exampleCo/integrations/my-integration"}),
      HelpCase({"alpha", "source", "create", "realtime-api", "--help"},
               {"Create an Corvane Real Time API Source.",
                "URL-friendly identifier addressing this source on edge calls.",
                "Resource name of the Integration to attach. Defaults to the node's default integration."}),
      HelpCase({"alpha", "source", "update", "application", "--help"},
               {"Update an Application Source (iOS or Android).", "Name of the Source.",
                "Pass flag to remove all labels from the Source.",
                "Duration after which ingested data expires. Defaults to 720h (one month)",
                "If true, the source will be created if it does not exist.",
                "Duration after which visitor identities expire (distinct from data expiry). Keeps the stored value "
                "when you omit this flag.",
                "AIP resource name of the Integration carrying the source's edge settings (disabled resolvers, region "
                "timeouts, split test). ex: nodes/exampleCo/integrations/my-integration"}),
      HelpCase({"alpha", "source", "batch-update", "--help"},
               {"JSON array of update requests. Each request should contain a 'source' field with the source to "
                "update. Mutually exclusive with --csv-file.",
                "Every row creates a SITE source.",
                "Re-upload the same CSV (or re-send the same requests array) each call. Default: 0 (start at the "
                "beginning).",
                "If true, sources that don't exist will be created instead of returning an error."}),
      HelpCase({"alpha", "source", "abort-ingestions", "--help"},
               {"Fully qualified name of the source. ex: nodes/exampleCo/sources/my-source",
                "Abort every pending ingestion of the source.",
                "Fully qualified name of a pending ingestion to abort. Repeatable."}),
      HelpCase({"alpha", "source", "list-insights", "--help"},
               {"View type to control the returned response. Possible values are: [DAILY,LATEST,HOURLY]",
                "Timezone offset from UTC (in minutes) to control the returned response when view is HOURLY."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
