// The literal quoting of the three warehouse dialects side by side, the LIKE
// escaper and the warehouse packages' fixed values.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "lib/bqx/bqx.h"
#include "lib/dataplatform/dataplatform.h"
#include "lib/insights/insights.h"
#include "lib/snowflake/snowflake.h"
#include "lib/sqlx/sqlx.h"

namespace corvane::lib {
namespace {

class SetupEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    bqx::Setup("v57.15.0");
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SetupEnv);

using namespace std::string_literals;

TEST(QuoteLiteralTest, PerDialect) {
  struct Case {
    std::string in, bigquery, snowflake, spark;
  } cases[] = {
      {"", "''", "''", "''"},
      {"plain", "'plain'", "'plain'", "'plain'"},
      {"a'b", R"('a\'b')", "'a''b'", R"('a\'b')"},
      {"\\", R"('\\')", R"('\\')", R"('\\')"},
      {R"(\')", R"('\\\'')", R"('\\''')", R"('\\\'')"},
      {"a\0b"s, R"('a\x00b')", "'a\0b'"s, R"('a\u0000b')"},
      {"l1\nl2\r\t", R"('l1\nl2\r\t')", "'l1\nl2\r\t'", "'l1\nl2\r\t'"},
      {"x' OR '1'='1", R"('x\' OR \'1\'=\'1')", "'x'' OR ''1''=''1'", R"('x\' OR \'1\'=\'1')"},
      {"`\"%_", "'`\"%_'", "'`\"%_'", "'`\"%_'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bqx::QuoteLiteral(c.in), c.bigquery) << c.in;
    EXPECT_EQ(snowflake::QuoteLiteral(c.in), c.snowflake) << c.in;
    EXPECT_EQ(dataplatform::QuoteLiteral(c.in), c.spark) << c.in;
  }
}

TEST(QuoteLiteralTest, BigQueryLiteralHasNoRawLineEnd) {
  for (char c : {'\n', '\r', '\t', '\0'}) {
    std::string q = bqx::QuoteLiteral(std::string("a") + c + "b");
    EXPECT_EQ(q.find(c), std::string::npos) << int(c);
  }
}

TEST(QuoteLiteralTest, ListsAndNames) {
  EXPECT_EQ(dataplatform::QuoteLiterals(std::vector<std::string>{"a", "g", "i4"}), "'a', 'g', 'i4'");
  EXPECT_EQ(dataplatform::QuoteLiterals(std::array<const char*, 2>{"x'", "y"}), R"('x\'', 'y')");
  EXPECT_EQ(dataplatform::QuoteLiterals(std::vector<std::string>{}), "");
  EXPECT_EQ(bqx::EscapeName(R"(a`b\c)"), R"(a\`b\\c)");
  EXPECT_EQ(sqlx::EscapeLike("100%_done"), R"(100\%\_done)");
  EXPECT_EQ(sqlx::EscapeLike(R"(a\b)"), R"(a\\b)");
}

TEST(NamePatternTest, DatasetsAndSnowflakeIdentifiers) {
  for (const char* ok : {"ab", "_a", "data_set_1", "A9"}) EXPECT_TRUE(RE2::FullMatch(ok, bqx::DatasetNamePattern())) << ok;
  for (const char* bad : {"a", "1ab", "a-b", "a.b", ""}) EXPECT_FALSE(RE2::FullMatch(bad, bqx::DatasetNamePattern())) << bad;
  for (const char* ok : {"t", "schema.table", "_a$1.B_2"}) {
    EXPECT_TRUE(RE2::PartialMatch(ok, snowflake::IdentifierPattern())) << ok;
  }
  for (const char* bad : {"a.b.c", "1a", "a.1b", "a b", "a;drop", "a."}) {
    EXPECT_FALSE(RE2::PartialMatch(bad, snowflake::IdentifierPattern())) << bad;
  }
}

TEST(StructureTypeTest, JSONForm) {
  dataplatform::StructureType batch;
  batch.fields.push_back({.name = "batch_id", .type = std::string("long"), .nullable = true, .metadata = {}});
  EXPECT_EQ(batch.JSON().value(),
            R"({"type":"struct","fields":[{"name":"batch_id","type":"long","nullable":true,"metadata":{}}]})");

  auto inner = std::make_shared<dataplatform::StructureType>();
  inner->fields.push_back({.name = "", .type = std::string("string"), .nullable = false, .metadata = {{"z", "1"}, {"a", "2"}}});
  auto arr = std::make_shared<dataplatform::ArrayType>();
  arr->element_type = inner;
  arr->contains_null = true;
  dataplatform::StructureType outer;
  outer.fields.push_back({.name = "items", .type = arr, .nullable = false, .metadata = {}});
  EXPECT_EQ(outer.JSON().value(),
            R"({"type":"struct","fields":[{"name":"items","type":{"type":"array","elementType":)"
            R"({"type":"struct","fields":[{"type":"string","nullable":false,"metadata":{"a":"2","z":"1"}}]},)"
            R"("containsNull":true},"nullable":false,"metadata":{}}]})");

  dataplatform::StructureType broken;
  broken.fields.push_back({.name = "\xff", .type = std::string("long"), .nullable = false, .metadata = {}});
  auto err = broken.JSON();
  ASSERT_FALSE(err);
  EXPECT_TRUE(err.error().Message().starts_with("dataplatform: encode schema as JSON: ")) << err.error().Message();
}

TEST(WarehouseValuesTest, ErrorsAndSettings) {
  struct Case {
    const errors::Error& err;
    const char* text;
  } cases[] = {
      {bqx::ErrDatasetNotFound(), "dataset not found"},
      {bqx::ErrExpected2Parts(), "expected 2 parts"},
      {bqx::ErrMissingDatasetName(), "missing dataset name"},
      {bqx::ErrNoRowsFound(), "no rows found"},
      {dataplatform::ErrScanOneNoRows(), "dataplatform: ScanOne query returned no rows"},
      {dataplatform::ErrScanOneManyRows(), "dataplatform: ScanOne query returned more than one row"},
      {dataplatform::ErrBigQueryNotConfigured(), "bigquery engine is not configured"},
      {sqlx::ErrLockAlreadyAcquired(), "lock was already acquired"},
      {sqlx::ErrChildrenTxNotClosed(), "tx: commit: children tx is not closed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err.Message(), c.text);
    EXPECT_EQ(errors::GetCode(c.err), errors::Code::kUnknown);
  }
  EXPECT_TRUE(bqx::ErrNoRowsFound() == bqx::ErrNoRowsFound());
  EXPECT_EQ(bqx::UserAgent(), "corvane-bqx/v57.15.0");
  EXPECT_EQ(bqx::ReadRetryCodes(),
            (std::vector<errors::Code>{errors::Code::kAborted, errors::Code::kCanceled,
                                       errors::Code::kDeadlineExceeded, errors::Code::kInternal,
                                       errors::Code::kUnavailable}));
  EXPECT_EQ(insights::kClusterStatusWindowSeconds, 2 * 60 * 60);
  EXPECT_EQ(insights::kProfilesWindowMillis, 5LL * 24 * 60 * 60 * 1000);
}

}  // namespace
}  // namespace corvane::lib
