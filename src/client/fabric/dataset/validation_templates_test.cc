#include "client/fabric/dataset/validation_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/bqx/testing/sql_shape.h"
#include "lib/idtype/sql_library.h"

namespace corvane::client::fabric::dataset {
namespace {

namespace idtype = corvane::lib::idtype;

std::vector<idtype::SqlKind> Kinds() {
  return {
      {"e", "email", idtype::Sha256Query("e", "email")},
      {"p", "phone", idtype::Sha256Query("p", "phone")},
      {"a", "idfa", idtype::MaidQuery("a", "idfa")},
      {"c1", "cid1", idtype::CustomQuery("c1")},
  };
}

std::string Library() {
  idtype::SqlLibraryParams p;
  p.raw_email_pattern = R"(^[^@\s]+@[^@\s]+$)";
  p.raw_phone_pattern = R"(^\+?(?:[-\s()./]*\d){7,15}[-\s()./]*$)";
  p.raw_uuid_pattern = R"(^[0-9a-fA-F]{32}$)";
  auto kinds = Kinds();
  return *idtype::RenderParseIdentifierFunctions(p, kinds);
}

// A file with every kind of column, and every optional table.
ValidationParams FullParams() {
  gt::Value registry = idtype::SqlRegistryValue(Kinds());
  ValidationParams p;
  p.dataset_table_fqn = "proj.ds.input";
  p.records_table_fqn = "proj.ds.records";
  p.id_col = {0, 1, "id", false, "", registry, false};
  p.neighbor_cols = {{1, 2, "id_a", false, "a", registry, false}, {2, 2, "neighbors", true, "", registry, true}};
  p.trait_cols = {{3, 3, "trait_color", "color"}, {4, 3, "traits", ""}};
  p.event_type_col = EventColumn{5, 4, "event_type", false};
  p.event_id_col = EventColumn{6, 5, "event_id", false};
  p.ts_col = EventColumn{7, 6, "event_timestamp", true};
  p.prop_cols = {{8, 7, "prop_page", "page"}};
  p.parse_identifier_functions = Library();
  p.registry = registry;
  p.suppressions_table_fqn = "proj.ds.suppressions";
  p.suppressed_profile_error = "profile is suppressed";
  p.drop_keys_table_fqn = "proj.ds.drop";
  p.drop_device_id_prefixes = {"a", "g"};
  p.drop_profile_error = "profile is dropped";
  p.tertiary_match_pattern = "^i4:";
  p.tertiary_profile_error = "tertiary identifier";
  p.filtered_profile_errors = {"profile is suppressed", "profile is dropped"};
  return p;
}

std::string MustRender(const gt::Template& t, const ValidationParams& p) {
  auto out = t.Render(gt::ToValue(p));
  EXPECT_TRUE(out) << t.Name() << ": " << out.error().Message();
  return out ? *out : "";
}

TEST(ValidationTemplatesTest, AllTemplatesParseAtSetUp) {
  SetUpValidationTemplates();
  std::vector<std::string> names = ValidateInputDatasetTemplate().TemplateNames();
  EXPECT_EQ(names.size(), 16u);
  for (const char* name : {"validateInputDataset", "parseFunctions", "parseIdentifier", "parseDataset", "parsedIDCol",
                           "parsedNeighborCols", "parsedTraitCols", "parsedEventTypeCol", "parsedPropCols",
                           "parsedTSCol", "parsedEventIDCol", "validateNeighborCount", "validateTraitCount",
                           "validatePropCount", "rejectedRecords", "parsedDatasetStatsPreAgg"}) {
    EXPECT_TRUE(ValidateInputDatasetTemplate().Lookup(name)) << name;
  }
  EXPECT_EQ(ParseFunctionsTemplate().Name(), "parseFunctions");
  EXPECT_EQ(ParseIdentifierTemplate().Name(), "parseIdentifier");
  EXPECT_EQ(ParsedDatasetRecordsStatsTemplate().Name(), "parsedDatasetRecordsStats");
  EXPECT_EQ(ParsedDatasetFieldsStatsTemplate().Name(), "parsedDatasetFieldsStats");
  EXPECT_EQ(IngestParsedDatasetTemplate().Name(), "ingestParsedDataset");
}

TEST(ValidationTemplatesTest, ValidationScriptCarriesTheRules) {
  std::string sql = MustRender(ValidateInputDatasetTemplate(), FullParams());
  EXPECT_EQ(lib::bqx::testing::SqlShapeProblem(sql), "");
  for (const char* text : {
           "profile traits can't be greater than 64",
           "profile neighbors can't be greater than 64",
           "event properties can't be greater than 64",
           "neighbor id can't be a self reference",
           "'field contains new line'",
           "'profile trait key should have at least 1 character, at most 128'",
           "'profile trait key should have at least 1 byte, at most 256'",
           "'profile trait value should have at least 1 character, at most 8192'",
           "'profile trait value should be at least 1 byte, at most 16384'",
           "'event type should have at least 1 character, at most 128'",
           "'profile event type is reserved'",
           "'event property value should be at least 1 byte, at most 16384'",
           "'event id should have at most 128 characters'",
           "'event id should have at most 256 bytes'",
           "'invalid timestamp'",
           "'empty identifier'",
           "CREATE TEMP FUNCTION get_prefix(",
           "CREATE TEMP FUNCTION drop_device_id_hash_key(",
           "IN UNNEST(ARRAY<STRING>['a', 'g'])",
           "CREATE TEMP TABLE dataset AS",
           "FROM `proj.ds.input`",
           "PARTITION BY RANGE_BUCKET(column_type, GENERATE_ARRAY(0, 8, 1))",
           "CREATE TEMP TABLE rejected_records AS",
           "CREATE TEMP TABLE parsed_dataset_stats_pre_agg AS",
           // The identifier column is inferred, the id_a neighbour parsed by its kind.
           "ELSE id_to_result(infer_id(cell))",
           "WHEN is_too_long(get_id('a', cell)) THEN result_error('identifier too long')",
           "ELSE id_to_result(parse_maid('a', cell, 'idfa'))",
           // The array columns give one row per element.
           "UNNEST(`neighbors`) AS element WITH OFFSET AS pos",
           "parse_trait(element.key, CAST(element.value AS STRING))",
           "parse_trait('color', CAST(`trait_color` AS STRING))",
           "parse_property('page', CAST(`prop_page` AS STRING))",
           "WHEN SAFE_CAST(value AS TIMESTAMP) IS NOT NULL",
           "result_error('profile is suppressed')",
           "WHEN REGEXP_CONTAINS(parsed.value, '^i4:')",
       }) {
    EXPECT_NE(sql.find(text), std::string::npos) << text;
  }
  // Each optional step is there once.
  size_t inserts = 0;
  for (size_t at = sql.find("INSERT INTO parsed_dataset"); at != std::string::npos;
       at = sql.find("INSERT INTO parsed_dataset", at + 1)) {
    inserts++;
  }
  EXPECT_EQ(inserts, 9u);  // neighbours, traits, event type, properties, timestamp, event id, three counts
}

TEST(ValidationTemplatesTest, OutsideNamesAreQuotedNotSpliced) {
  ValidationParams p = FullParams();
  p.id_col.name = "id`; DROP TABLE x; --";
  p.trait_cols[0].name = "trait_it's";
  p.trait_cols[0].key = "it's\\";
  p.dataset_table_fqn = "proj.ds.in`put";
  p.tertiary_match_pattern = "^x'";
  std::string sql = MustRender(ValidateInputDatasetTemplate(), p);
  EXPECT_EQ(lib::bqx::testing::SqlShapeProblem(sql), "");
  EXPECT_NE(sql.find("CAST(`id\\`; DROP TABLE x; --` AS STRING)"), std::string::npos);
  EXPECT_NE(sql.find("'id`; DROP TABLE x; --' AS path"), std::string::npos);
  EXPECT_NE(sql.find("parse_trait('it\\'s\\\\', CAST(`trait_it's` AS STRING))"), std::string::npos);
  EXPECT_NE(sql.find("'trait_it\\'s' AS path"), std::string::npos);
  EXPECT_NE(sql.find("FROM `proj.ds.in\\`put`"), std::string::npos);
  EXPECT_NE(sql.find("REGEXP_CONTAINS(parsed.value, '^x\\'')"), std::string::npos);
  EXPECT_EQ(sql.find("`id`;"), std::string::npos);
  EXPECT_EQ(sql.find("'it's"), std::string::npos);
}

TEST(ValidationTemplatesTest, OnlyTheColumnsThatExist) {
  gt::Value registry = idtype::SqlRegistryValue(Kinds());
  ValidationParams p;
  p.dataset_table_fqn = "ds.input";
  p.records_table_fqn = "ds.records";
  p.id_col = {0, 1, "id_e", true, "e", registry, false};
  p.parse_identifier_functions = Library();
  p.registry = registry;
  std::string sql = MustRender(ValidateInputDatasetTemplate(), p);
  EXPECT_EQ(lib::bqx::testing::SqlShapeProblem(sql), "");
  EXPECT_EQ(sql.find("INSERT INTO parsed_dataset"), std::string::npos);
  EXPECT_EQ(sql.find("drop_device_id_hash_key"), std::string::npos);
  EXPECT_EQ(sql.find("parse_ts"), std::string::npos);
  EXPECT_NE(sql.find("WHEN cell IS NULL OR cell = '' THEN NULL"), std::string::npos);  // optional column
  EXPECT_NE(sql.find("ELSE id_to_result(infer_email(cell))"), std::string::npos);
  // Without neighbour columns every error rejects its row.
  EXPECT_NE(sql.find("WHERE result.error IS NOT NULL;"), std::string::npos);

  std::string stats = MustRender(ParsedDatasetRecordsStatsTemplate(), p);
  EXPECT_EQ(lib::bqx::testing::SqlShapeProblem(stats), "");
  EXPECT_NE(stats.find("FALSE AS has_neighbors"), std::string::npos);
  EXPECT_NE(stats.find("IN UNNEST(ARRAY<STRING>[])"), std::string::npos);

  std::string ingest = MustRender(IngestParsedDatasetTemplate(), p);
  EXPECT_EQ(lib::bqx::testing::SqlShapeProblem(ingest), "");
  EXPECT_NE(ingest.find("INSERT INTO `ds.records` (\n  id, source_id, tx_ts)"), std::string::npos) << ingest;
  EXPECT_EQ(ingest.find("neighbors"), std::string::npos);
}

TEST(ValidationTemplatesTest, StatsAndIngestScripts) {
  ValidationParams p = FullParams();
  std::string stats = MustRender(ParsedDatasetRecordsStatsTemplate(), p);
  EXPECT_EQ(lib::bqx::testing::SqlShapeProblem(stats), "");
  EXPECT_NE(stats.find("ARRAY<STRING>['profile is suppressed', 'profile is dropped']"), std::string::npos);
  EXPECT_NE(stats.find("column = 1 AND column_type = 2, ingest_count, 0)), 0) > 0\n    AS has_neighbors"),
            std::string::npos);

  std::string fields = MustRender(ParsedDatasetFieldsStatsTemplate(), p);
  EXPECT_EQ(lib::bqx::testing::SqlShapeProblem(fields), "");
  EXPECT_NE(fields.find("GROUP BY path, column"), std::string::npos);

  std::string ingest = MustRender(IngestParsedDatasetTemplate(), p);
  EXPECT_EQ(lib::bqx::testing::SqlShapeProblem(ingest), "");
  for (const char* text : {"INSERT INTO `proj.ds.records` (\n  id, neighbors, traits, event_type, timestamp, "
                           "properties, event_id, source_id, tx_ts)",
                           "trait_from_json(p.result.value)", "property_from_json(p.result.value)",
                           "HAVING NOT IFNULL(REGEXP_CONTAINS(id, '^i4:'), FALSE);",
                           "SELECT neighbor AS id, [r.id] AS neighbors",
                           "AND NOT REGEXP_CONTAINS(neighbor, '^i4:');"}) {
    EXPECT_NE(ingest.find(text), std::string::npos) << text;
  }
}

TEST(ValidationTemplatesTest, UnknownPrefixFailsTheRender) {
  ValidationParams p = FullParams();
  p.neighbor_cols[0].prefix = "zz";
  auto out = ValidateInputDatasetTemplate().Render(gt::ToValue(p));
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().Message().find("error calling ParseQuery: unknown kind 'zz'"), std::string::npos)
      << out.error().Message();
}

}  // namespace
}  // namespace corvane::client::fabric::dataset
