// The scoring functions of the prospecting and look-alike scripts are plain
// SQL expressions; PostgreSQL evaluates their rendered bodies on the edge
// cases of the information value and of the percentile buckets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "lib/cleanroom/db/prospecting.h"
#include "lib/pgtest/pgtest.h"

namespace corvane::lib::cleanroom::db {
namespace {

// The body of "CREATE TEMP FUNCTION <name>(...) AS (<body>)" in the script.
std::string FunctionBody(const std::string& sql, const std::string& name) {
  size_t at = sql.find("CREATE TEMP FUNCTION " + name + "(");
  EXPECT_NE(at, std::string::npos) << name;
  if (at == std::string::npos) return "";
  size_t open = sql.find(") AS (", at);
  EXPECT_NE(open, std::string::npos) << name;
  open += 5;
  int depth = 0;
  for (size_t i = open; i < sql.size(); ++i) {
    if (sql[i] == '(') ++depth;
    if (sql[i] == ')' && --depth == 0) return sql.substr(open + 1, i - open - 1);
  }
  ADD_FAILURE() << name << ": unclosed body";
  return "";
}

class ProspectingFunctionsDBTest : public pgtest::SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ProspectingParams p;
    p.group_separator = "::";
    for (const RequiredName& n : RequiredNames()) n.In(p) = "t";  // the script names them all
    auto sql = RenderProspecting("prospecting_cleanroom", p);
    ASSERT_TRUE(sql) << sql.error().Message();
    ASSERT_FALSE(db().Exec("CREATE FUNCTION feature_information_value(p float8, q float8) RETURNS float8 "
                           "LANGUAGE sql AS $$ SELECT " +
                           FunctionBody(*sql, "feature_information_value") +
                           " $$;"
                           "CREATE FUNCTION map_rank(k bigint) RETURNS bigint LANGUAGE sql AS $$ SELECT " +
                           FunctionBody(*sql, "map_rank") +
                           " $$;"
                           "CREATE FUNCTION map_decile_rank(k bigint) RETURNS bigint LANGUAGE sql AS $$ SELECT " +
                           FunctionBody(*sql, "map_decile_rank") + " $$;"));
  }

  std::string One(const std::string& query) {
    auto rows = db().Query(query);
    EXPECT_TRUE(rows) << query << ": " << rows.error().Message();
    if (!rows || rows->size() != 1 || rows->front().size() != 1 || !rows->front()[0]) return "<none>";
    return *rows->front()[0];
  }
};

TEST_F(ProspectingFunctionsDBTest, InformationValue) {
  struct Case {
    const char* p;
    const char* q;
    double want;
  };
  const Case cases[] = {
      {"1", "0.5", 0.45 * std::log((0.95 * 0.5) / (0.5 * 0.05))},  // the perturbed branch
      {"0.3", "0", 0.0},
      {"0.3", "1", 0.0},
      {"0.3", "0.1", 0.2 * std::log((0.3 * 0.9) / (0.1 * 0.7))},
      {"0.1", "0.3", -0.2 * std::log((0.1 * 0.7) / (0.3 * 0.9))},
      {"0", "0.2", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.p) + ", " + c.q);
    std::string got = One(std::string("SELECT feature_information_value(") + c.p + ", " + c.q + ")");
    ASSERT_NE(got, "<none>");
    EXPECT_NEAR(std::stod(got), c.want, 1e-12);
  }
}

TEST_F(ProspectingFunctionsDBTest, PercentileBuckets) {
  const std::pair<int, const char*> ranks[] = {{1, "1"},   {10, "10"}, {11, "15"}, {15, "15"}, {16, "20"},
                                               {21, "25"}, {26, "50"}, {50, "50"}, {51, "75"}, {76, "100"},
                                               {100, "100"}};
  for (const auto& [k, want] : ranks) {
    EXPECT_EQ(One("SELECT map_rank(" + std::to_string(k) + ")"), want) << k;
  }
  const std::pair<int, const char*> deciles[] = {{1, "10"}, {3, "30"}, {10, "100"}};
  for (const auto& [k, want] : deciles) {
    EXPECT_EQ(One("SELECT map_decile_rank(" + std::to_string(k) + ")"), want) << k;
  }
}

}  // namespace
}  // namespace corvane::lib::cleanroom::db
