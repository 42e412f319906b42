// End-to-end tests of `alpha integration`, with the merge of per-region
// time-outs into the stored integration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kName[] = "nodes/n/integrations/i1";
constexpr char kGet[] = R"(name: "nodes/n/integrations/i1")";

// us-west1 with two endpoint timeouts and a resolver timeout; eu-west1 with
// an endpoint timeout only.
constexpr char kStored[] =
    R"(name: "nodes/n/integrations/i1" display_name: "Web" slug: "web" kind: SITE )"
    R"(region_timeouts { region: "us-west1" endpoint_timeouts { endpoint: "resolve" timeout { nanos: 50000000 } } )"
    R"(endpoint_timeouts { endpoint: "targeting" timeout { nanos: 20000000 } } )"
    R"(resolver_timeouts { resolver: "uid2" timeout { nanos: 40000000 } } } )"
    R"(region_timeouts { region: "eu-west1" endpoint_timeouts { endpoint: "profile" timeout { seconds: 1 } } })";

constexpr char kStoredHead[] = R"(name: "nodes/n/integrations/i1" display_name: "Web" slug: "web" kind: SITE )";

std::vector<std::string> Update(std::vector<std::string> more) {
  std::vector<std::string> args = {"alpha", "integration", "update", kName};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// An update that reads kStored and must send `sent` (the whole integration).
GroupCase Updates(std::string name, std::vector<std::string> flags, std::string sent) {
  return GroupCase{.name = std::move(name),
                   .args = Update(std::move(flags)),
                   .script = {Returns(V1("GetIntegration"), kStored)},
                   .sent = {{V1("GetIntegration"), kGet}, {V1("UpdateIntegration"), "integration { " + sent + " }"}},
                   .out = "{}\n"};
}

// An update refused after the read; nothing is written.
GroupCase Refused(std::string name, std::vector<std::string> flags, std::string error) {
  return GroupCase{.name = std::move(name),
                   .args = Update(std::move(flags)),
                   .script = {Returns(V1("GetIntegration"), kStored)},
                   .sent = {{V1("GetIntegration"), kGet}},
                   .status = 1,
                   .err = "corvane-cli: error: " + error + "\n"};
}

TEST(IntegrationE2ETest, HelpTexts) {
  RunGroupCases({
      HelpCase({"alpha", "integration"},
           {"Integration commands.", "Get a specified integration.", "List all integrations.",
            "Create a new integration.", "Update a specified integration.", "Delete a specified integration."}),
      HelpCase({"alpha", "integration", "get"},
           {"Fully qualified name to specify an integration to get. ex: nodes/node/integrations/uuid"}),
      HelpCase({"alpha", "integration", "list"},
           {"Order integrations by a field according to AIP-132/ordering. Supported fields: name, display_name, slug, "
            "kind, create_time, update_time. ex: 'display_name desc'",
            "Filter integrations (AIP-160). Supported fields: name, display_name, slug, kind (SITE, MOBILE, CUSTOM, "
            "VAST), create_time, update_time. Operators: =, !=, <, <=, >, >=. ex: 'kind = SITE'"}),
      HelpCase({"alpha", "integration", "create"},
           {"Display name of the integration.",
            "URL-friendly identifier. Must be 4-64 lowercase alphanumeric characters or dashes. Immutable after "
            "creation.",
            "Surface this integration is intended for. Not checked when a source attaches, but edge's /v1/vast only "
            "serves vast. One of: site, mobile, custom, vast. Immutable after creation.",
            "Optional UUID to use as the integration id. If omitted, the server mints one.",
            "--disabled-resolvers <resolvers>",
            "Comma-separated list of resolvers to disable. Valid resolvers: criteo, epsilon, hadron, id5, id5_ctv, "
            "id5_web, liveramp_ats, corvane, uid2, yahoo. example: 'uid2,criteo'",
            "--split-test-split <split>",
            "Split test percentage (greater than 0.0, up to 1.0). Must be used with --split-test-variant.",
            "--split-test-variant <variant>",
            "Split test variant. The only supported variant is 'skip_all' (skips all resolver enrichment for the "
            "test group). Must be used with --split-test-split.",
            "--region-endpoint-timeouts <json>",
            "Region-aware per-endpoint timeout overrides as JSON. Example: '{\"us-west1\":{\"targeting\":\"30ms\"}}'. "
            "Valid endpoints: resolve, profile, targeting, tokenize. Timeouts must be between 1ms and 60s. On update, "
            "pass 'clear' to remove all endpoint overrides.",
            "--region-resolver-timeouts <json>",
            "Region-aware per-resolver timeout overrides as JSON. Example: '{\"us-west1\":{\"uid2\":\"30s\"}}'. "
            "Resolver names must match a resolver enabled on the node (e.g. uid2, criteo, liveramp_ats). Timeouts "
            "must be between 1ms and 60s. On update, pass 'clear' to remove all resolver overrides.",
            "--vast-ad-tag-url <url>",
            "VAST integrations only. Absolute https URL of the ad server tag edge's /v1/vast points players at. On "
            "update, pass an empty value to remove it."}),
      HelpCase({"alpha", "integration", "update"},
           {"--display-name <display_name>", "New display name.", "Remove split test configuration.",
            "--vast-ad-tag-url <url>"}),
      HelpCase({"alpha", "integration", "delete"},
           {"Fully qualified name of the integration to delete.", "Return success even if the record is already gone.",
            "-f,--force",
            "Delete the integration even if SDK builds are still attached, removing those builds along with it."}),
  });
}

TEST(IntegrationE2ETest, RegionTimeouts) {
  RunGroupCases({
      Updates("an endpoint list is replaced whole; the region's resolver list and other regions stay",
              {"--region-endpoint-timeouts", R"({"us-west1":{"targeting":"30ms"}})"},
              std::string(kStoredHead) +
                  R"(region_timeouts { region: "us-west1" endpoint_timeouts { endpoint: "targeting" )"
                  R"(timeout { nanos: 30000000 } } resolver_timeouts { resolver: "uid2" timeout { nanos: 40000000 } } } )"
                  R"(region_timeouts { region: "eu-west1" endpoint_timeouts { endpoint: "profile" )"
                  R"(timeout { seconds: 1 } } })"),
      Updates("clear endpoints, then merge resolvers; a region left empty stays",
              {"--region-endpoint-timeouts", " Clear ", "--region-resolver-timeouts",
               R"({"us-west1":{"criteo":"1m30s"},"ap-south1":{"uid2":"2s"}})"},
              std::string(kStoredHead) +
                  R"(region_timeouts { region: "ap-south1" resolver_timeouts { resolver: "uid2" timeout { seconds: 2 } } } )"
                  R"(region_timeouts { region: "us-west1" resolver_timeouts { resolver: "criteo" timeout { seconds: 90 } } } )"
                  R"(region_timeouts { region: "eu-west1" })"),
      Updates("both cleared: no regions", {"--region-endpoint-timeouts", "CLEAR", "--region-resolver-timeouts", "clear"},
              kStoredHead),
      Updates("no flags and empty objects change nothing", {"--region-resolver-timeouts", "{}"}, kStored),
      Updates("a region named with null or an empty object keeps its lists",
              {"--region-endpoint-timeouts", R"({"eu-west1":null,"new":{}})"},
              std::string(kStoredHead) +
                  R"(region_timeouts { region: "eu-west1" endpoint_timeouts { endpoint: "profile" )"
                  R"(timeout { seconds: 1 } } } region_timeouts { region: "new" } )"
                  R"(region_timeouts { region: "us-west1" endpoint_timeouts { endpoint: "resolve" )"
                  R"(timeout { nanos: 50000000 } } endpoint_timeouts { endpoint: "targeting" )"
                  R"(timeout { nanos: 20000000 } } resolver_timeouts { resolver: "uid2" timeout { nanos: 40000000 } } })"),
      Refused("a duration that is no duration", {"--region-resolver-timeouts", R"({"us-west1":{"uid2":"fast"}})"},
              "invalid duration 'fast' for resolver 'uid2' in region 'us-west1': time: invalid duration \"fast\""),
      Refused("an endpoint duration", {"--region-endpoint-timeouts", R"({"eu":{"targeting":"-"}})"},
              "invalid duration '-' for endpoint 'targeting' in region 'eu': time: invalid duration \"-\""),
      Refused("JSON that is not an object of objects", {"--region-endpoint-timeouts", R"({"eu":5})"},
              "failed to parse region_endpoint_timeouts JSON: json: cannot unmarshal number into the timeouts of "
              "region \"eu\""),
      Refused("JSON that does not parse", {"--region-resolver-timeouts", "{"},
              "failed to parse region_resolver_timeouts JSON: parse error at line 1, column 2: syntax error while "
              "parsing object key - unexpected end of input; expected string literal"),
  });
}

TEST(IntegrationE2ETest, Commands) {
  RunGroupCases({
      {.name = "create with every setting; the kind in any case",
       .args = {"alpha", "integration", "create", "Video", "video-1", "VAST", "--integration-id", "u-1",
                "--disabled-resolvers", " uid2, ,criteo ", "--split-test-split", "0.25", "--split-test-variant",
                "skip_all", "--vast-ad-tag-url", "https://ads.example/tag", "--region-endpoint-timeouts",
                R"({"us-east1":{"targeting":"30ms"}})", "--region-resolver-timeouts", "clear"},
       .sent = {{V1("CreateIntegration"),
                 R"(integration_id: "u-1" integration { display_name: "Video" slug: "video-1" kind: VAST )"
                 R"(disabled_resolvers: "uid2" disabled_resolvers: "criteo" split_test { split: 0.25 variant: "skip_all" } )"
                 R"(vast { ad_tag_url: "https://ads.example/tag" } region_timeouts { region: "us-east1" )"
                 R"(endpoint_timeouts { endpoint: "targeting" timeout { nanos: 30000000 } } } })"}},
       .out = "{}\n"},
      {.name = "create with empty values sets nothing",
       .args = {"alpha", "integration", "create", "Web", "web-1", "site", "--disabled-resolvers", "",
                "--vast-ad-tag-url", ""},
       .script = {Returns(V1("CreateIntegration"), R"(name: "nodes/n/integrations/x" kind: SITE)")},
       .sent = {{V1("CreateIntegration"), R"(integration { display_name: "Web" slug: "web-1" kind: SITE })"}},
       .out = "{\n  \"name\": \"nodes/n/integrations/x\",\n  \"kind\": \"SITE\"\n}\n"},
      {.name = "an unknown kind",
       .args = {"alpha", "integration", "create", "V", "v-1", "video"},
       .status = 1,
       .err = "corvane-cli: error: invalid kind: video (must be one of: site, mobile, custom, vast)\n"},
      {.name = "a split without a variant",
       .args = {"alpha", "integration", "create", "W", "w-1", "site", "--split-test-split", "0.5"},
       .status = 1,
       .err = "corvane-cli: error: --split-test-variant is required when --split-test-split is provided\n"},
      {.name = "a variant without a split",
       .args = {"alpha", "integration", "create", "W", "w-1", "site", "--split-test-variant", "skip_all"},
       .status = 1,
       .err = "corvane-cli: error: --split-test-split is required when --split-test-variant is provided\n"},
      Updates("update: empty values empty the name, the resolvers and the VAST tag; the split test is cleared",
              {"--display-name", "", "--disabled-resolvers", "", "--vast-ad-tag-url", "", "--clear-split-test"},
              R"(name: "nodes/n/integrations/i1" slug: "web" kind: SITE )"
              R"(region_timeouts { region: "us-west1" endpoint_timeouts { endpoint: "resolve" timeout { nanos: 50000000 } } )"
              R"(endpoint_timeouts { endpoint: "targeting" timeout { nanos: 20000000 } } )"
              R"(resolver_timeouts { resolver: "uid2" timeout { nanos: 40000000 } } } )"
              R"(region_timeouts { region: "eu-west1" endpoint_timeouts { endpoint: "profile" timeout { seconds: 1 } } })"),
      {.name = "update: --clear-split-test with a split flag is refused before any call",
       .args = Update({"--clear-split-test", "--split-test-variant", "skip_all"}),
       .status = 80,
       .err = "corvane-cli: error: --clear-split-test and --split-test-variant can't be used together\n"},
      Refused("update: a split without a variant", {"--split-test-split", "0.5"},
              "--split-test-variant is required when --split-test-split is provided"),
      Refused("update: a variant without a split", {"--split-test-variant", "skip_all"},
              "--split-test-split is required when --split-test-variant is provided"),
      {.name = "delete is refused while builds are attached",
       .args = {"alpha", "integration", "delete", kName},
       .script = {Returns(V1("ListSDKBuilds"), "total_size: 2")},
       .sent = {{V1("ListSDKBuilds"), R"(parent: "nodes/n/integrations/i1" page_size: 1)"}},
       .status = 1,
       .err = "corvane-cli: error: integration nodes/n/integrations/i1 still has 2 SDK build(s) attached; use "
              "-f/--force to delete it along with them\n"},
      {.name = "delete of an integration the node does not know skips the check",
       .args = {"alpha", "integration", "delete", kName, "--allow-missing"},
       .script = {Fails(V1("ListSDKBuilds"), grpc::Status(grpc::StatusCode::NOT_FOUND, "no integration"))},
       .sent = {{V1("ListSDKBuilds"), std::nullopt},
                {V1("DeleteIntegration"), R"(name: "nodes/n/integrations/i1" allow_missing: true)"}},
       .out = "deleted: nodes/n/integrations/i1\n"},
      {.name = "delete: another failure of the check is returned",
       .args = {"alpha", "integration", "delete", kName},
       .script = {Fails(V1("ListSDKBuilds"), grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no"))},
       .sent = {{V1("ListSDKBuilds"), std::nullopt}},
       .status = 1,
       .err = "corvane-cli: error: PermissionDenied: no\n"},
      {.name = "delete with -f removes the builds too",
       .args = {"alpha", "integration", "delete", kName, "-f"},
       .sent = {{V1("DeleteIntegration"), R"(name: "nodes/n/integrations/i1" force: true)"}},
       .out = "deleted: nodes/n/integrations/i1\n"},
      {.name = "get",
       .args = {"alpha", "integration", "get", kName},
       .script = {Returns(V1("GetIntegration"), R"(name: "nodes/n/integrations/i1" split_test { split: 0.5 })")},
       .sent = {{V1("GetIntegration"), kGet}},
       .out = "{\n  \"name\": \"nodes/n/integrations/i1\",\n  \"split_test\": {\n    \"split\": 0.5\n  }\n}\n"},
      {.name = "list",
       .args = {"alpha", "integration", "list", "--page-size", "5", "--page-token", "t", "--order-by", "slug",
                "--filter", "kind = SITE"},
       .sent = {{V1("ListIntegrations"), R"(page_size: 5 page_token: "t" order_by: "slug" filter: "kind = SITE")"}},
       .out = "{}\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
