// match_run chooses a parsing function per source column with LIKE patterns
// that ignore case; PostgreSQL's ILIKE has the same wildcards, so it runs the
// rendered choice against sample column names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/cleanroom/db/partner_utility.h"
#include "lib/idtype/idtype.h"
#include "lib/pgtest/pgtest.h"

namespace corvane::lib::cleanroom::db {
namespace {

// The CASE expression of match_run, taken from the JavaScript strings that
// build it.
std::string ColumnChoice() {
  auto install = RenderInstallScript({"util_db"});
  EXPECT_TRUE(install) << install.error().Message();
  if (!install) return "";
  for (const std::string& statement : *install) {
    size_t begin = statement.find("\"select column_name, case \"");
    if (begin == std::string::npos) continue;
    size_t end = statement.find("\"end from table(", begin);
    std::string out;
    for (size_t at = statement.find('"', begin); at < end; at = statement.find('"', at)) {
      size_t close = statement.find('"', at + 1);
      out += statement.substr(at + 1, close - at - 1);
      at = close + 1;
    }
    return out.substr(std::string("select column_name, ").size()) + "end";
  }
  ADD_FAILURE() << "match_run has no column choice";
  return "";
}

class ColumnChoiceDBTest : public pgtest::SchemaTest {
 protected:
};

TEST_F(ColumnChoiceDBTest, FirstMatchingPatternChoosesTheFunction) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"id_utiq_2024", "parse_utiq"}, {"ID_E", "parse_email"},    {"id_email", "parse_email"},
      {"id_phone", "parse_phone"},    {"Id_I4", "parse_ipv4"},    {"id_i6_net", "parse_ipv6"},
      {"id_aaid", "parse_apple"},     {"id_gaid", "parse_google"}, {"id_rida", "parse_roku"},
      {"id_samsung", "parse_samsung"}, {"id_fire", "parse_amazon"}, {"id_netid", "parse_net_id"},
      {"id_zip", "parse_postal_code"}, {"id_id5", "parse_id5"},   {"idxe", "parse_email"},
      {"idfoo", "parse_id"},          {"ID", "parse_id"},         {"email", "NULL"},
      // "_" is a wildcard: i, d, e, n matches "id_n%".
      {"identifier", "parse_net_id"},
      {"user_id", "NULL"},
  };
  std::string values;
  for (const auto& [column, want] : cases) {
    if (!values.empty()) values += ", ";
    values += "('" + column + "')";
  }
  auto rows = db().Query("SELECT column_name, coalesce(" + ColumnChoice() + ", 'NULL') FROM (VALUES " + values +
                         ") AS c(column_name)");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ((*rows)[i][0].value_or(""), cases[i].first);
    EXPECT_EQ((*rows)[i][1].value_or(""), cases[i].second) << cases[i].first;
  }
}

}  // namespace
}  // namespace corvane::lib::cleanroom::db
