// End-to-end tests of `alpha audience-estimate`: the create call without a
// deadline, and the wait that follows the estimate named by the operation.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::FakeNode;
using fakenode::Reply;

constexpr char kEstimate[] = "nodes/n1/audienceEstimates/e1";

// The create operation, naming the estimate in its metadata.
std::string Operation(const std::string& estimate_name) {
  return R"(name: "operations/op1" metadata {
              [type.googleapis.com/corvane.admin.v1alpha.CreateAudienceEstimateMetadata] {
                audience_estimate { name: ")" +
         estimate_name + R"(" } } })";
}

// An estimate as printed, with every field.
std::string EstimateJson(const std::string& name, const std::string& state) {
  return "{\n  \"name\": \"" + name +
         "\",\n  \"audience\": \"\",\n  \"expression\": null,\n  \"breakdown\": \"BREAKDOWN_UNSPECIFIED\",\n"
         "  \"cluster_count\": \"0\",\n  \"insights\": [],\n  \"create_time\": null,\n  \"graph_as_of_time\": null,\n"
         "  \"created_by\": \"\",\n  \"state\": \"" +
         state + "\",\n  \"destination_insights\": []\n}\n";
}

// Every status check of the estimate answers NotFound.
Script NeverVisible() {
  return OnNode([](FakeNode& node) {
    node.SetResponder(V1("GetAudienceEstimate"), [](const google::protobuf::Message&) {
      return Reply::Error(grpc::Status(grpc::StatusCode::NOT_FOUND, "not yet"));
    });
  });
}

TEST(AlphaAudienceEstimateE2ETest, Create) {
  RunGroupCases({
      {.name = "without --wait prints the operation's name",
       .args = {"alpha", "audience-estimate", "create", R"({"true_const":{}})", "--audience", "nodes/n1/audiences/a1"},
       .script = {Returns(V1("CreateAudienceEstimate"), Operation(kEstimate))},
       .sent = {{V1("CreateAudienceEstimate"),
                 R"(audience_estimate { expression { true_const { } } audience: "nodes/n1/audiences/a1"
                                        breakdown: ID_TYPE })"}},
       .out = "operations/op1\n",
       .check = [](const GroupRun& run) {
         // Only an interrupt ends the create call.
         EXPECT_FALSE(run.calls.at(0).deadline.has_value());
       }},
      {.name = "an S-expression is compiled into the tree",
       .args = {"alpha", "audience-estimate", "create", "(and true (audience 1))"},
       .script = {Returns(V1("CreateAudienceEstimate"), Operation(kEstimate))},
       .sent = {{V1("CreateAudienceEstimate"),
                 R"(audience_estimate { expression { and { operands { true_const { } }
                                                           operands { audience { audience_id: 1 } } } }
                                        breakdown: ID_TYPE })"}},
       .out = "operations/op1\n"},
      {.name = "neither expression nor audience; the destination breakdown",
       .args = {"alpha", "audience-estimate", "create", "--breakdown", "DESTINATION"},
       .script = {Returns(V1("CreateAudienceEstimate"), Operation(kEstimate))},
       .sent = {{V1("CreateAudienceEstimate"), "audience_estimate { breakdown: DESTINATION }"}},
       .out = "operations/op1\n"},
      {.name = "validate only with --wait makes one call and prints nothing",
       .args = {"alpha", "audience-estimate", "create", "--validate-only", "--wait", "--audience", "a"},
       .script = {Returns(V1("CreateAudienceEstimate"), Operation(kEstimate))},
       .sent = {{V1("CreateAudienceEstimate"),
                 R"(audience_estimate { audience: "a" breakdown: ID_TYPE } validate_only: true)"}}},
      // One check at once and, as the limit falls due before the first tick,
      // the polling routine's last one.
      {.name = "NotFound on every check ends with the wait's time limit",
       .args = {"--timeout", "1s", "alpha", "audience-estimate", "create", "--audience", "a", "--wait"},
       .script = {Returns(V1("CreateAudienceEstimate"), Operation(kEstimate)), NeverVisible()},
       .sent = {{V1("CreateAudienceEstimate"), R"(audience_estimate { audience: "a" breakdown: ID_TYPE })"},
                {V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\""},
                {V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\""}},
       .status = 1,
       .err = "corvane-cli: error: timed out waiting for the condition\n",
       .check = [](const GroupRun& run) {
         // Each check has the --timeout deadline of its own.
         EXPECT_TRUE(run.calls.at(1).deadline.has_value());
       }},
      {.name = "a finished estimate is printed with every field",
       .args = {"alpha", "audience-estimate", "create", "--audience", "a", "--wait"},
       .script = {Returns(V1("CreateAudienceEstimate"), Operation(kEstimate)),
                  Returns(V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\" state: COMPLETED")},
       .sent = {{V1("CreateAudienceEstimate"), R"(audience_estimate { audience: "a" breakdown: ID_TYPE })"},
                {V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\""}},
       .out = EstimateJson(kEstimate, "COMPLETED")},
      {.name = "an errored estimate is printed, then reported",
       .args = {"alpha", "audience-estimate", "create", "--audience", "a", "--wait"},
       .script = {Returns(V1("CreateAudienceEstimate"), Operation(kEstimate)),
                  Returns(V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\" state: ERRORED")},
       .sent = {{V1("CreateAudienceEstimate"), R"(audience_estimate { audience: "a" breakdown: ID_TYPE })"},
                {V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\""}},
       .out = EstimateJson(kEstimate, "ERRORED"),
       .status = 1,
       .err = "corvane-cli: error: audience estimate nodes/n1/audienceEstimates/e1 ended in ERRORED state\n"},
      {.name = "another failure of a check ends the wait with it",
       .args = {"alpha", "audience-estimate", "create", "--audience", "a", "--wait"},
       .script = {Returns(V1("CreateAudienceEstimate"), Operation(kEstimate)),
                  Fails(V1("GetAudienceEstimate"), grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no"))},
       .sent = {{V1("CreateAudienceEstimate"), R"(audience_estimate { audience: "a" breakdown: ID_TYPE })"},
                {V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\""}},
       .status = 1,
       .err = "corvane-cli: error: PermissionDenied: no\n"},
      {.name = "metadata without an estimate name",
       .args = {"alpha", "audience-estimate", "create", "--wait"},
       .script = {Returns(V1("CreateAudienceEstimate"), Operation(""))},
       .sent = {{V1("CreateAudienceEstimate"), "audience_estimate { breakdown: ID_TYPE }"}},
       .status = 1,
       .err = "corvane-cli: error: operation metadata did not carry an audience estimate name\n"},
      {.name = "an empty expression does not parse",
       .args = {"alpha", "audience-estimate", "create", ""},
       .status = 80,
       .err = "corvane-cli: error: <query-expression>: expression token too short\n"},
  });
}

TEST(AlphaAudienceEstimateE2ETest, ReadListDelete) {
  RunGroupCases({
      {.name = "get by name",
       .args = {"alpha", "audience-estimate", "get", kEstimate},
       .script = {Returns(V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\"")},
       .sent = {{V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\""}},
       .out = EstimateJson(kEstimate, "STATE_UNSPECIFIED")},
      {.name = "get through the creating operation",
       .args = {"alpha", "audience-estimate", "get", "--operation-name", "operations/op1"},
       .sent = {{V1("GetAudienceEstimateOperation"), R"(name: "operations/op1")"}},
       .out = EstimateJson("", "STATE_UNSPECIFIED")},
      {.name = "get without a name",
       .args = {"alpha", "audience-estimate", "get"},
       .status = 80,
       .err = "corvane-cli: error: exactly one of <name> or --operation-name must be set\n"},
      {.name = "get with both",
       .args = {"alpha", "audience-estimate", "get", kEstimate, "--operation-name", "operations/op1"},
       .status = 80,
       .err = "corvane-cli: error: exactly one of <name> or --operation-name must be set\n"},
      {.name = "list",
       .args = {"alpha", "audience-estimate", "list", "--page-size", "4", "--page-token", "t", "--order-by",
                "create_time", "--filter", "breakdown = ID_TYPE"},
       .sent = {{V1("ListAudienceEstimates"),
                 R"(page_size: 4 page_token: "t" order_by: "create_time" filter: "breakdown = ID_TYPE")"}},
       .out = "{\n  \"audience_estimates\": [],\n  \"next_page_token\": \"\",\n  \"total_size\": 0\n}\n"},
      {.name = "delete prints nothing",
       .args = {"alpha", "audience-estimate", "delete", kEstimate},
       .sent = {{V1("DeleteAudienceEstimate"), std::string("name: \"") + kEstimate + "\""}}},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
