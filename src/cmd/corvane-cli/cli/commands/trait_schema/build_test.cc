#include "cmd/corvane-cli/cli/commands/trait_schema/build.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

namespace corvane::cli::commands {
namespace {

using TraitType = ::admin::TraitSchema::Type;

TraitType TypeFromText(const std::string& text) {
  TraitType t;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &t)) << text;
  return t;
}

TEST(TraitSchemaBuildTest, ColumnNamesFollowTheKeyPattern) {
  const std::string kWant = "big-query-column-name must match ^[a-z_][a-z_0-9]{0,255}$";
  struct Case {
    std::string column;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"_a", true},          {"age_2", true},        {"a" + std::string(255, 'b'), true},
      {"Age", false},        {"2age", false},        {"big-query", false},
      {"a" + std::string(256, 'b'), false},          {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    auto schema = BuildTraitSchema("k", R"({"kind":"int"})", c.column, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(schema.has_value(), c.ok);
    if (!schema) {
      EXPECT_EQ(schema.error().Message(), kWant);
    }
  }
}

TEST(TraitSchemaBuildTest, TypesReadShortNamesOnlyInKinds) {
  struct Case {
    std::string name, json, want;
  };
  const std::vector<Case> cases = {
      {"int", R"({"kind":"int"})", "kind: KIND_INT64"},
      {"list of string, key list_value kept",
       R"({"kind":"list","list_value":{"kind":"string"},"delimiter":","})",
       R"(kind: KIND_LIST list_value { kind: KIND_STRING } delimiter: ",")"},
      {"a delimiter named list is sent as written",
       R"({"kind":"list","list_value":{"kind":"bool"},"delimiter":"list"})",
       R"(kind: KIND_LIST list_value { kind: KIND_BOOL } delimiter: "list")"},
      {"enumeration names, json names and unknown members",
       R"({"kind":"KIND_FLOAT64","mergePolicy":"MERGE_POLICY_MERGE","print_count":"int"})",
       "kind: KIND_FLOAT64 merge_policy: MERGE_POLICY_MERGE"},
      {"an empty object", "{}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto type = ParseTraitType(c.json);
    ASSERT_TRUE(type) << type.error().Message();
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*type, TypeFromText(c.want)))
        << type->ShortDebugString();
  }
  for (const std::string bad : {"", "{", R"({"kind":"integer"})", R"({"kind":"Int"})", "[1]"}) {
    SCOPED_TRACE(bad);
    auto type = ParseTraitType(bad);
    ASSERT_FALSE(type);
    EXPECT_TRUE(type.error().Message().starts_with("schemaTypeUnmarshalOptions.Unmarshal: "))
        << type.error().Message();
  }
}

TEST(TraitSchemaBuildTest, BuildsTheWholeSchema) {
  auto schema = BuildTraitSchema("tier", R"({"kind":"string"})", "tier_col", "Tier", "", std::vector<int32_t>{3, 1});
  ASSERT_TRUE(schema) << schema.error().Message();
  ::admin::TraitSchema want;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"(key: "tier" name: "Tier" type { kind: KIND_STRING } bigquery_trait_info { bigquery_column_name: "tier_col" }
         labels { id: 3 } labels { id: 1 })",
      &want));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*schema, want)) << schema->ShortDebugString();
}

TEST(TraitSchemaBuildTest, DefinitionFiles) {
  auto defs = DecodeTraitDefinitions(R"([
      {"KEY": "age", "Schema_Type": {"kind": "int"}, "bigquery_column_name": "age", "other": [1]},
      {"key": "tier", "schema_type": "x", "name": "Tier", "description": null, "labels": [1, 2]},
      null,
      {"key": "a", "key": "b", "labels": null}])");
  ASSERT_TRUE(defs) << defs.error().Message();
  ASSERT_EQ(defs->size(), 4u);
  EXPECT_EQ((*defs)[0].key, "age");
  EXPECT_EQ((*defs)[0].schema_type, R"({"kind":"int"})");
  EXPECT_EQ((*defs)[0].bigquery_column_name, "age");
  EXPECT_FALSE((*defs)[0].name);
  EXPECT_EQ((*defs)[1].schema_type, R"("x")");
  EXPECT_EQ((*defs)[1].name, "Tier");
  EXPECT_FALSE((*defs)[1].description);
  EXPECT_EQ((*defs)[1].labels, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ((*defs)[2].key, "");
  EXPECT_EQ((*defs)[2].schema_type, "");
  EXPECT_EQ((*defs)[3].key, "b");
  EXPECT_TRUE((*defs)[3].labels.empty());

  auto none = DecodeTraitDefinitions("null");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  for (const std::string bad : {"", "{}", R"([{"key": 1}])", R"([{"labels": [1.5]}])", R"([{"labels": [4294967296]}])",
                                "[1]"}) {
    SCOPED_TRACE(bad);
    auto failed = DecodeTraitDefinitions(bad);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().Message().starts_with("json.Unmarshal: ")) << failed.error().Message();
  }
}

TEST(TraitSchemaBuildTest, DeepNestingIsRefusedBeforeParsing) {
  const std::string deep = "[" + std::string(100000, '{') + std::string(100000, '}') + "]";
  auto defs = DecodeTraitDefinitions(deep);
  ASSERT_FALSE(defs);
  EXPECT_EQ(defs.error().Message(), "json.Unmarshal: exceeded max depth");

  std::string type;
  for (int i = 0; i < 100000; ++i) type += R"({"kind":"list","list_value":)";
  type += "{}" + std::string(100000, '}');
  auto parsed = ParseTraitType(type);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().Message(), "schemaTypeUnmarshalOptions.Unmarshal: exceeded max depth");

  // Brackets inside texts do not count.
  auto texts = DecodeTraitDefinitions(R"([{"key": ")" + std::string(5000, '[') + R"(\""}])");
  ASSERT_TRUE(texts) << texts.error().Message();
  EXPECT_EQ((*texts)[0].key, std::string(5000, '[') + "\"");
}

}  // namespace
}  // namespace corvane::cli::commands
