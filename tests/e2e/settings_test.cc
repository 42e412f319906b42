// End-to-end tests of the settings group, with the icon uploaded as an asset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/v1/node_manager_service.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::FakeNode;
using fakenode::Reply;

// Restrictions with every purpose ignored, the switch off, then `extra`.
std::string Restrictions(const std::string& extra = "") {
  std::string text = "{";
  for (int i = 1; i <= 11; ++i) text += " purpose_" + std::to_string(i) + ": IGNORED";
  return text + " " + extra + " }";
}

std::string Defaults() {
  return "read_purpose_restrictions " + Restrictions() + " write_purpose_restrictions " + Restrictions();
}

const std::string kPNG = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(1000, 'x');

// The node hands out an upload address on its own plain HTTP side.
Script AssetCreated() {
  return OnNode([](FakeNode& node) {
    corvane::admin::v1alpha::Asset asset;
    asset.set_name("nodes/n1/assets/a1");
    asset.set_upload_uri(node.http_url() + "/upload/a1");
    node.Push(V1("CreateAsset"), Reply::Of(asset));
  });
}

constexpr char kIconAsset[] = R"(asset { file_name: "logo.png" media_type: "image/png" public: true })";

TEST(SettingsE2ETest, Commands) {
  RunGroupCases({
      {.name = "get",
       .args = {"settings", "get"},
       .script = {Returns(V0("GetSettings"), R"(organization: "Acme" node_id: "n1")")},
       .sent = {{V0("GetSettings"), ""}},
       .out = "{\n  \"organization\": \"Acme\",\n  \"node_id\": \"n1\"\n}\n"},
      {.name = "every update fills in missing purpose restrictions",
       .args = {"settings", "update", "--organization", "Acme"},
       .script = {Returns(V0("GetSettings"), R"(organization: "Old" node_id: "n1")"),
                  Returns(V0("UpdateSettings"), R"(organization: "Acme")")},
       .sent = {{V0("GetSettings"), ""},
                {V0("UpdateSettings"), R"(organization: "Acme" node_id: "n1" edge_service_config { )" + Defaults() +
                                           " }"}},
       .out = "{\n  \"organization\": \"Acme\"\n}\n"},
      {.name = "access words are lower-cased; an unknown one is unspecified",
       .args = {"settings", "update", "--edge-service-config-profile-access", "PRIVATE",
                "--edge-service-config-witness-access", "closed", "--edge-service-config-generate-uid2-token-access",
                "public"},
       .script = {Returns(V0("GetSettings"), "")},
       .sent = {{V0("GetSettings"), ""},
                {V0("UpdateSettings"), "edge_service_config { profile { access_kind: PRIVATE } witness { } "
                                       "generate_uid2_token { access_kind: PUBLIC } " +
                                           Defaults() + " }"}},
       .out = "{}\n"},
      {.name = "read purposes change; stored write restrictions stay",
       .args = {"settings", "update", "--read-purpose-1", "required", "--read-purpose-11", "Implied",
                "--read-purpose-restrictions-enabled"},
       .script = {Returns(V0("GetSettings"),
                          "edge_service_config { write_purpose_restrictions { purpose_2: REQUIRED } }")},
       .sent = {{V0("GetSettings"), ""},
                {V0("UpdateSettings"),
                 "edge_service_config { write_purpose_restrictions { purpose_2: REQUIRED } read_purpose_restrictions "
                 "{ purpose_1: REQUIRED purpose_2: IGNORED purpose_3: IGNORED purpose_4: IGNORED purpose_5: IGNORED "
                 "purpose_6: IGNORED purpose_7: IGNORED purpose_8: IGNORED purpose_9: IGNORED purpose_10: IGNORED "
                 "purpose_11: IMPLIED purpose_restrictions_enabled: true } }"}},
       .out = "{}\n"},
      {.name = "grants replace the stored ones; limits and threshold",
       .args = {"settings", "update", "--grants", "user:a,group:b", "--differential-privacy-threshold", "0",
                "--traits-config-max-displayable-values", "20"},
       .script = {Returns(V0("GetSettings"),
                          R"(differential_privacy_threshold: 50 shared_dataset_grants { grantee: "domain:old" }
                             traits_config { num_values_computed: 15 })")},
       .sent = {{V0("GetSettings"), ""},
                {V0("UpdateSettings"), R"(differential_privacy_threshold: 0
                                          shared_dataset_grants { grantee: "user:a" }
                                          shared_dataset_grants { grantee: "group:b" }
                                          traits_config { num_values_computed: 15 max_displayable_values: 20 }
                                          edge_service_config { )" + Defaults() + " }"}},
       .out = "{}\n"},
      {.name = "without --grants the grants stay",
       .args = {"settings", "update"},
       .script = {Returns(V0("GetSettings"), R"(shared_dataset_grants { grantee: "domain:old" })")},
       .sent = {{V0("GetSettings"), ""},
                {V0("UpdateSettings"),
                 R"(shared_dataset_grants { grantee: "domain:old" } edge_service_config { )" + Defaults() + " }"}},
       .out = "{}\n"},
      {.name = "the icon is uploaded as a public asset",
       .args = {"settings", "update", "--icon-path", "logo.png"},
       .script = {Returns(V0("GetSettings"), ""), AssetCreated()},
       .sent = {{V0("GetSettings"), ""},
                {V1("CreateAsset"), kIconAsset},
                {V0("UpdateSettings"), R"(icon_asset: "nodes/n1/assets/a1" edge_service_config { )" + Defaults() +
                                           " }"}},
       .out = "{}\n",
       .files = {{"logo.png", kPNG}},
       .check =
           [](const GroupRun& run) {
             ASSERT_EQ(run.http.size(), 1u);
             EXPECT_EQ(run.http[0].method, "PUT");
             EXPECT_EQ(run.http[0].path, "/upload/a1");
             EXPECT_EQ(run.http[0].Header("Content-Type"), "image/png");
             EXPECT_EQ(run.http[0].Header("Content-Length"), std::to_string(kPNG.size()));
             EXPECT_EQ(run.http[0].body, kPNG);  // from the first byte, though 512 were read to type it
           }},
      {.name = "a refused upload sends no update",
       .args = {"settings", "update", "--icon-path", "logo.png"},
       .script = {Returns(V0("GetSettings"), ""), AssetCreated(),
                  OnNode([](FakeNode& node) { node.SetUploadReply(403, "expired"); })},
       .sent = {{V0("GetSettings"), ""}, {V1("CreateAsset"), kIconAsset}},
       .status = 1,
       .err = "corvane-cli: error: didn't get a 200 response (403): expired\n",
       .files = {{"logo.png", kPNG}}},
      {.name = "a failed asset registration uploads nothing",
       .args = {"settings", "update", "--icon-path", "notes.txt"},
       .script = {Returns(V0("GetSettings"), ""),
                  Fails(V1("CreateAsset"), grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad"))},
       .sent = {{V0("GetSettings"), ""},
                {V1("CreateAsset"), R"(asset { file_name: "notes.txt" media_type: "text/plain" public: true })"}},
       .status = 1,
       .err = "corvane-cli: error: InvalidArgument: bad\n",
       .files = {{"notes.txt", "hello\n"}},
       .check = [](const GroupRun& run) { EXPECT_TRUE(run.http.empty()); }},
      {.name = "an empty icon file registers nothing",
       .args = {"settings", "update", "--icon-path", "empty.png"},
       .script = {Returns(V0("GetSettings"), "")},
       .sent = {{V0("GetSettings"), ""}},
       .status = 1,
       .err = "corvane-cli: error: asset.Read: EOF\n",
       .files = {{"empty.png", ""}}},
      {.name = "an icon that cannot be opened fails the command line",
       .args = {"settings", "update", "--icon-path", "missing.png"},
       .status = 80,
       .err = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.err, ::testing::HasSubstr("open missing.png: no such file or directory"));
           }},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
