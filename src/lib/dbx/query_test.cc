#include "lib/dbx/query.h"

#include <gtest/gtest.h>

namespace corvane::lib::dbx {
namespace {

const Dialect kDialect;

std::vector<std::string> Texts(const std::vector<Value>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) out.push_back(TraceText(a));
  return out;
}

TEST(IdentQuoteTest, QuotesIdentifierPathsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"account_id", R"("account_id")"},
      {"t.col", R"("t"."col")"},
      {"t.*", R"("t".*)"},
      {R"("t".*)", R"("t".*)"},
      {R"("already")", R"("already")"},
      {"dimension_tables.asset_id", R"("dimension_tables"."asset_id")"},
      {"a-b", R"("a-b")"},
      {"null", "null"},
      {"NuLL", "NuLL"},
      {"?", "?"},
      {"COUNT(*)", "COUNT(*)"},
      {"a b", "a b"},
      {"t.a-b", "t.a-b"},  // hyphens only in the first part
      {"1abc", "1abc"},
      {"*", "*"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(IdentQuote(in, kDialect), want) << in;
}

TEST(PlaceholderTest, NumbersQuestionMarksAndKeepsEscapedOnes) {
  std::string out;
  int next = 3;
  AppendConverted(&out, R"(a = ? AND b \? ? OR c = ?)", &next, kDialect);
  EXPECT_EQ(out, "a = $3 AND b ? $4 OR c = $5");
  EXPECT_EQ(next, 6);
}

TEST(PlaceholderTest, ExpandsWhereIn) {
  struct Case {
    const char* clause;
    std::size_t n;
    const char* want;
  };
  const Case cases[] = {
      {"accounts.id in ?", 3, R"("accounts"."id" IN ($1,$2,$3))"},
      {"privacy_points_log.member_name IN ?", 1, R"("privacy_points_log"."member_name" IN ($1))"},
      {"(a, b) in ?", 4, R"((a,b) IN (($1,$2),($3,$4)))"},
      {"a in ? and b = \\?", 2, R"("a" IN ($1,$2) and b = ?)"},
      {"? in ?", 3, "$1 IN ($2,$3)"},
      {"id = any(?)", 2, "id = any(($1,$2))"},
  };
  for (const Case& c : cases) {
    std::string out;
    int next = 1;
    AppendInExpanded(&out, c.clause, c.n, &next, kDialect);
    EXPECT_EQ(out, c.want) << c.clause;
  }
}

TEST(QueryTest, RendersSelectWithModifiersInOrder) {
  Query q(&kDialect);
  q.Apply({qm::Where("name = ?", "x"), qm::WhereIn("t.id in ?", std::vector<int>{4, 5}),
           qm::Or("size > ?", 10), qm::OrderBy("name"), qm::Limit(5), qm::Offset(10),
           qm::For("UPDATE")});
  q.AppendFrom("\"t\"");
  q.AppendSelect({"\"t\".*"});
  const auto& st = q.Build();
  EXPECT_EQ(st.sql,
            R"(SELECT "t".* FROM "t" WHERE (name = $1) AND ("t"."id" IN ($2,$3)) OR (size > $4))"
            " ORDER BY name LIMIT 5 OFFSET 10 FOR UPDATE;");
  EXPECT_EQ(Texts(st.args), (std::vector<std::string>{"x", "4", "5", "10"}));
}

TEST(QueryTest, EmptyWhereInMatchesNothing) {
  Query q(&kDialect);
  q.Apply({qm::From("t"), qm::WhereIn("id in ?", std::vector<std::string>{}), qm::Where("a = ?", 1)});
  EXPECT_EQ(q.Build().sql, R"(SELECT * FROM "t" WHERE (1=0) AND (a = $1);)");
}

TEST(QueryTest, SoftDeleteConditionIsAFlagNotText) {
  auto build = [](std::vector<QueryMod> mods) {
    Query q(&kDialect);
    q.Apply(mods);
    q.AppendFrom("\"ad_products\"");
    q.AppendSoftDelete(R"("ad_products"."deleted_at")");
    return q.Build().sql;
  };
  EXPECT_EQ(build({}), R"(SELECT * FROM "ad_products" WHERE ("ad_products"."deleted_at" is null);)");
  // A caller's own condition on deleted_at stays; only the flagged one goes.
  EXPECT_EQ(build({qm::Where("deleted_at is null"), qm::WithDeleted()}),
            R"(SELECT * FROM "ad_products" WHERE (deleted_at is null);)");
  EXPECT_EQ(build({qm::WithDeleted()}), R"(SELECT * FROM "ad_products";)");
}

TEST(QueryTest, RendersCountUpdateAndDelete) {
  auto fresh = [] {
    Query q(&kDialect);
    q.Apply({qm::From("\"t\""), qm::Where("a = ?", 1)});
    return q;
  };
  Query count = fresh();
  count.SetCount(true);
  EXPECT_EQ(count.Build().sql, R"(SELECT COUNT(*) FROM "t" WHERE (a = $1);)");

  Query grouped = fresh();
  grouped.Apply({qm::GroupBy("a"), qm::Having("count(*) > ?", 2)});
  grouped.SetCount(true);
  EXPECT_EQ(grouped.Build().sql,
            R"(SELECT COUNT(*) FROM (SELECT * FROM "t" WHERE (a = $1) GROUP BY a HAVING count(*) > $2) AS q;)");

  Query update = fresh();
  update.SetUpdate({{"updated_at", Encode("now")}, {"account_id", Encode("x")}});
  const auto& st = update.Build();
  EXPECT_EQ(st.sql, R"(UPDATE "t" SET "account_id" = $1, "updated_at" = $2 WHERE (a = $3);)");
  EXPECT_EQ(Texts(st.args), (std::vector<std::string>{"x", "now", "1"}));

  Query del = fresh();
  del.SetDelete(true);
  EXPECT_EQ(del.Build().sql, R"(DELETE FROM "t" WHERE (a = $1);)");
}

// With joins an update or delete names the rows by the key its select, as
// All runs it, returns, with the select's limit, offset and order; without
// joins the target changes nothing in its text.
TEST(QueryTest, UpdatesAndDeletesWithJoinsNameTheSelectedRowsByKey) {
  struct Case {
    const char* name;
    std::vector<QueryMod> mods;
    std::vector<std::string> key;
    bool del;
    const char* want;
    std::vector<std::string> args;
  };
  const auto join = qm::InnerJoin("\"j\" on \"j\".\"t_id\" = \"t\".\"id\" and \"j\".\"k\" = ?", 7);
  const Case cases[] = {
      {"update",
       {join, qm::Where("\"j\".\"o\" = ?", "o1"), qm::OrderBy("\"t\".\"id\" desc"), qm::Limit(2), qm::Offset(1)},
       {R"("t"."id")"},
       false,
       R"(UPDATE "t" SET "label" = $1 WHERE "t"."id" IN (SELECT "t"."id" FROM "t" INNER JOIN "j" on "j"."t_id" = )"
       R"("t"."id" and "j"."k" = $2 WHERE ("j"."o" = $3) AND ("t"."deleted_at" is null) ORDER BY "t"."id" desc )"
       R"(LIMIT 2 OFFSET 1);)",
       {"x", "7", "o1"}},
      {"delete, a key of two columns",
       {join},
       {R"("t"."id")", R"("t"."at")"},
       true,
       R"(DELETE FROM "t" WHERE ("t"."id", "t"."at") IN (SELECT "t"."id", "t"."at" FROM "t" INNER JOIN "j" on )"
       R"("j"."t_id" = "t"."id" and "j"."k" = $1 WHERE ("t"."deleted_at" is null));)",
       {"7"}},
      {"update without joins",
       {qm::Where("a = ?", 1), qm::Limit(2)},
       {R"("t"."id")"},
       false,
       R"(UPDATE "t" SET "label" = $1 WHERE (a = $2) AND ("t"."deleted_at" is null) LIMIT 2;)",
       {"x", "1"}},
      {"delete without joins",
       {qm::Where("a = ?", 1)},
       {R"("t"."id")"},
       true,
       R"(DELETE FROM "t" WHERE (a = $1) AND ("t"."deleted_at" is null);)",
       {"1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Query q(&kDialect);
    q.Apply(c.mods);
    q.AppendFrom("\"t\"");
    q.AppendSoftDelete(R"("t"."deleted_at")");
    q.AppendSelect({"\"t\".*"});
    if (c.del) {
      q.SetDelete(true);
    } else {
      q.SetUpdate({{"label", Encode("x")}});
    }
    q.SetTarget("\"t\"", c.key);
    const auto& st = q.Build();
    EXPECT_EQ(st.sql, c.want);
    EXPECT_EQ(Texts(st.args), c.args);
  }
}

TEST(QueryTest, SelectsWithJoinsAreAliased) {
  Query q(&kDialect);
  q.Apply({qm::Select("a.id", "name", "count(*)"), qm::From("a"),
           qm::InnerJoin("b on b.a_id = a.id and b.k = ?", 7), qm::Where("a.x = ?", 8)});
  EXPECT_EQ(q.Build().sql,
            R"(SELECT "a"."id" as "a.id", "name", count(*) FROM "a" INNER JOIN b on b.a_id = a.id and b.k = $1 WHERE (a.x = $2);)");
}

TEST(QueryTest, IsSpentByItsFirstBuild) {
  Query q(&kDialect);
  q.Apply({qm::From("t")});
  std::string first = q.Build().sql;
  q.SetCount(true);
  EXPECT_EQ(q.Build().sql, first);
  Query raw(&kDialect);
  raw.Apply({qm::From("t"), qm::SQL("select ? + ?", 1, 2)});
  EXPECT_EQ(raw.Build().sql, "select ? + ?");
  EXPECT_EQ(raw.Build().args.size(), 2u);
}

}  // namespace
}  // namespace corvane::lib::dbx
