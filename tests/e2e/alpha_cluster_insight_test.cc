// End-to-end tests of `alpha cluster-insight`: listing, and the estimate
// whose status is fetched by the operation's name until it ends.
#include <gtest/gtest.h>

#include "admin/v1/node_manager_service.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::FakeNode;
using fakenode::Reply;

constexpr char kOperation[] = R"(name: "operations/n1/longrunningOperations/est1")";
constexpr char kGet[] = R"(name: "operations/n1/longrunningOperations/est1")";
constexpr char kSent[] =
    R"(external_source_table: "p.d.t" list_cluster_insights { group_bys: [CLUSTER_SIZE] })";

std::vector<std::string> Estimate(std::vector<std::string> extra) {
  std::vector<std::string> args = {"alpha", "cluster-insight", "estimate", "--external-source-table", "p.d.t",
                                   "--group-bys", "CLUSTER_SIZE"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The request as the node saw it, without the time limit that the client
// measured (checked on its own).
Sent EstimateSent() { return {V1("EstimateClusterInsightsAsync"), std::nullopt}; }

void CheckEstimateSent(const GroupRun& run) {
  const auto* req = run.calls.at(0).Request<corvane::admin::v1alpha::EstimateClusterInsightsRequest>();
  ASSERT_NE(req, nullptr);
  corvane::admin::v1alpha::EstimateClusterInsightsRequest without_timeout = *req;
  without_timeout.clear_timeout();
  auto want = FromText("corvane.admin.v1alpha.EstimateClusterInsightsRequest", kSent);
  EXPECT_EQ(without_timeout.ShortDebugString(), want->ShortDebugString());
  // The node is told the --timeout value (5 s by default) counted from the start of the wait.
  EXPECT_GT(req->timeout().seconds() * 1000000000LL + req->timeout().nanos(), 0);
  EXPECT_LE(req->timeout().seconds(), 4);
}

Script StatusIs(const std::string& text) { return Returns(V1("GetEstimateClusterInsights"), text); }

TEST(AlphaClusterInsightE2ETest, List) {
  RunGroupCases({
      {.name = "group-bys in the order given, duplicates kept",
       .args = {"alpha", "cluster-insight", "list", "--group-bys", "CLUSTER_SIZE,CLUSTER_SIZE", "--group-bys",
                "IDENTIFIER_PREFIX", "--filter", "cluster_status=HEALTHY", "--order-by", "cluster_count desc"},
       .sent = {{V1("ListClusterInsights"), R"(filter: "cluster_status=HEALTHY" order_by: "cluster_count desc"
                                              group_bys: [CLUSTER_SIZE, CLUSTER_SIZE, IDENTIFIER_PREFIX])"}},
       .out = "{}\n"},
      {.name = "an unknown group-by",
       .args = {"alpha", "cluster-insight", "list", "--group-bys", "CLUSTER_STATUS,cluster_size"},
       .status = 80,
       .err = "corvane-cli: error: --group-bys must be one of \"CLUSTER_STATUS\",\"CLUSTER_SIZE\","
              "\"IDENTIFIER_PREFIX\" but got \"cluster_size\"\n"},
      {.name = "get-estimate prints whatever the state",
       .args = {"alpha", "cluster-insight", "get-estimate", "operations/n1/longrunningOperations/est1"},
       .script = {StatusIs("state: ESTIMATE_OPERATION_STATE_PENDING")},
       .sent = {{V1("GetEstimateClusterInsights"), kGet}},
       .out = "{\n  \"cluster_insights\": null,\n  \"state\": \"ESTIMATE_OPERATION_STATE_PENDING\"\n}\n"},
      {.name = "get-estimate needs a name",
       .args = {"alpha", "cluster-insight", "get-estimate", ""},
       .status = 1,
       .err = "corvane-cli: error: name is required, got empty string\n"},
  });
}

TEST(AlphaClusterInsightE2ETest, Estimate) {
  RunGroupCases({
      {.name = "--no-wait: one call, the operation's name",
       .args = {"alpha", "cluster-insight", "estimate", "--external-source-table", "p.d.t", "--max-neighbors", "8",
                "--max-cluster-size", "100", "--max-traits", "10", "--max-sources", "20",
                "--include-tertiary-sources", "--exclude-source-ids", "4,5", "--filter", "f", "--order-by", "count",
                "--no-wait"},
       .script = {Returns(V1("EstimateClusterInsightsAsync"), kOperation)},
       .sent = {EstimateSent()},
       .out = "operations/n1/longrunningOperations/est1\n",
       .check = [](const GroupRun& run) {
         const auto* req = run.calls.at(0).Request<corvane::admin::v1alpha::EstimateClusterInsightsRequest>();
         ASSERT_NE(req, nullptr);
         EXPECT_EQ(req->max_neighbors(), 8);
         EXPECT_EQ(req->max_cluster_size(), 100);
         EXPECT_EQ(req->max_traits(), 10);
         EXPECT_EQ(req->max_sources(), 20);
         EXPECT_TRUE(req->include_tertiary_sources());
         EXPECT_EQ(req->exclude_source_ids_size(), 2);
         EXPECT_EQ(req->list_cluster_insights().ShortDebugString(), "filter: \"f\" order_by: \"count\"");
       }},
      {.name = "a completed estimate is printed after the name",
       .args = Estimate({}),
       .script = {Returns(V1("EstimateClusterInsightsAsync"), kOperation),
                  StatusIs("state: ESTIMATE_OPERATION_STATE_COMPLETED cluster_insights { }")},
       .sent = {EstimateSent(), {V1("GetEstimateClusterInsights"), kGet}},
       .out = "operations/n1/longrunningOperations/est1\n{\n  \"cluster_insights\": {\n"
              "    \"status_insights\": null,\n    \"cluster_size_insights\": [],\n"
              "    \"cluster_identifier_insights\": [],\n    \"computed_at\": null\n  },\n"
              "  \"state\": \"ESTIMATE_OPERATION_STATE_COMPLETED\"\n}\n",
       .check = CheckEstimateSent},
      {.name = "an errored estimate",
       .args = Estimate({}),
       .script = {Returns(V1("EstimateClusterInsightsAsync"), kOperation),
                  StatusIs("state: ESTIMATE_OPERATION_STATE_ERRORED")},
       .sent = {EstimateSent(), {V1("GetEstimateClusterInsights"), kGet}},
       .out = "operations/n1/longrunningOperations/est1\n",
       .status = 1,
       .err = "corvane-cli: error: estimate cluster insights operation failed\n"},
      {.name = "a state the client does not know",
       .args = Estimate({}),
       .script = {Returns(V1("EstimateClusterInsightsAsync"), kOperation), StatusIs("state: 7")},
       .sent = {EstimateSent(), {V1("GetEstimateClusterInsights"), kGet}},
       .out = "operations/n1/longrunningOperations/est1\n",
       .status = 1,
       .err = "corvane-cli: error: unexpected estimate operation state 7\n"},
      {.name = "NotFound on every check ends with the time limit",
       .args = {"--timeout", "1s", "alpha", "cluster-insight", "estimate", "--external-source-table", "p.d.t"},
       .script = {Returns(V1("EstimateClusterInsightsAsync"), kOperation),
                  OnNode([](FakeNode& node) {
                    node.SetResponder(V1("GetEstimateClusterInsights"), [](const google::protobuf::Message&) {
                      return Reply::Error(grpc::Status(grpc::StatusCode::NOT_FOUND, "not yet"));
                    });
                  })},
       .sent = {EstimateSent(), {V1("GetEstimateClusterInsights"), kGet}, {V1("GetEstimateClusterInsights"), kGet}},
       .out = "operations/n1/longrunningOperations/est1\n",
       .status = 1,
       .err = "corvane-cli: error: timed out waiting for the condition\n"},
      {.name = "the table is required before any call",
       .args = {"alpha", "cluster-insight", "estimate"},
       .status = 1,
       .err = "corvane-cli: error: --external-source-table is required, got empty string\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
