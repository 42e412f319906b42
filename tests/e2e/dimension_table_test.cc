// End-to-end tests of the dimension-table group (version-1 API).
#include <chrono>

#include <gmock/gmock.h>
#include <google/longrunning/operations.pb.h>
#include <gtest/gtest.h>

#include "admin/v1/node_manager_service.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::FakeNode;
using fakenode::Reply;
using ::testing::HasSubstr;

constexpr char kTable[] = "nodes/n/dimensionTables/t";

constexpr char kStored[] = R"(name: "nodes/n/dimensionTables/t" latest_version: 3 asset: "nodes/n/assets/a0"
                              schema { columns { name: "code" type { kind: KIND_STRING } } })";

constexpr char kStoredOut[] =
    "{\n  \"name\": \"nodes/n/dimensionTables/t\",\n  \"latest_version\": \"3\",\n"
    "  \"asset\": \"nodes/n/assets/a0\",\n  \"schema\": {\n    \"columns\": [\n      {\n        \"name\": \"code\",\n"
    "        \"type\": {\n          \"kind\": \"KIND_STRING\"\n        }\n      }\n    ]\n  }\n}\n";

void ExpectProtoJsonError(const GroupRun& run) {
  EXPECT_THAT(run.result.err, HasSubstr("corvane-cli: error: protojson.Unmarshal: "));
}

// An asset registered by the node, to be uploaded to its plain HTTP side.
Script AssetCreated() {
  return OnNode([](FakeNode& node) {
    corvane::admin::v1alpha::Asset asset;
    asset.set_name("nodes/n/assets/a1");
    asset.set_upload_uri(node.http_url() + "/upload/a1");
    node.Push(V1("CreateAsset"), Reply::Of(asset));
  });
}

TEST(DimensionTableE2ETest, Commands) {
  const std::string by_name = R"({"columns": [{"name": "code", "type": {"kind": "KIND_STRING"}},
                                              {"name": "tags", "type": {"kind": "KIND_LIST", "valueType": {"kind": 1},
                                                                        "delimiter": ","}}]})";
  const std::string by_number = R"({"columns": [{"name": "code", "type": {"kind": 4}},
                                                {"name": "tags",
                                                 "type": {"kind": 5, "value_type": {"kind": "KIND_BOOL"},
                                                                          "delimiter": ","}}]})";
  const std::string sent_create = R"(dimension_table_id: "t" dimension_table { schema {
      columns { name: "code" type { kind: KIND_STRING } }
      columns { name: "tags" type { kind: KIND_LIST value_type { kind: KIND_BOOL } delimiter: "," } } } })";
  RunGroupCases({
      {.name = "create with kinds by name",
       .args = {"dimension-table", "create", "t", by_name},
       .script = {Returns(V1("CreateDimensionTable"), kStored)},
       .sent = {{V1("CreateDimensionTable"), sent_create}},
       .out = kStoredOut},
      {.name = "create with kinds by number sends the same",
       .args = {"dimension-table", "create", "t", by_number},
       .sent = {{V1("CreateDimensionTable"), sent_create}},
       .out = "{}\n"},
      {.name = "a short kind name is a parse error",
       .args = {"dimension-table", "create", "t", R"({"columns": [{"name": "c", "type": {"kind": "string"}}]})"},
       .status = 1,
       .err = std::nullopt,
       .check = ExpectProtoJsonError},
      {.name = "an unknown member is a parse error",
       .args = {"dimension-table", "create", "t", R"({"columns": [], "rows": 1})"},
       .status = 1,
       .err = std::nullopt,
       .check = ExpectProtoJsonError},
      {.name = "create without a schema",
       .args = {"dimension-table", "create", "t", ""},
       .status = 1,
       .err = "corvane-cli: error: missing dimension table schema\n"},
      {.name = "update with an empty schema fails before any call",
       .args = {"dimension-table", "update", kTable, ""},
       .status = 1,
       .err = std::nullopt,
       .check = ExpectProtoJsonError},
      {.name = "update sends the whole table back with the new schema",
       .args = {"dimension-table", "update", kTable, R"({"columns": [{"name": "id", "type": {"kind": "KIND_INT64"}}]})",
                "--allow-missing"},
       .script = {Returns(V1("GetDimensionTable"), kStored), Returns(V1("UpdateDimensionTable"), kStored)},
       .sent = {{V1("GetDimensionTable"), R"(name: "nodes/n/dimensionTables/t")"},
                {V1("UpdateDimensionTable"),
                 R"(dimension_table { name: "nodes/n/dimensionTables/t" latest_version: 3 asset: "nodes/n/assets/a0"
                                      schema { columns { name: "id" type { kind: KIND_INT64 } } } }
                    allow_missing: true)"}},
       .out = kStoredOut},
      {.name = "update of a missing table fails at the read, even with --allow-missing",
       .args = {"dimension-table", "update", kTable, R"({"columns": []})", "--allow-missing"},
       .script = {Fails(V1("GetDimensionTable"), grpc::Status(grpc::StatusCode::NOT_FOUND, "no table"))},
       .sent = {{V1("GetDimensionTable"), R"(name: "nodes/n/dimensionTables/t")"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: no table\n"},
      {.name = "get calls the version-1 method with the token and the --timeout deadline",
       .args = {"--timeout", "30s", "dimension-table", "get", kTable},
       .script = {Returns(V1("GetDimensionTable"), kStored)},
       .sent = {{V1("GetDimensionTable"), R"(name: "nodes/n/dimensionTables/t")"}},
       .out = kStoredOut,
       .check =
           [](const GroupRun& run) {
             ASSERT_EQ(run.calls.size(), 1u);
             EXPECT_EQ(run.calls[0].method, "/corvane.admin.v1alpha.NodeManager/GetDimensionTable");
             EXPECT_EQ(run.calls[0].Header("authorization"), "Bearer t");
             ASSERT_TRUE(run.calls[0].deadline.has_value());
             // Set when the call began, 30 s ahead: after the run started,
             // before now.
             EXPECT_LE(*run.calls[0].deadline - std::chrono::system_clock::now(), std::chrono::seconds(30));
             EXPECT_GE(*run.calls[0].deadline - run.started, std::chrono::seconds(29));  // not the 5 s default
           }},
      {.name = "list with --show-deleted prints one response",
       .args = {"dimension-table", "list", "--show-deleted"},
       .script = {Returns(V1("ListDimensionTables"), R"(dimension_tables { name: "nodes/n/dimensionTables/t" }
                                                        next_page_token: "p2" total_size: 2)")},
       .sent = {{V1("ListDimensionTables"), "show_deleted: true"}},
       .out = "{\n  \"dimension_tables\": [\n    {\n      \"name\": \"nodes/n/dimensionTables/t\"\n    }\n  ],\n"
              "  \"next_page_token\": \"p2\",\n  \"total_size\": 2\n}\n"},
      {.name = "delete with --allow-missing",
       .args = {"dimension-table", "delete", kTable, "--allow-missing"},
       .sent = {{V1("DeleteDimensionTable"), R"(name: "nodes/n/dimensionTables/t" allow_missing: true)"}},
       .out = "{}\n"},
      {.name = "attach-asset without a file sends an empty asset and prints the operation",
       .args = {"dimension-table", "attach-asset", kTable},
       .script = {Returns(V1("AttachDimensionTableAsset"), R"(name: "operations/o1")")},
       .sent = {{V1("AttachDimensionTableAsset"), R"(name: "nodes/n/dimensionTables/t")"}},
       .out = "{\n  \"name\": \"operations/o1\"\n}\n"},
      {.name = "attach-asset uploads the file as a private asset first",
       .args = {"dimension-table", "attach-asset", kTable, "--file", "codes.csv"},
       .script = {AssetCreated(), OnNode([](FakeNode& node) {
                    corvane::admin::v1alpha::AttachDimensionTableAssetMetadata metadata;
                    metadata.mutable_request()->set_name(kTable);
                    metadata.set_node_id("n");
                    google::longrunning::Operation op;
                    op.set_name("operations/o2");
                    op.mutable_metadata()->PackFrom(metadata);
                    node.Push(V1("AttachDimensionTableAsset"), Reply::Of(op));
                  })},
       .sent = {{V1("CreateAsset"), R"(asset { file_name: "codes.csv" media_type: "text/plain" })"},
                {V1("AttachDimensionTableAsset"), R"(name: "nodes/n/dimensionTables/t" asset: "nodes/n/assets/a1")"}},
       .out = "{\n  \"name\": \"operations/o2\",\n  \"metadata\": {\n"
              "    \"@type\": \"type.googleapis.com/corvane.admin.v1alpha.AttachDimensionTableAssetMetadata\",\n"
              "    \"request\": {\n      \"name\": \"nodes/n/dimensionTables/t\"\n    },\n    \"node_id\": \"n\"\n"
              "  }\n}\n",
       .files = {{"codes.csv", "code,name\n1,one\n"}},
       .check =
           [](const GroupRun& run) {
             ASSERT_EQ(run.http.size(), 1u);
             EXPECT_EQ(run.http[0].path, "/upload/a1");
             EXPECT_EQ(run.http[0].body, "code,name\n1,one\n");
           }},
      {.name = "a failed registration sends no attach request",
       .args = {"dimension-table", "attach-asset", kTable, "--file", "codes.csv"},
       .script = {Fails(V1("CreateAsset"), grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad"))},
       .sent = {{V1("CreateAsset"), R"(asset { file_name: "codes.csv" media_type: "text/plain" })"}},
       .status = 1,
       .err = "corvane-cli: error: InvalidArgument: bad\n",
       .files = {{"codes.csv", "code,name\n"}}},
  });
}

// Checks that the help of each command holds the texts.
void ExpectHelp(const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>& helps) {
  std::vector<GroupCase> cases;
  for (const auto& [args, texts] : helps) {
    std::string name = "help of";
    for (const std::string& a : args) name += " " + a;
    cases.push_back({.name = name,
                     .args = args,
                     .out = std::nullopt,
                     .check =
                         [texts](const GroupRun& run) {
                           const std::string help = CollapseBlanks(run.result.out);
                           for (const std::string& text : texts) EXPECT_THAT(help, HasSubstr(text));
                         }});
  }
  RunGroupCases(cases);
}

TEST(DimensionTableE2ETest, Help) {
  ExpectHelp({
      {{"dimension-table", "--help"},
       {"Dimension table commands", "Create a dimension table.", "Update a dimension table.", "Get a dimension table.",
        "List dimension tables.", "Delete a dimension table.", "Attach an asset to a dimension table."}},
      {{"dimension-table", "create", "--help"}, {"The dimension table's identifier.", "Schema of the attached asset."}},
      {{"dimension-table", "update", "--help"},
       {"The dimension table's name.", "Schema of the attached asset.",
        "If this flag is set, the command will create the dimension table if it does not exist."}},
      {{"dimension-table", "get", "--help"}, {"The dimension table's name."}},
      {{"dimension-table", "list", "--help"},
       {"If this flag is set, the command will show the dimension tables even if they are soft deleted."}},
      {{"dimension-table", "delete", "--help"},
       {"If this flag is set, the command will not fail if the dimension table does not exist."}},
      {{"dimension-table", "attach-asset", "--help"},
       {"The dimension table's name.", "Path to the dimension table file."}},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
