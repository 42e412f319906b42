#include "lib/dbx/table.h"

#include <sstream>

#include <gtest/gtest.h>

namespace corvane::lib::dbx {
namespace {

using Names = std::vector<std::string_view>;
const Dialect kDialect;

TEST(CacheKeyTest, KindNamesAndNonZeroDefaults) {
  struct Case {
    Columns columns;
    Names nz;
    const char* want;
  };
  const Case cases[] = {
      {Columns::None(), {}, "0"},
      {Columns::Infer(), {}, "1"},
      {Columns::Whitelist({"name", "email"}), {}, "2name,email"},
      {Columns::Infer(), {"id", "created_at"}, "1.id,created_at"},
      {Columns::Whitelist({"a", "b"}), {}, "2a,b"},
  };
  for (const Case& c : cases) EXPECT_EQ(makeCacheKey(c.columns, c.nz), c.want) << c.want;
}

TEST(CacheKeyTest, DifferentListsNeverMeet) {
  // Run together, these lists would read "2abc" both.
  EXPECT_NE(makeCacheKey(Columns::Whitelist({"a", "bc"}), {}),
            makeCacheKey(Columns::Whitelist({"ab", "c"}), {}));
  EXPECT_NE(makeCacheKey(Columns::Infer(), Names{"ab", "c"}), makeCacheKey(Columns::Infer(), Names{"a", "bc"}));
  EXPECT_NE(makeCacheKey(Columns::Whitelist({"state", "name"}), {}),
            makeCacheKey(Columns::Whitelist({"name", "state"}), {}));
}

std::string Build(bool update, Names ret, Names upd, Names conflict, Names ins,
                  std::vector<UpsertOptionFunc> opts = {}) {
  return buildUpsertQueryPostgres(kDialect, "\"account_notification_status\"", update, ret, upd,
                                  conflict, ins, opts);
}

TEST(UpsertBuilderTest, WritesTheStatementForms) {
  EXPECT_EQ(Build(true, {"read_at", "id"}, {"read_at", "account_id", "notification_id"}, {"id"},
                  {"account_id", "notification_id"}),
            R"(INSERT INTO "account_notification_status" ("account_id", "notification_id") VALUES ($1,$2) ON CONFLICT ("id") DO UPDATE SET "read_at" = EXCLUDED."read_at","account_id" = EXCLUDED."account_id","notification_id" = EXCLUDED."notification_id" RETURNING "read_at", "id")");
  EXPECT_EQ(buildUpsertQueryPostgres(kDialect, "\"tenants\"", true, Names{"number"}, Names{"host"},
                                     Names{"id"}, Names{"id", "host"}, {}),
            R"(INSERT INTO "tenants" ("id", "host") VALUES ($1,$2) ON CONFLICT ("id") DO UPDATE SET "host" = EXCLUDED."host" RETURNING "number")");
  // No insert columns, no conflict target, no update: two blanks before the action.
  EXPECT_EQ(Build(false, {}, {"x"}, {}, {}),
            R"(INSERT INTO "account_notification_status" DEFAULT VALUES ON CONFLICT  DO NOTHING)");
  EXPECT_EQ(Build(true, {}, {}, {"id"}, {"a"}, {UpsertUpdateSet("a = 1")}),
            R"(INSERT INTO "account_notification_status" ("a") VALUES ($1) ON CONFLICT ("id") DO NOTHING)");
  EXPECT_EQ(Build(true, {}, {"", "host"}, {"id"}, {"host"}),
            R"(INSERT INTO "account_notification_status" ("host") VALUES ($1) ON CONFLICT ("id") DO UPDATE SET "host" = EXCLUDED."host")");
  EXPECT_EQ(Build(true, {"t.col", "COUNT(*)", "null", R"("q")"}, {"a"}, {"id"}, {"a"}),
            R"(INSERT INTO "account_notification_status" ("a") VALUES ($1) ON CONFLICT ("id") DO UPDATE SET "a" = EXCLUDED."a" RETURNING "t"."col", COUNT(*), null, "q")");
}

TEST(UpsertBuilderTest, OptionsReplaceTargetAndAssignmentsLaterWins) {
  EXPECT_EQ(Build(true, {}, {"a"}, {"id"}, {"a"},
                  {UpsertConflictTarget("ON CONSTRAINT c1"), UpsertConflictTarget("(a, b)"),
                   UpsertUpdateSet("a = EXCLUDED.a + 1")}),
            R"(INSERT INTO "account_notification_status" ("a") VALUES ($1) ON CONFLICT (a, b) DO UPDATE SET a = EXCLUDED.a + 1)");
}

TEST(TraceTest, ContextDecidesAndSecretsFollowTheLayer) {
  std::ostringstream global, own;
  Value secret = Value::Text("hunter2");
  secret.secret = true;
  const std::vector<Value> args = {Value::Text("a"), secret, Value::Null()};
  const Layer mask{"models", "models: ", "created_at", "updated_at", SecretTrace::kMask, &kDialect};
  const Layer omit{"unsafemodels", "unsafemodels: ", "created_at", "updated_at", SecretTrace::kOmit,
                   &kDialect};

  SetDebugWriter(&global);
  Trace(Context(), mask, "S1", args, TraceForm::kList);  // process-wide switch off
  SetDebugMode(true);
  Trace(Context(), mask, "S2", args, TraceForm::kList);
  Trace(Context().WithDebug(false), mask, "S3", args, TraceForm::kList);
  SetDebugMode(false);
  Trace(Context().WithDebug(true).WithDebugWriter(&own), omit, "S4", args, TraceForm::kBare);
  SetDebugWriter(nullptr);
  EXPECT_EQ(global.str(), "S2\n[a <redacted> <nil>]\n");
  EXPECT_EQ(own.str(), "S4\na <nil>\n");
}

}  // namespace
}  // namespace corvane::lib::dbx
