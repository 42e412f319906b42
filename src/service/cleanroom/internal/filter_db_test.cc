// Compiled clean-room list filters run against a small PostgreSQL table set.
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/pgtest/pgtest.h"
#include "service/cleanroom/internal/internal.h"

namespace corvane::service::cleanroom {
namespace {

class CleanroomFilterDBTest : public lib::pgtest::SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(db().Exec(R"(
      SET TIME ZONE 'Asia/Tokyo';
      CREATE TABLE cleanrooms (
        name text PRIMARY KEY, cleanroom_title text NOT NULL, cleanroom_type text NOT NULL,
        state text NOT NULL, initiator text NOT NULL, initiator_member_name text NOT NULL,
        create_time timestamptz NOT NULL, update_time timestamptz NOT NULL, expire_time timestamptz NOT NULL);
      CREATE TABLE participants (
        cleanroom_name text NOT NULL REFERENCES cleanrooms, member_name text NOT NULL,
        archived boolean NOT NULL, state text NOT NULL, owner boolean NOT NULL);
      CREATE TABLE results (cleanroom_name text NOT NULL REFERENCES cleanrooms, result_type text NOT NULL);
      INSERT INTO cleanrooms VALUES
        ('cleanrooms/alpha', 'Summer 50% sale', 'activation', 'in_progress', 'acme', 'members/acme',
         '2024-01-01 00:00:00Z', '2024-01-02 00:00:00Z', '2024-02-01 00:00:00Z'),
        ('cleanrooms/beta', 'x'' OR ''1''=''1', 'analysis', 'ended', 'acme', 'members/acme',
         '2024-03-01 00:00:00Z', '2024-03-02 00:00:00Z', '2024-04-01 00:00:00Z'),
        ('cleanrooms/gamma', 'Winter_sale', 'prospecting', 'error', 'bolt', 'members/bolt',
         '2024-05-01 00:00:00Z', '2024-05-02 00:00:00Z', '2024-06-01 00:00:00Z');
      INSERT INTO participants VALUES
        ('cleanrooms/alpha', 'members/acme', false, 'done', true),
        ('cleanrooms/beta', 'members/acme', true, 'done', true),
        ('cleanrooms/gamma', 'members/acme', false, 'invited', false);
      INSERT INTO results VALUES
        ('cleanrooms/alpha', 'match'), ('cleanrooms/alpha', 'analysis_pair'),
        ('cleanrooms/gamma', 'prospecting');
    )"));
  }

  // The clean-room list of member acme: the filter's condition joins the
  // statement's own condition, whose placeholder $1 comes first.
  std::vector<std::string> List(const std::string& filter) {
    auto cond = internal::CleanroomFilterCompiler().CompileToSQLWithOffset(filter, 1);
    EXPECT_TRUE(cond) << filter << ": " << cond.error().Message();
    if (!cond) return {};
    std::string sql = R"(
      SELECT "cleanrooms"."name"
      FROM "cleanrooms"
      JOIN "participants" ON "participants"."cleanroom_name" = "cleanrooms"."name"
      CROSS JOIN LATERAL (
        SELECT coalesce(array_agg(r.result_type), '{}') AS result_types
        FROM results r WHERE r.cleanroom_name = "cleanrooms"."name") rt
      WHERE "participants"."member_name" = $1)";
    if (!cond->sql.empty()) sql += " AND " + cond->sql;
    sql += " ORDER BY 1";
    std::vector<lib::pgtest::Value> params{std::string("members/acme")};
    for (const auto& a : cond->args) {
      params.emplace_back(std::visit(
          [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
            else return std::to_string(v);
          },
          a));
    }
    auto rows = db().Query(sql, params);
    EXPECT_TRUE(rows) << sql << ": " << rows.error().Message();
    std::vector<std::string> names;
    if (rows) {
      for (const auto& r : *rows) names.push_back(*r[0]);
    }
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(CleanroomFilterDBTest, FiltersSelectTheExpectedRows) {
  struct Case {
    const char* filter;
    Names want;
  } cases[] = {
      {"", {"cleanrooms/alpha", "cleanrooms/beta", "cleanrooms/gamma"}},
      {"type = ACTIVATION", {"cleanrooms/alpha"}},
      {"state = ENDED OR state = FAILED", {"cleanrooms/beta", "cleanrooms/gamma"}},
      {"is_archived = true", {"cleanrooms/beta"}},
      {"NOT is_archived = 1 AND participant_role = INITIATOR", {"cleanrooms/alpha"}},
      {"participant_role = PARTICIPANT", {"cleanrooms/gamma"}},
      {"participant_state = INVITED", {"cleanrooms/gamma"}},
      {"result_type:INSIGHTS_PAIR", {"cleanrooms/alpha"}},
      {"result_type:PROSPECTING OR result_type:ACTIVATION", {"cleanrooms/alpha", "cleanrooms/gamma"}},
      {R"(create_time >= timestamp("2024-03-01T00:00:00Z"))", {"cleanrooms/beta", "cleanrooms/gamma"}},
      // 01:00 at +02:00 is 23:00 UTC the day before: beta expires an hour later.
      {R"(expire_time < timestamp("2024-04-01T01:00:00+02:00"))", {"cleanrooms/alpha"}},
      {R"(expire_time < timestamp("2024-04-01T03:00:00+02:00"))", {"cleanrooms/alpha", "cleanrooms/beta"}},
      {R"(initiator = "acme" AND initiator_member_name = "members/acme")", {"cleanrooms/alpha", "cleanrooms/beta"}},
      {R"(MATCH(display_name, "SALE"))", {"cleanrooms/alpha", "cleanrooms/gamma"}},
  };
  for (const Case& c : cases) EXPECT_EQ(List(c.filter), c.want) << c.filter;
}

TEST_F(CleanroomFilterDBTest, ValuesNeverBecomeSQL) {
  // The value is a bound argument: it matches no title but its own.
  EXPECT_EQ(List(R"(display_name = "x' OR '1'='1")"), Names{"cleanrooms/beta"});
  EXPECT_EQ(List(R"(name = "x' OR '1'='1")"), Names{});
  EXPECT_EQ(List(R"(name = "'; DROP TABLE cleanrooms; --")"), Names{});
  // LIKE wildcards in the value match themselves only.
  EXPECT_EQ(List(R"(MATCH(display_name, "50%"))"), Names{"cleanrooms/alpha"});
  EXPECT_EQ(List(R"(MATCH(display_name, "%"))"), Names{"cleanrooms/alpha"});
  EXPECT_EQ(List(R"(MATCH(display_name, "r_s"))"), Names{"cleanrooms/gamma"});
  EXPECT_EQ(List(R"(MATCH(display_name, "_"))"), Names{"cleanrooms/gamma"});
  EXPECT_EQ(List(R"(MATCH(name, "\\"))"), Names{});
  EXPECT_EQ(List(""), (Names{"cleanrooms/alpha", "cleanrooms/beta", "cleanrooms/gamma"}));
}

}  // namespace
}  // namespace corvane::service::cleanroom
