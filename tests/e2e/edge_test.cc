// End-to-end tests of the edge groups under `alpha`: settings with their
// region time-outs, events enrichment, resolve insights and the resolvers
// configuration.
#include <ctime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/v1/node_manager_service.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using ::testing::HasSubstr;
namespace v1 = ::corvane::admin::v1alpha;

TEST(EdgeE2ETest, HelpTexts) {
  RunGroupCases({
      HelpCase({"alpha", "edge-settings"}, {"Edge settings commands.", "Get edge settings.", "Update edge settings."}),
      HelpCase({"alpha", "edge-settings", "update"},
           {"--endpoint-timeouts <region=endpoint:duration;...>",
            "Region timeout configurations (overrides entire array). Format: "
            "region=endpoint:duration;endpoint:duration (semicolon-separated). Use --endpoint-timeouts clear to "
            "clear all settings. Example: us-east1=profile:5s;targeting:10s or clear",
            "--resolver-timeouts <region=resolver:duration;...>",
            "Region resolver timeout configurations. Format: region=resolver:duration;resolver:duration "
            "(semicolon-separated). Use --resolver-timeouts clear to clear all settings. Example: "
            "us-east1=liveramp:2s;uid2:3s or clear",
            "Don't update the edge settings, only validate."}),
      HelpCase({"alpha", "edge-events-enrichment"},
           {"Edge Events Enrichment commands.", "Get Edge Events Enrichment config.",
            "Update Edge Events Enrichment config."}),
      HelpCase({"alpha", "edge-events-enrichment", "update"},
           {"--event <event_type>:<prop1>,<prop2>",
            "Selection entry. Format: event_type:prop1,prop2. Repeat once per event_type. The full --event set "
            "replaces the current selection. Dropping an event_type from --event leaves its EventSchema intact; "
            "removing a property from a still-selected event_type rewrites its EventSchema."}),
      HelpCase({"alpha", "edge-resolve-insight"}, {"Edge resolve insight commands.", "List edge resolve insights."}),
      HelpCase({"alpha", "edge-resolve-insight", "list"},
           {"Start time.", "End time.", "Order by expression.", "List of fields to group by.", "-d,--look-back-days",
            "Number of days to look back from today (exclusive of today, default: 30). Cannot be used with "
            "--start-time/--end-time.",
            "Maximum number of results to return.", "Number of results to skip.", "Page token.",
            "View type to control the returned response. Possible values are: [FULL, ROWS, STATISTICS]",
            "Filter on the matchers that returned the identifiers to generate the resolver tokens.",
            "Filter on the requests that returned an eid source resolver token.",
            "Filter on the origin source slugs that the request were made for.",
            "Filter on the origin sites that the request were made for.",
            "Filter on the Provider node IDs that resolved the request.",
            "Filter on the operation that the request were made for, separated by a comma. Possible values are: "
            "[targeting, profile, tokenize]",
            "Filter on the country of the request, using ISO 3166-1 alpha-2 codes (e.g., US, CA, DE).",
            "Filter on the browser of the request.",
            "Filter on the identifier type prefix on the requested ids (e.g., e, p, a, g).",
            "$ corvane-cli alpha edge-resolve-insight list\n"}),
      {.name = "hidden filters stay out of the help",
       .args = {"alpha", "edge-resolve-insight", "list", "--help"},
       .out = std::nullopt,
       .check =
           [](const GroupRun& run) {
             for (const char* flag : {"--ip-type", "--device", "--os"}) {
               EXPECT_THAT(run.result.out, ::testing::Not(HasSubstr(flag)));
             }
           }},
      HelpCase({"alpha", "edge-resolvers-config"},
           {"Edge resolvers config commands.", "Get the edge resolvers config.", "Update the edge resolvers config."}),
      HelpCase({"alpha", "edge-resolvers-config", "update"},
           {"Fully qualified name of edge resolvers config. ex: nodes/exampleCo/edgeResolversConfig.",
            "Enable Criteo EID resolver.", "Enable ID5 EID resolver.",
            "The AIP name of the identifier to be used for IDFV in ID5 requests.",
            "The AIP name of the identifier to be used for PUID in ID5 requests.", "Enable ID5 CTV EID resolver.",
            "Enable ID5 Web EID resolver.", "Enable Hadron EID resolver.", "Hadron partner ID.",
            "Enable Liveramp ATS EID resolver.", "Liveramp ATS Placement ID.",
            "The AIP name of the identifier to be used for custom ID in Liveramp ATS requests.",
            "The Account ID provided by Liveramp to link custom ID in Liveramp ATS requests.",
            "Enable Yahoo Connect ID resolver.", "Yahoo Connect ID RSA private key (PEM-encoded).",
            "Yahoo Connect ID JWT kid header. Optional; defaults to v0. Set when Yahoo provisions v1, v2, etc.",
            "Enable Epsilon PubLink ID resolver.", "Epsilon PubLink ID API key.", "Enable UID2 resolver.",
            "Limit number of first party profiles to be resolved per request.",
            "Limit number of third party profiles to be resolved per request.", "Enable Corvane resolver.",
            "Corvane targetable identifier types.",
            // A switch's two names, and its one help text.
            "--enable-hadron,--disable-hadron Enable Hadron EID resolver. --hadron-partner-id",
            "--[no-]enable-yahoo"}),
  });
}

constexpr char kSettings[] =
    R"(name: "nodes/n/edgeSettings" tcf_eu { scope: PUBLISHER vendor_id: 7 } parallelize_cluster_lookup: true )"
    R"(region_timeouts { region: "us-east1" endpoint_timeouts { endpoint: "resolve" timeout { seconds: 1 } } )"
    R"(resolver_timeouts { resolver: "uid2" timeout { seconds: 3 } } } )"
    R"(region_timeouts { region: "eu-west1" endpoint_timeouts { endpoint: "profile" timeout { seconds: 2 } } })";

constexpr char kSettingsHead[] =
    R"(name: "nodes/n/edgeSettings" tcf_eu { scope: PUBLISHER vendor_id: 7 } parallelize_cluster_lookup: true )";

constexpr char kEuWest[] =
    R"(region_timeouts { region: "eu-west1" endpoint_timeouts { endpoint: "profile" timeout { seconds: 2 } } })";

GroupCase SettingsUpdate(std::string name, std::vector<std::string> flags, std::string sent) {
  std::vector<std::string> args = {"alpha", "edge-settings", "update"};
  args.insert(args.end(), flags.begin(), flags.end());
  return GroupCase{.name = std::move(name),
                   .args = std::move(args),
                   .script = {Returns(V1("GetEdgeSettings"), kSettings)},
                   .sent = {{V1("GetEdgeSettings"), ""}, {V1("UpdateEdgeSettings"), std::move(sent)}},
                   .out = "{}\n"};
}

// The settings are read first; a value that does not parse writes nothing.
GroupCase SettingsRefused(std::string name, std::vector<std::string> flags, std::string error) {
  std::vector<std::string> args = {"alpha", "edge-settings", "update"};
  args.insert(args.end(), flags.begin(), flags.end());
  return GroupCase{.name = std::move(name),
                   .args = std::move(args),
                   .script = {Returns(V1("GetEdgeSettings"), kSettings)},
                   .sent = {{V1("GetEdgeSettings"), ""}},
                   .status = 1,
                   .err = "corvane-cli: error: " + error + "\n"};
}

std::string Settings(const std::string& regions) { return "edge_settings { " + std::string(kSettingsHead) + regions + " }"; }

TEST(EdgeSettingsE2ETest, RegionTimeouts) {
  RunGroupCases({
      SettingsUpdate("a region's endpoint list is replaced whole; its resolvers and other regions stay",
                     {"--endpoint-timeouts", "us-east1=profile:5s;targeting:10s"},
                     Settings(R"(region_timeouts { region: "us-east1" endpoint_timeouts { endpoint: "profile" )"
                              R"(timeout { seconds: 5 } } endpoint_timeouts { endpoint: "targeting" timeout )"
                              R"({ seconds: 10 } } resolver_timeouts { resolver: "uid2" timeout { seconds: 3 } } } )" +
                              std::string(kEuWest))),
      SettingsUpdate("clear as the one value empties every endpoint list",
                     {"--endpoint-timeouts", " CLEAR "},
                     Settings(R"(region_timeouts { region: "us-east1" resolver_timeouts { resolver: "uid2" )"
                              R"(timeout { seconds: 3 } } } region_timeouts { region: "eu-west1" })")),
      SettingsUpdate("nothing after the equals sign; empty pieces; values split at commas; validate only",
                     {"--endpoint-timeouts", "us-east1=,ap-east1= profile:1.5s;;targeting:7s; ", "--validate-only"},
                     Settings(R"(region_timeouts { region: "us-east1" resolver_timeouts { resolver: "uid2" )"
                              R"(timeout { seconds: 3 } } } )" +
                              std::string(kEuWest) +
                              R"( region_timeouts { region: "ap-east1" endpoint_timeouts { endpoint: "profile" )"
                              R"(timeout { seconds: 1 nanos: 500000000 } } endpoint_timeouts { endpoint: )"
                              R"("targeting" timeout { seconds: 7 } } })") +
                         " validate_only: true"),
      SettingsUpdate("a region named by both flags gets one list from each",
                     {"--endpoint-timeouts", "ap=profile:1s", "--resolver-timeouts", "ap=liveramp:2s;uid2:3s",
                      "--resolver-timeouts", "us-east1=criteo:100ms"},
                     Settings(R"(region_timeouts { region: "us-east1" endpoint_timeouts { endpoint: "resolve" )"
                              R"(timeout { seconds: 1 } } resolver_timeouts { resolver: "criteo" timeout )"
                              R"({ nanos: 100000000 } } } )" +
                              std::string(kEuWest) +
                              R"( region_timeouts { region: "ap" endpoint_timeouts { endpoint: "profile" timeout )"
                              R"({ seconds: 1 } } resolver_timeouts { resolver: "liveramp" timeout { seconds: 2 } } )"
                              R"(resolver_timeouts { resolver: "uid2" timeout { seconds: 3 } } })")),
      SettingsRefused("clear is special only as the sole value",
                      {"--endpoint-timeouts", "clear", "--endpoint-timeouts", "us-east1=profile:5s"},
                      "parseRegionTimeouts: invalid endpoint timeout format, expected "
                      "region=endpoint:duration;endpoint:duration"),
      SettingsRefused("a piece without a duration", {"--endpoint-timeouts", "us-east1=profile"},
                      "parseRegionTimeouts: invalid endpoint timeout format, expected endpoint:duration"),
      SettingsRefused("a resolver value without a region", {"--resolver-timeouts", "uid2:3s"},
                      "parseResolverTimeouts: invalid resolver timeout format, expected "
                      "region=resolver:duration;resolver:duration"),
      SettingsRefused("a duration that does not parse", {"--resolver-timeouts", "us-east1=uid2:3x"},
                      "parseResolverTimeouts: failed to parse duration for resolver uid2: time: unknown unit \"x\" in "
                      "duration \"3x\""),
      {.name = "get",
       .args = {"alpha", "edge-settings", "get"},
       .script = {Returns(V1("GetEdgeSettings"), R"(name: "nodes/n/edgeSettings")")},
       .sent = {{V1("GetEdgeSettings"), ""}},
       .out = "{\n  \"name\": \"nodes/n/edgeSettings\"\n}\n"},
  });
}

TEST(EdgeEventsEnrichmentE2ETest, Commands) {
  RunGroupCases({
      {.name = "selections in order; blanks trimmed; no properties allowed",
       .args = {"alpha", "edge-events-enrichment", "update", "--event", "edge_events_bid_won: cpm , bidder",
                "--event=edge_events_context:", "--event", "unknown_type:x,,y"},
       .script = {Returns(V1("UpdateEdgeEventsEnrichmentConfig"), R"(name: "nodes/n/edgeEventsEnrichmentConfig")")},
       .sent = {{V1("UpdateEdgeEventsEnrichmentConfig"),
                 R"(edge_events_enrichment_config { selections { event_type: "edge_events_bid_won" properties: "cpm" )"
                 R"(properties: "bidder" } selections { event_type: "edge_events_context" } )"
                 R"(selections { event_type: "unknown_type" properties: "x" properties: "y" } })"}},
       .out = "{\n  \"name\": \"nodes/n/edgeEventsEnrichmentConfig\"\n}\n"},
      {.name = "an empty event type",
       .args = {"alpha", "edge-events-enrichment", "update", "--event", ":cpm"},
       .status = 1,
       .err = "corvane-cli: error: invalid --event \":cpm\": event_type is empty\n"},
      {.name = "no colon",
       .args = {"alpha", "edge-events-enrichment", "update", "--event", "edge_events_bid_won:cpm", "--event", "cpm"},
       .status = 1,
       .err = "corvane-cli: error: invalid --event \"cpm\": expected event_type:prop1,prop2\n"},
      {.name = "--event is required",
       .args = {"alpha", "edge-events-enrichment", "update"},
       .status = 80,
       .err = std::nullopt},
      {.name = "get",
       .args = {"alpha", "edge-events-enrichment", "get"},
       .sent = {{V1("GetEdgeEventsEnrichmentConfig"), ""}},
       .out = "{}\n"},
      {.name = "the update's help lists the catalog",
       .args = {"alpha", "edge-events-enrichment", "update", "--help"},
       .out = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.out,
                         HasSubstr("Available Events and Properties:\n\n"
                                   "\tedge_events_gpt_slot_rendered\n"
                                   "\t\tproperties: advertiser_id, campaign_id, creative_id, line_item_id\n"
                                   "\tedge_events_bid_won\n"
                                   "\t\tproperties: advertiser_domains, bidder, ad_unit_code, cpm\n"
                                   "\tedge_events_auction_end\n"
                                   "\t\tproperties: advertiser_domains\n"
                                   "\tedge_events_context\n"
                                   "\t\tproperties: page_title, pathname, referrer\n"
                                   "\nExample:\n"
                                   "\tcorvane-cli alpha edge-events-enrichment update\n"
                                   "\t\t--event=edge_events_bid_won:cpm,bidder\n"
                                   "\t\t--event=edge_events_context:pathname,referrer\n"));
           }},
  });
}

// Seconds since the epoch of local midnight `days` days before today.
int64_t LocalMidnight(int days_back) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  t.tm_isdst = -1;
  t.tm_mday -= days_back;
  return std::mktime(&t);
}

std::function<void(const GroupRun&)> InsightWindow(int days, std::chrono::seconds timeout) {
  return [=](const GroupRun& run) {
    ASSERT_EQ(run.calls.size(), 1u);
    const auto* request = run.calls[0].Request<v1::ListEdgeResolveInsightsRequest>();
    ASSERT_NE(request, nullptr);
    if (days > 0) {
      EXPECT_EQ(request->query().start_time().seconds(), LocalMidnight(days));
      EXPECT_EQ(request->query().end_time().seconds(), LocalMidnight(0) - 1);
      EXPECT_EQ(request->query().end_time().nanos(), 999999999);
    }
    ASSERT_TRUE(run.calls[0].deadline.has_value());
    // Set when the call began, between the start of the run and now.
    EXPECT_GE(*run.calls[0].deadline - run.started, timeout - std::chrono::seconds(1));
    // The transport rounds deadlines up a little.
    EXPECT_LE(*run.calls[0].deadline - std::chrono::system_clock::now(), timeout + std::chrono::seconds(5));
  };
}

TEST(EdgeResolveInsightE2ETest, List) {
  constexpr char kFilters[] = R"(operation: "targeting" operation: "profile")";
  RunGroupCases({
      {.name = "defaults: the 30 days before today, a minute to answer",
       .args = {"alpha", "edge-resolve-insight", "list"},
       .sent = {{V1("ListEdgeResolveInsights"), std::nullopt}},
       .out = "{}\n",
       .check =
           [&](const GroupRun& run) {
             InsightWindow(30, std::chrono::minutes(1))(run);
             v1::ListEdgeResolveInsightsRequest want;
             want.mutable_query()->set_order_by("aggregation_time");
             want.mutable_query()->set_page_size(100);
             want.set_view(v1::ListEdgeResolveInsightsRequest::Full);
             want.add_operation("targeting");
             want.add_operation("profile");
             v1::ListEdgeResolveInsightsRequest got = *run.calls[0].Request<v1::ListEdgeResolveInsightsRequest>();
             got.mutable_query()->clear_start_time();
             got.mutable_query()->clear_end_time();
             EXPECT_EQ(got.DebugString(), want.DebugString());
           }},
      {.name = "seven days, rows, grouping and filters; an explicit --timeout stays",
       .args = {"--timeout", "10s", "alpha", "edge-resolve-insight", "list", "-d", "7", "--view", "ROWS",
                "--group-by", "eid_source,country", "--origin-slug", "a", "--origin-slug", "b,c", "--operation",
                "tokenize", "--browser", "Chrome", "--os", "linux", "--ip-type", "datacenter,cellular", "--device", "tablet", "--corvane-resolver-identifier-type-prefix", "e",
                "--skip", "3", "--page-token", "p", "--order-by", "country", "--page-size", "5"},
       .sent = {{V1("ListEdgeResolveInsights"), std::nullopt}},
       .out = "{}\n",
       .check =
           [&](const GroupRun& run) {
             InsightWindow(7, std::chrono::seconds(10))(run);
             const auto& r = *run.calls[0].Request<v1::ListEdgeResolveInsightsRequest>();
             EXPECT_EQ(r.view(), v1::ListEdgeResolveInsightsRequest::Rows);
             EXPECT_THAT(r.query().group_by(), ::testing::ElementsAre("eid_source", "country"));
             EXPECT_EQ(r.query().order_by(), "country");
             EXPECT_EQ(r.query().skip(), 3);
             EXPECT_EQ(r.query().page_size(), 5);
             EXPECT_EQ(r.query().page_token(), "p");
             EXPECT_THAT(r.origin_slug(), ::testing::ElementsAre("a", "b", "c"));
             EXPECT_THAT(r.operation(), ::testing::ElementsAre("tokenize"));
             EXPECT_THAT(r.browser(), ::testing::ElementsAre("Chrome"));
             EXPECT_THAT(r.os(), ::testing::ElementsAre("linux"));
             EXPECT_THAT(r.ip_type(), ::testing::ElementsAre("datacenter", "cellular"));
             EXPECT_THAT(r.device(), ::testing::ElementsAre("tablet"));
             EXPECT_THAT(r.corvane_resolver_identifier_type_prefix(), ::testing::ElementsAre("e"));
           }},
      {.name = "a start time alone sends a zero end time",
       .args = {"alpha", "edge-resolve-insight", "list", "--start-time", "2026-03-01T10:00:00+01:00", "--view",
                "STATISTICS"},
       .sent = {{V1("ListEdgeResolveInsights"),
                 std::string(R"(query { start_time { seconds: 1772355600 } end_time { seconds: -62135596800 } )"
                             R"(order_by: "aggregation_time" page_size: 100 } view: Statistics )") +
                     kFilters}},
       .out = "{}\n"},
      // The parser runs the command's checks: status 80, no call, and the
      // days are checked before they meet a window.
      {.name = "--look-back-days below 1",
       .args = {"alpha", "edge-resolve-insight", "list", "-d", "0"},
       .status = 80,
       .err = "corvane-cli: error: --look-back-days must be at least 1\n"},
      {.name = "--look-back-days below 1 beside a window",
       .args = {"alpha", "edge-resolve-insight", "list", "-d", "-1", "--start-time", "2026-03-01T00:00:00Z"},
       .status = 80,
       .err = "corvane-cli: error: --look-back-days must be at least 1\n"},
      {.name = "--look-back-days with a window",
       .args = {"alpha", "edge-resolve-insight", "list", "--end-time", "2026-03-01T00:00:00Z", "-d", "3"},
       .status = 80,
       .err = "corvane-cli: error: --look-back-days cannot be used with --start-time/--end-time\n"},
      {.name = "a view outside the three",
       .args = {"alpha", "edge-resolve-insight", "list", "--view", "rows"},
       .status = 80,
       .err = std::nullopt},
  });
}

constexpr char kResolversName[] = "nodes/n/edgeResolversConfig";
constexpr char kResolversGet[] = R"(name: "nodes/n/edgeResolversConfig")";
constexpr char kResolvers[] =
    R"(name: "nodes/n/edgeResolversConfig" hadron { enabled: true partner_id: 9 } )"
    R"(id5 { partner_id: 3 idfv_identifier_name: "old" } uid2 { enabled: true first_party_limit: 1 })";

GroupCase ResolversUpdate(std::string name, std::vector<std::string> flags, std::string sent,
                          std::string stored = kResolvers) {
  std::vector<std::string> args = {"alpha", "edge-resolvers-config", "update", kResolversName};
  args.insert(args.end(), flags.begin(), flags.end());
  return GroupCase{.name = std::move(name),
                   .args = std::move(args),
                   .script = {Returns(V1("GetEdgeResolversConfig"), stored)},
                   .sent = {{V1("GetEdgeResolversConfig"), kResolversGet},
                            {V1("UpdateEdgeResolversConfig"), "edge_resolvers_config { " + sent + " }"}},
                   .out = "{}\n"};
}

GroupCase ResolversRefused(std::string name, std::vector<std::string> flags, std::string error) {
  std::vector<std::string> args = {"alpha", "edge-resolvers-config", "update", kResolversName};
  args.insert(args.end(), flags.begin(), flags.end());
  return GroupCase{.name = std::move(name),
                   .args = std::move(args),
                   .script = {Returns(V1("GetEdgeResolversConfig"), kResolvers)},
                   .sent = {{V1("GetEdgeResolversConfig"), kResolversGet}},
                   .status = 1,
                   .err = "corvane-cli: error: " + error + "\n"};
}

TEST(EdgeResolversConfigE2ETest, Commands) {
  RunGroupCases({
      ResolversUpdate("no flags write the record back unchanged", {}, kResolvers),
      ResolversUpdate("identifier names without their switch change nothing; the account id is not sent",
                      {"--id5-idfv-name", "new", "--id5-web-puid-name", "p", "--liveramp-ats-account-id", "acct",
                       "--liveramp-ats-custom-id-name", "c"},
                      kResolvers),
      ResolversUpdate("the ID5 switch brings its names", {"--disable-id5", "--id5-puid-name", "puid"},
                      R"(name: "nodes/n/edgeResolversConfig" hadron { enabled: true partner_id: 9 } )"
                      R"(id5 { partner_id: 3 idfv_identifier_name: "old" puid_identifier_name: "puid" } )"
                      R"(uid2 { enabled: true first_party_limit: 1 })"),
      ResolversUpdate("a Yahoo flag alone makes a record with only that field",
                      {"--yahoo-client-id", "client"},
                      std::string(kResolvers) + R"( yahoo_connect_id { client_id: "client" })"),
      ResolversUpdate("disabling Hadron needs no partner id", {"--disable-hadron"},
                      R"(name: "nodes/n/edgeResolversConfig" hadron { partner_id: 9 } )"
                      R"(id5 { partner_id: 3 idfv_identifier_name: "old" } uid2 { enabled: true first_party_limit: 1 })"),
      ResolversUpdate("a partner id alone only makes a missing Hadron record", {"--hadron-partner-id", "5"},
                      R"(name: "nodes/n/edgeResolversConfig" hadron { })", R"(name: "nodes/n/edgeResolversConfig")"),
      ResolversUpdate(
          "switches and values of the other resolvers",
          {"--enable-criteo", "--no-enable-uid2", "--uid2-third-party", "4", "--enable-corvane",
           "--corvane-targetable-identifier-types", "e,p", "--corvane-targetable-identifier-types", "a",
           "--enable-epsilon", "--epsilon-api-key", "k", "--enable-liveramp-ats", "--liveramp-ats-placement-id", "12",
           "--enable-id5-ctv", "--id5-ctv-idfv-name", "idfv", "--enable-id5-web", "--enable-hadron",
           "--hadron-partner-id", "10", "--hadron-puid-identifier-name", "hp", "--enable-yahoo", "--yahoo-key-id",
           "v1", "--yahoo-publisher-id", "77"},
          R"(name: "nodes/n/edgeResolversConfig" hadron { enabled: true partner_id: 10 puid_identifier_name: "hp" } )"
          R"(id5 { partner_id: 3 idfv_identifier_name: "old" } )"
          R"(uid2 { first_party_limit: 1 third_party_limit: 4 } criteo_eid { enabled: true } )"
          R"(corvane { enabled: true targetable_identifier_types: "e" targetable_identifier_types: "p" )"
          R"(targetable_identifier_types: "a" } epsilon_publink_id { enabled: true api_key: "k" } )"
          R"(liveramp_ats { enabled: true placement_id: 12 } id5_ctv { enabled: true idfv_identifier_name: "idfv" } )"
          R"(id5_web { enabled: true } yahoo_connect_id { enabled: true key_id: "v1" publisher_id: 77 })"),
      // A switch is one value with two names: the last one given holds.
      ResolversUpdate("a switch given both ways", {"--enable-criteo", "--disable-criteo"},
                      std::string(kResolvers) + " criteo_eid { enabled: false }"),
      ResolversUpdate("a switch written --enable-X=false", {"--enable-id5-web=false", "--id5-web-puid-name", "p"},
                      std::string(kResolvers) + R"( id5_web { enabled: false puid_identifier_name: "p" })"),
      ResolversRefused("enabling Hadron without a partner id, even with one stored", {"--enable-hadron"},
                       "Hadron partner ID is required"),
      ResolversRefused("enabling LiveRamp ATS without a placement id", {"--enable-liveramp-ats"},
                       "Liveramp ATS partner ID is required"),

      {.name = "get",
       .args = {"alpha", "edge-resolvers-config", "get", kResolversName},
       .script = {Returns(V1("GetEdgeResolversConfig"), R"(criteo_eid { enabled: true })")},
       .sent = {{V1("GetEdgeResolversConfig"), kResolversGet}},
       .out = "{\n  \"criteo_eid\": {\n    \"enabled\": true\n  }\n}\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
