// End-to-end tests of the graph-insight groups under `alpha`: the parent
// switch of the insight listings, the requests of the other listings, the
// profile estimate's local check and the settings' read-modify-write.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kAudience[] = "nodes/n/audiences/a";
constexpr char kSettings[] = R"(name: "nodes/n/graphInsightsSettings/default" max_neighbors: 8 max_cluster_size: 100
    updated_by: "nodes/n/accounts/ann"
    max_neighbors_per_identifier_scopes { scope: PRIMARY max_neighbors: 4 }
    max_neighbors_per_identifier_scopes { scope: TERTIARY max_neighbors: 90 })";

Script SettingsAre() { return Returns(V1("GetGraphInsightsSettings"), kSettings); }

TEST(AlphaGraphInsightE2ETest, Listings) {
  RunGroupCases({
      {.name = "no parent lists the universe",
       .args = {"alpha", "insight", "list", "--page-size", "5", "--page-token", "p", "--skip", "2", "--matchable"},
       .sent = {{V1("ListUniverseInsights"), R"(page_size: 5 page_token: "p" skip: 2 matchable: true)"}},
       .out = "{}\n"},
      {.name = "an empty parent lists the universe",
       .args = {"alpha", "insight", "list", "--parent", ""},
       .script = {Returns(V1("ListUniverseInsights"), R"(total_size: 3)")},
       .sent = {{V1("ListUniverseInsights"), ""}},
       .out = "{\n  \"total_size\": 3\n}\n"},
      {.name = "an audience parent",
       .args = {"alpha", "insight", "list", "--parent", kAudience, "--skip", "1"},
       .sent = {{V1("ListAudienceInsights"), R"(parent: "nodes/n/audiences/a" skip: 1)"}},
       .out = "{}\n"},
      {.name = "trait insights of the universe lift the limits",
       .args = {"alpha", "trait-insight", "list", "--filter", "key=age", "--order-by", "coverage asc",
                "--ignore-trait-settings-limits"},
       .sent = {{V1("ListUniverseTraitInsights"),
                 R"(filter: "key=age" order_by: "coverage asc" ignore_trait_settings_limits: true)"}},
       .out = "{}\n"},
      {.name = "trait insights of an audience carry no limits switch",
       .args = {"alpha", "trait-insight", "list", "--parent", kAudience, "--filter", "key=age",
                "--ignore-trait-settings-limits"},
       .sent = {{V1("ListAudienceTraitInsights"), R"(parent: "nodes/n/audiences/a" filter: "key=age")"}},
       .out = "{}\n"},
      {.name = "event insights",
       .args = {"alpha", "event-insight", "list", "--page-size", "3", "--page-token", "t", "--skip", "1",
                "--order-by", "event_type_count desc", "--filter", "event_type=buy"},
       .sent = {{V1("ListEventInsights"), R"(page_size: 3 page_token: "t" skip: 1 order_by: "event_type_count desc"
                                            filter: "event_type=buy")"}},
       .out = "{}\n"},
      {.name = "audience overlap insights",
       .args = {"alpha", "audience-overlap-insight", "list", "--filter", "overlap > 3", "--order-by", "overlap desc",
                "--page-size", "2", "--page-token", "t", "--skip", "4"},
       .sent = {{V1("ListAudienceOverlapInsights"),
                 R"(filter: "overlap > 3" order_by: "overlap desc" page_size: 2 page_token: "t" skip: 4)"}},
       .out = "{}\n"},
      {.name = "profile insights grouped by neighbour count, once per entry",
       .args = {"alpha", "profile-insight", "list", "--group-bys", "NEIGHBOR_COUNT,NEIGHBOR_COUNT", "--filter",
                "neighbor_count > 100", "--order-by", "profile_count"},
       .sent = {{V1("ListProfileInsights"), R"(filter: "neighbor_count > 100" order_by: "profile_count"
                                              group_bys: [NEIGHBOR_COUNT, NEIGHBOR_COUNT])"}},
       .out = "{}\n"},
      {.name = "profile insights without grouping leave it to the node",
       .args = {"alpha", "profile-insight", "list"},
       .sent = {{V1("ListProfileInsights"), ""}},
       .out = "{}\n"},
      {.name = "profile insights take no other grouping",
       .args = {"alpha", "profile-insight", "list", "--group-bys", "IDENTIFIER"},
       .status = 80,
       .err = "corvane-cli: error: --group-bys must be one of \"NEIGHBOR_COUNT\" but got \"IDENTIFIER\"\n"},
      {.name = "profile composition",
       .args = {"alpha", "profile-composition-insight", "--filter", "prefix = 'e'", "--order-by", "count desc"},
       .sent = {{V1("ListProfileCompositionInsights"), R"(filter: "prefix = 'e'" order_by: "count desc")"}},
       .out = "{}\n"},
  });
}

TEST(AlphaGraphInsightE2ETest, ProfileEstimate) {
  RunGroupCases({
      {.name = "a signed count",
       .args = {"alpha", "profile-insight", "estimate", "--max-neighbor", "-2"},
       .sent = {{V1("EstimateProfileInsights"), "max_neighbor: -2"}},
       .out = "{}\n"},
      {.name = "no count fails before the call",
       .args = {"alpha", "profile-insight", "estimate"},
       .status = 1,
       .err = "corvane-cli: error: parse --max-neighbor as an integer: expected a valid int64 but got \"\"\n"},
      {.name = "a count that is no integer fails before the call",
       .args = {"alpha", "profile-insight", "estimate", "--max-neighbor", "2.5"},
       .status = 1,
       .err = "corvane-cli: error: parse --max-neighbor as an integer: expected a valid int64 but got \"2.5\"\n"},
  });
}

TEST(AlphaGraphInsightE2ETest, Settings) {
  RunGroupCases({
      {.name = "get",
       .args = {"alpha", "graph-insights-settings", "get"},
       .script = {Returns(V1("GetGraphInsightsSettings"), R"(max_neighbors: 8 max_cluster_size: 100)")},
       .sent = {{V1("GetGraphInsightsSettings"), ""}},
       .out = "{\n  \"max_neighbors\": \"8\",\n  \"max_cluster_size\": \"100\"\n}\n"},
      {.name = "only --max-cluster-size drops the per-scope overrides",
       .args = {"alpha", "graph-insights-settings", "update", "--max-cluster-size", "2048"},
       .script = {SettingsAre(), Returns(V1("UpdateGraphInsightsSettings"), R"(max_cluster_size: 2048)")},
       .sent = {{V1("GetGraphInsightsSettings"), ""},
                {V1("UpdateGraphInsightsSettings"),
                 R"(graph_insights_settings { name: "nodes/n/graphInsightsSettings/default" max_neighbors: 8
                    max_cluster_size: 2048 updated_by: "nodes/n/accounts/ann" })"}},
       .out = "{\n  \"max_cluster_size\": \"2048\"\n}\n"},
      {.name = "per-scope overrides go primary, secondary, tertiary whatever the flags' order",
       .args = {"alpha", "graph-insights-settings", "update", "--max-neighbors-tertiary", "120",
                "--max-neighbors", "16", "--max-neighbors-secondary", "0", "--max-neighbors-primary", "12"},
       .script = {SettingsAre()},
       .sent = {{V1("GetGraphInsightsSettings"), ""},
                {V1("UpdateGraphInsightsSettings"),
                 R"(graph_insights_settings { name: "nodes/n/graphInsightsSettings/default" max_neighbors: 16
                    max_cluster_size: 100 updated_by: "nodes/n/accounts/ann"
                    max_neighbors_per_identifier_scopes { scope: PRIMARY max_neighbors: 12 }
                    max_neighbors_per_identifier_scopes { scope: SECONDARY max_neighbors: 0 }
                    max_neighbors_per_identifier_scopes { scope: TERTIARY max_neighbors: 120 } })"}},
       .out = "{}\n"},
      {.name = "a failed read updates nothing",
       .args = {"alpha", "graph-insights-settings", "update", "--max-neighbors", "3"},
       .script = {Fails(V1("GetGraphInsightsSettings"), grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "denied"))},
       .sent = {{V1("GetGraphInsightsSettings"), ""}},
       .status = 1,
       .err = "corvane-cli: error: PermissionDenied: denied\n"},
  });
}

TEST(AlphaGraphInsightE2ETest, Help) {
  RunGroupCases({
      HelpCase({"alpha"}, {"Profile composition insight commands."}),
      HelpCase({"alpha", "insight", "list"},
               {"List insights of a parent (audience or universe).",
                "Fully qualified name of the parent of the insights to fetch. Leave blank to list the insights of "
                "the universe (= any parent). ex: nodes/my-node/audiences/my-audience-id",
                "If true, only matchable id types are listed."}),
      HelpCase({"alpha", "trait-insight", "list"},
               {"List trait insights of a parent (audience or universe).",
                "Filter traits according to AIP-160. Supported fields: schema.display_name, key, schema.key, "
                "insights.key. ex: key=age",
                "Order the result by a field according to AIP-132/ordering. Supported fields: key, coverage. ex: "
                "coverage asc, key desc",
                "--ignore-trait-settings-limits"}),
      HelpCase({"alpha", "event-insight", "list"},
               {"List all the latest event-insights.",
                "Order event-insights by a field according to AIP-132/ordering. Supported fields: event_type_count, "
                "event_type_coverage, propety_name, property_name_count, property_name_coverage, property_value, "
                "property_value_count, property_value_coverage. ex: event_type, event_type_count desc"}),
      HelpCase({"alpha", "audience-overlap-insight", "list"},
               {"List audience overlap insights.",
                "Supported fields: compute_time, first_audience, second_audience, overlap, overlap_percentage, "
                "second_audience_labels (use : operator for array field).",
                "Supported fields: overlap, first_audience, first_audience_count, second_audience, "
                "second_audience_count, second_audience_display_name, compute_time. ex: overlap desc"}),
      HelpCase({"alpha", "profile-insight"},
               {"List profile insights.", "Estimate profile insights with a set max_neighbor."}),
      HelpCase({"alpha", "profile-insight", "list"},
               {"Filter according to AIP-160. Supported fields: neighbor_count, profile_count, prefix. ex: "
                "neighbor_count > 100",
                "Supported fields: neighbor_count, profile_count. ex: neighbor_count desc",
                "Comma separated list of group by options. Currently only NEIGHBOR_COUNT is supported. Default: "
                "NEIGHBOR_COUNT"}),
      HelpCase({"alpha", "profile-insight", "estimate"},
               {"Estimate profile insights with given MaxNeighbor per profile. ex: 2"}),
      HelpCase({"alpha", "profile-composition-insight"},
               {"Filter according to AIP-160. Supported fields: prefix, count, avg_neighbor, neighbor_scope, "
                "neighbor_prefix. ex: prefix = 'e'",
                "Order the result by a field according to AIP-132/ordering. Ordered by prefix by default. Supported "
                "fields: count, avg_neighbor, neighbor_scope, neighbor_prefix. ex: count desc"}),
      HelpCase({"alpha", "graph-insights-settings"},
               {"Get graph insights settings.", "Update graph insights settings."}),
      HelpCase({"alpha", "graph-insights-settings", "update"},
               {"--max-neighbors<value>",
                "Maximum neighbors per profile during graph clustering (1-32). Also applies to the primary and "
                "secondary scopes, unless they carry a per-scope override.",
                "--max-neighbors-primary<value>Maximum neighbors per profile for primary-scope identifiers (1-32). "
                "An override equal to --max-neighbors is indistinguishable from no override, so a later "
                "--max-neighbors change will reset it; re-apply this flag afterwards.",
                "--max-neighbors-secondary<value>Maximum neighbors per profile for secondary-scope identifiers "
                "(1-32). An override equal to --max-neighbors is indistinguishable from no override, so a later "
                "--max-neighbors change will reset it; re-apply this flag afterwards.",
                "Maximum neighbors per profile for tertiary-scope identifiers (1-256). Tertiary is a wider scope "
                "than the others and defaults to 100.",
                "--max-cluster-size<value>Maximum cluster size during graph clustering (1-2048)."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
