// End-to-end tests of the trait-schema group: kinds are written and printed
// with their short names, only in "kind" members.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cli/help.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using ::testing::HasSubstr;

constexpr char kColumnError[] = "corvane-cli: error: big-query-column-name must match ^[a-z_][a-z_0-9]{0,255}$\n";

// Labels of the node: two named "default" in other letter cases.
constexpr char kLabels[] = R"(data { id: 1 name: "Default" color: "#fff" }
                              data { id: 2 name: "vip" }
                              data { id: 3 name: "DEFAULT" })";

constexpr char kStoredAge[] = R"(key: "age" name: "Age" description: "KIND_INT64 years" id: 7
                                 type { kind: KIND_INT64 } bigquery_trait_info { bigquery_column_name: "age" }
                                 labels { id: 9 })";

constexpr char kAgeOut[] =
    "{\n  \"key\": \"age\",\n  \"name\": \"Age\",\n  \"description\": \"KIND_INT64 years\",\n"
    "  \"type\": {\n    \"kind\": \"int\"\n  },\n"
    "  \"bigquery_trait_info\": {\n    \"bigquery_column_name\": \"age\"\n  },\n"
    "  \"labels\": [\n    {\n      \"id\": 9\n    }\n  ],\n  \"id\": 7\n}\n";

TEST(TraitSchemaE2ETest, CreateAndUpdate) {
  RunGroupCases({
      {.name = "create sends the int64 kind with the default labels and prints int",
       .args = {"trait-schema", "create", "age", R"({"kind":"int"})", "age", "--name", "Age"},
       .script = {Returns(V0("ListLabels"), kLabels), Returns(V0("CreateTraitSchema"), kStoredAge)},
       .sent = {{V0("ListLabels"), ""},
                {V0("CreateTraitSchema"),
                 R"(schema { key: "age" name: "Age" type { kind: KIND_INT64 }
                             bigquery_trait_info { bigquery_column_name: "age" }
                             labels { id: 1 name: "Default" color: "#fff" } labels { id: 3 name: "DEFAULT" } })"}},
       .out = kAgeOut},
      {.name = "values holding kind words are sent and printed unchanged",
       .args = {"trait-schema", "create", "print_count",
                R"({"kind": "list", "list_value": {"kind": "string"}, "delimiter": "list", "int": 1})", "print_count",
                "--name", "string list", "--description", "", "--labels", "4,2"},
       .script = {Returns(V0("CreateTraitSchema"), R"(key: "print_count" name: "string list"
                                                     type { kind: KIND_LIST list_value { kind: KIND_STRING }
                                                            delimiter: "list" })")},
       .sent = {{V0("CreateTraitSchema"),
                 R"(schema { key: "print_count" name: "string list"
                             type { kind: KIND_LIST list_value { kind: KIND_STRING } delimiter: "list" }
                             bigquery_trait_info { bigquery_column_name: "print_count" }
                             labels { id: 4 } labels { id: 2 } })"}},
       .out = "{\n  \"key\": \"print_count\",\n  \"name\": \"string list\",\n  \"type\": {\n    \"kind\": \"list\",\n"
              "    \"list_value\": {\n      \"kind\": \"string\"\n    },\n    \"delimiter\": \"list\"\n  }\n}\n"},
      {.name = "create without labels on a node without default labels",
       .args = {"trait-schema", "create", "tier", R"({"kind":"KIND_STRING"})", "tier"},
       .script = {Returns(V0("ListLabels"), R"(data { id: 2 name: "defaults" })")},
       .sent = {{V0("ListLabels"), ""},
                {V0("CreateTraitSchema"),
                 R"(schema { key: "tier" type { kind: KIND_STRING }
                             bigquery_trait_info { bigquery_column_name: "tier" } })"}},
       .out = "{}\n"},
      {.name = "a failed label listing ends create",
       .args = {"trait-schema", "create", "tier", R"({"kind":"string"})", "tier"},
       .script = {Fails(V0("ListLabels"), grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no"))},
       .sent = {{V0("ListLabels"), ""}},
       .status = 1,
       .err = "corvane-cli: error: PermissionDenied: no\n"},
      {.name = "a column with a capital letter fails before any call",
       .args = {"trait-schema", "create", "age", R"({"kind":"int"})", "Age"},
       .status = 1,
       .err = kColumnError},
      {.name = "a column of 257 characters fails before any call",
       .args = {"trait-schema", "create", "age", R"({"kind":"int"})", std::string(257, 'a')},
       .status = 1,
       .err = kColumnError},
      {.name = "a type that does not parse fails before any call",
       .args = {"trait-schema", "create", "age", R"({"kind":"integer"})", "age"},
       .status = 1,
       .err = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.err, HasSubstr("corvane-cli: error: schemaTypeUnmarshalOptions.Unmarshal: "));
           }},
      {.name = "update with an empty type keeps the stored one",
       .args = {"trait-schema", "update", "age", "", "--deprecated", "--description", "d", "--labels", "5"},
       .script = {Returns(V0("GetTraitSchema"), kStoredAge), Returns(V0("UpdateTraitSchema"), kStoredAge)},
       .sent = {{V0("GetTraitSchema"), R"(key: "age")"},
                {V0("UpdateTraitSchema"),
                 R"(schema { key: "age" name: "Age" description: "d" id: 7 deprecated: true type { kind: KIND_INT64 }
                             bigquery_trait_info { bigquery_column_name: "age" } labels { id: 5 } })"}},
       .out = kAgeOut},
      {.name = "update replaces the type, keeps labels and column",
       .args = {"trait-schema", "update", "age", R"({"kind":"list","list_value":{"kind":"float"},"delimiter":";"})"},
       .script = {Returns(V0("GetTraitSchema"), kStoredAge)},
       .sent = {{V0("GetTraitSchema"), R"(key: "age")"},
                {V0("UpdateTraitSchema"),
                 R"(schema { key: "age" name: "Age" description: "KIND_INT64 years" id: 7
                             type { kind: KIND_LIST list_value { kind: KIND_FLOAT64 } delimiter: ";" }
                             bigquery_trait_info { bigquery_column_name: "age" } labels { id: 9 } })"}},
       .out = "{}\n"},
      {.name = "update with a bad type fails after the read",
       .args = {"trait-schema", "update", "age", "{"},
       .script = {Returns(V0("GetTraitSchema"), kStoredAge)},
       .sent = {{V0("GetTraitSchema"), R"(key: "age")"}},
       .status = 1,
       .err = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.err, HasSubstr("corvane-cli: error: schemaTypeUnmarshalOptions.Unmarshal: "));
           }},
  });
}

TEST(TraitSchemaE2ETest, Batches) {
  const std::string two = R"([
      {"key": "age", "schema_type": {"kind": "int"}, "bigquery_column_name": "age"},
      {"Key": "interests", "schema_type": {"kind": "list", "list_value": {"kind": "string"}, "delimiter": ","},
       "BigQuery_Column_Name": "interests", "name": "Interests", "labels": [1, 2], "extra": true}])";
  const std::string with_labels = R"([{"key": "a", "schema_type": {"kind": "bool"}, "bigquery_column_name": "a",
                                       "labels": [3]}])";
  RunGroupCases({
      {.name = "batch-create fetches the default labels once, for entries without labels",
       .args = {"trait-schema", "batch-create", "defs.json"},
       .script = {Returns(V0("ListLabels"), kLabels),
                  Returns(V0("BatchCreateTraitSchemas"), R"(schemas { key: "age" type { kind: KIND_INT64 } }
                                                           schemas { key: "interests" type { kind: KIND_LIST
                                                                     list_value { kind: KIND_STRING } } })")},
       .sent = {{V0("ListLabels"), ""},
                {V0("BatchCreateTraitSchemas"),
                 R"(requests { schema { key: "age" type { kind: KIND_INT64 }
                                        bigquery_trait_info { bigquery_column_name: "age" }
                                        labels { id: 1 name: "Default" color: "#fff" }
                                        labels { id: 3 name: "DEFAULT" } } }
                    requests { schema { key: "interests" name: "Interests"
                                        type { kind: KIND_LIST list_value { kind: KIND_STRING } delimiter: "," }
                                        bigquery_trait_info { bigquery_column_name: "interests" }
                                        labels { id: 1 } labels { id: 2 } } })"}},
       .out = "{\n  \"schemas\": [\n    {\n      \"key\": \"age\",\n      \"type\": {\n        \"kind\": \"int\"\n"
              "      }\n    },\n    {\n      \"key\": \"interests\",\n      \"type\": {\n        \"kind\": \"list\",\n"
              "        \"list_value\": {\n          \"kind\": \"string\"\n        }\n      }\n    }\n  ]\n}\n",
       .files = {{"defs.json", two}}},
      {.name = "batch-create where every entry has labels lists no labels",
       .args = {"trait-schema", "batch-create", "defs.json"},
       .sent = {{V0("BatchCreateTraitSchemas"),
                 R"(requests { schema { key: "a" type { kind: KIND_BOOL }
                                        bigquery_trait_info { bigquery_column_name: "a" } labels { id: 3 } } })"}},
       .out = "{}\n",
       .files = {{"defs.json", with_labels}}},
      {.name = "batch-create of an empty array",
       .args = {"trait-schema", "batch-create", "defs.json"},
       .status = 1,
       .err = "corvane-cli: error: file must contain at least one trait definition\n",
       .files = {{"defs.json", "[]"}}},
      {.name = "one bad entry among good ones sends nothing",
       .args = {"trait-schema", "batch-create", "defs.json"},
       .status = 1,
       .err = "corvane-cli: error: trait \"Bad\\tKey\": big-query-column-name must match ^[a-z_][a-z_0-9]{0,255}$\n",
       .files = {{"defs.json", R"([{"key": "a", "schema_type": {"kind": "int"}, "bigquery_column_name": "a"},
                                   {"key": "Bad\tKey", "schema_type": {"kind": "int"},
                                    "bigquery_column_name": "Bad"}])"}}},
      {.name = "a file that is no JSON array",
       .args = {"trait-schema", "batch-create", "defs.json"},
       .status = 1,
       .err = std::nullopt,
       .files = {{"defs.json", R"({"key": "a"})"}},
       .check =
           [](const GroupRun& run) { EXPECT_THAT(run.result.err, HasSubstr("corvane-cli: error: json.Unmarshal: ")); }},
      {.name = "batch-create of a missing file fails the command line",
       .args = {"trait-schema", "batch-create", "missing.json"},
       .status = 80,
       .err = std::nullopt},
      {.name = "batch-delete prints the response, then fails for 2 of 5 keys",
       .args = {"trait-schema", "batch-delete", "a", "b", "c", "d", "e"},
       .script = {Returns(V0("BatchDeleteTraitSchemas"),
                          R"(deleted_keys: ["a", "c", "e"] errors { key: "b" message: "in use" }
                             errors { key: "d" message: "not found" })")},
       .sent = {{V0("BatchDeleteTraitSchemas"), R"(keys: ["a", "b", "c", "d", "e"])"}},
       .out = "{\n  \"deleted_keys\": [\n    \"a\",\n    \"c\",\n    \"e\"\n  ],\n  \"errors\": [\n    {\n"
              "      \"key\": \"b\",\n      \"message\": \"in use\"\n    },\n    {\n      \"key\": \"d\",\n"
              "      \"message\": \"not found\"\n    }\n  ]\n}\n",
       .status = 1,
       .err = "corvane-cli: error: 2 of 5 trait schemas could not be deleted\n"},
      {.name = "batch-delete takes the keys of a file",
       .args = {"trait-schema", "batch-delete", "-f", "defs.json"},
       .script = {Returns(V0("BatchDeleteTraitSchemas"), R"(deleted_keys: ["age", ""])")},
       .sent = {{V0("BatchDeleteTraitSchemas"), R"(keys: ["age", "interests", ""])"}},
       .out = "{\n  \"deleted_keys\": [\n    \"age\",\n    \"\"\n  ]\n}\n",
       .files = {{"defs.json", R"([{"key": "age"}, {"KEY": "interests", "schema_type": 5}, {}])"}}},
      {.name = "batch-delete of an empty file",
       .args = {"trait-schema", "batch-delete", "--from-file", "defs.json"},
       .status = 1,
       .err = "corvane-cli: error: file must contain at least one trait entry\n",
       .files = {{"defs.json", "null"}}},
      {.name = "batch-delete with keys and a file",
       .args = {"trait-schema", "batch-delete", "a", "--from-file", "defs.json"},
       .status = 80,
       .err = "corvane-cli: error: provide either trait keys or --from-file, not both\n",
       .files = {{"defs.json", R"([{"key": "age"}])"}}},
      {.name = "batch-delete with neither",
       .args = {"trait-schema", "batch-delete"},
       .status = 80,
       .err = "corvane-cli: error: provide either trait keys or --from-file, not both\n"},
  });
}

TEST(TraitSchemaE2ETest, ReadListDelete) {
  RunGroupCases({
      {.name = "get by key",
       .args = {"trait-schema", "get", "age"},
       .script = {Returns(V0("GetTraitSchema"), kStoredAge)},
       .sent = {{V0("GetTraitSchema"), R"(key: "age")"}},
       .out = kAgeOut},
      {.name = "get by id",
       .args = {"trait-schema", "get", "--by-id", "7"},
       .sent = {{V0("GetTraitSchema"), "id: 7"}},
       .out = "{}\n"},
      {.name = "get by an id that is no number",
       .args = {"trait-schema", "get", "--by-id", "age"},
       .status = 1,
       .err = "corvane-cli: error: The key is being interpreted as an id and must be a valid integer\n"},
      {.name = "get by an id beyond 32 bits",
       .args = {"trait-schema", "get", "--by-id", "4294967303"},
       .status = 1,
       .err = "corvane-cli: error: The key is being interpreted as an id and must be a valid integer\n"},
      {.name = "list of all pages with filters, kinds by their short names",
       .args = {"trait-schema", "list", "--types", "list-int,string", "--labels", "1,2", "--exclude-deprecated"},
       .script = {Pages(V0("ListTraitSchemas"),
                        {FromText("admin.TraitSchema",
                                  R"(key: "a" type { kind: KIND_LIST list_value { kind: KIND_INT64 } })"),
                         FromText("admin.TraitSchema",
                                  R"(key: "b" description: "KIND_BOOL" type { kind: KIND_BOOL })")})},
       .sent = {{V0("ListTraitSchemas"),
                 R"(filters { types { list_value { kind: KIND_INT64 } } types { kind: KIND_STRING }
                              labels { id: 1 } labels { id: 2 } exclude_deprecated: true }
                    pagination { page: 0 size: 100 })"}},
       .out = "{\"key\":\"a\",\"type\":{\"kind\":\"list\",\"list_value\":{\"kind\":\"int\"}}}\n"
              "{\"key\":\"b\",\"description\":\"KIND_BOOL\",\"type\":{\"kind\":\"bool\"}}\n"},
      {.name = "one page prints the response with the enumeration names",
       .args = {"trait-schema", "list", "-p", "0", "--types", "float"},
       .script = {Pages(V0("ListTraitSchemas"),
                        {FromText("admin.TraitSchema", R"(key: "a" type { kind: KIND_FLOAT64 })")})},
       .sent = {{V0("ListTraitSchemas"),
                 R"(filters { types { kind: KIND_FLOAT64 } } pagination { page: 0 size: 100 })"}},
       .out = "{\n  \"data\": [\n    {\n      \"key\": \"a\",\n      \"type\": {\n        \"kind\": \"KIND_FLOAT64\"\n"
              "      }\n    }\n  ],\n  \"pagination\": {\n    \"total\": \"1\"\n  }\n}\n"},
      {.name = "list refuses the type list before any call",
       .args = {"trait-schema", "list", "--types", "int,list"},
       .status = 1,
       .err = "corvane-cli: error: Type list is not one of: string, bool, int, float, list-string, list-bool, "
              "list-int, list-float\n"},
      {.name = "delete prints the empty answer",
       .args = {"trait-schema", "delete", "age"},
       .sent = {{V0("DeleteTraitSchema"), R"(key: "age")"}},
       .out = "{}\n"},
  });
}

TEST(TraitSchemaE2ETest, Help) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> helps = {
      {{"trait-schema", "--help"},
       {"Trait schema commands", "Create a trait schema.",
        "Create multiple trait schemas from a JSON file in one batch.",
        "Update a trait schema.", "Get a trait schema.", "List trait schemas.", "Delete a trait schema.",
        "Delete multiple trait schemas in one batch."}},
      {{"trait-schema", "create", "--help"},
       {"The trait's key.", "The name of the column in bigquery of this trait.", "Name for the trait.",
        "Description for the trait.",
        "Comma separated list of label IDs to filter on trait schemas that have those labels attached."}},
      {{"trait-schema", "batch-create", "--help"}, {"Path to a JSON file holding an array of trait definitions."}},
      {{"trait-schema", "update", "--help"},
       {"Mark the trait as deprecated. Deprecated traits cannot be referenced in new or updated resources and cannot "
        "be undeprecated."}},
      {{"trait-schema", "get", "--help"},
       {"If this flag is set that key is interpreted as the trait schemas id and not the key."}},
      {{"trait-schema", "list", "--help"},
       {"Comma separated list of trait types to filter on trait schemas that have those types defined. Accepted "
        "values are: string, bool, int, float, list-string, list-bool, list-int, list-float",
        "Exclude deprecated trait schemas from the results."}},
      {{"trait-schema", "delete", "--help"}, {"The trait's key."}},
      {{"trait-schema", "batch-delete", "--help"},
       {"Trait keys to delete.",
        "JSON file of trait definitions (same format as batch-create); their keys are deleted."}},
  };
  // Texts shown as written, their prose re-flowed to the width and the JSON
  // examples as they stand.
  const std::vector<std::pair<std::string, std::string>> extras = {
      {"create",
       "\nThe possible kinds are bool, int, float, string and list.\nschema_type should be formated as json like "
       "so:\n\n{\n\t\"kind\": \"list\",\n\t\"list_value\": {\n\t\t\"kind\": \"int\",\n\t},\n\t\"delimiter\": "
       "\",\",\n}"},
      {"update",
       "\nThe possible kinds are bool, int, float, string and list.\nschema_type should be formated as json like "
       "so:\n{\n\t\"kind\": \"list\",\n\t\"list_value\": {\n\t\t\"kind\": \"int\",\n\t},\n\t\"delimiter\": "
       "\",\",\n}"},
      {"batch-create",
       "\nThe file must contain a JSON array of trait definitions. Each entry mirrors the create\ncommand; "
       "schema_type uses the kinds bool, int, float, string and list. Example:\n\n[\n\t{\"key\": \"age\", "
       "\"schema_type\": {\"kind\": \"int\"}, \"bigquery_column_name\": \"age\"},\n\t{\n\t\t\"key\": "
       "\"interests\",\n\t\t\"schema_type\": {\"kind\": \"list\", \"list_value\": {\"kind\": \"string\"}, "
       "\"delimiter\": \",\"},\n\t\t\"bigquery_column_name\": \"interests\",\n\t\t\"name\": "
       "\"Interests\",\n\t\t\"labels\": [1, 2]\n\t}\n]"},
      {"batch-delete",
       "\nDelete trait schemas by key. Pass keys as arguments, or --from-file pointing at a JSON array.\nThe file "
       "may be a full batch-create file or a minimal list of keys \u2014 only \"key\" is read:\n\n[{\"key\": "
       "\"age\"}, {\"key\": \"tier\"}]"},
  };
  std::vector<GroupCase> cases;
  for (const auto& [args, texts] : helps) {
    cases.push_back({.name = "help of " + args[args.size() - 2],
                     .args = args,
                     .out = std::nullopt,
                     .check =
                         [texts](const GroupRun& run) {
                           const std::string help = CollapseBlanks(run.result.out);
                           for (const std::string& text : texts) EXPECT_THAT(help, HasSubstr(text));
                         }});
  }
  for (const auto& [leaf, text] : extras) {
    cases.push_back({.name = "extra help of " + leaf,
                     .args = {"trait-schema", leaf, "--help"},
                     .out = std::nullopt,
                     // Help is laid out for 80 columns when the width is unknown.
                     .check = [text](const GroupRun& run) {
                       EXPECT_THAT(run.result.out, HasSubstr(lib::cli::ReflowHelp(text, 80)));
                     }});
  }
  RunGroupCases(cases);
}

}  // namespace
}  // namespace corvane::tests::e2e
