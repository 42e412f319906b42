#include "lib/dbx/query.h"

#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/testing/program.h"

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
  count.SetCount(Query::CountKind::kRows);
  EXPECT_EQ(count.Build().sql, R"(SELECT COUNT(*) FROM "t" WHERE (a = $1);)");

  Query grouped = fresh();
  grouped.Apply({qm::GroupBy("a"), qm::Having("count(*) > ?", 2)});
  grouped.SetCount(Query::CountKind::kRows);
  EXPECT_EQ(grouped.Build().sql,
            R"(SELECT COUNT(*) FROM (SELECT * FROM "t" WHERE (a = $1) GROUP BY a HAVING count(*) > $2) AS "q";)");
  Query any = fresh();
  any.Apply({qm::OrderBy("a"), qm::Offset(1)});
  any.SetCount(Query::CountKind::kAny);
  EXPECT_EQ(any.Build().sql,
            R"(SELECT COUNT(*) FROM (SELECT 1 FROM (SELECT * FROM "t" WHERE (a = $1) ORDER BY a OFFSET 1) AS "q" LIMIT 1) AS "q";)");

  Query update = fresh();
  update.SetUpdate({{"updated_at", Encode("now")}, {"account_id", Encode("x")}});
  const auto& st = update.Build();
  EXPECT_EQ(st.sql, R"(UPDATE "t" SET "account_id" = $1, "updated_at" = $2 WHERE (a = $3);)");
  EXPECT_EQ(Texts(st.args), (std::vector<std::string>{"x", "now", "1"}));

  Query del = fresh();
  del.SetDelete(true);
  EXPECT_EQ(del.Build().sql, R"(DELETE FROM "t" WHERE (a = $1);)");
}

// An update or delete whose query an UPDATE or DELETE carries keeps the
// one-table form. Any other names the rows by the key its select, as All
// runs it, returns, and locks them in the subquery (FOR UPDATE for a
// delete); under DISTINCT, GROUP BY or HAVING, which take no lock, a select
// of the table around All's select locks them, with the conditions and the
// joins again.
TEST(QueryTest, UpdatesAndDeletesNameTheSelectedRowsByKeyUnlessTheOneTableFormCarriesThem) {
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
       R"(UPDATE "t" SET "label" = $1 WHERE "t"."id" IN (SELECT "q"."dbx key 1" FROM (SELECT "t".*, "t"."id" )"
       R"(AS "dbx key 1" FROM "t" INNER JOIN "j" on "j"."t_id" = "t"."id" and "j"."k" = $2 WHERE ("j"."o" = )"
       R"($3) AND ("t"."deleted_at" is null) ORDER BY "t"."id" desc LIMIT 2 OFFSET 1 FOR NO KEY UPDATE OF "t") )"
       R"(AS "q") AND NOT (false AND EXISTS (SELECT FROM (SELECT "t".* FROM "t" INNER JOIN "j" on "j"."t_id" = "t"."id" )"
       R"(and "j"."k" = $2 WHERE ("j"."o" = $3) AND ("t"."deleted_at" is null) ORDER BY "t"."id" desc LIMIT 2 )"
       R"(OFFSET 1) AS "dbx all"));)",
       {"x", "7", "o1"}},
      {"delete, a key of two columns",
       {join},
       {R"("t"."id")", R"("t"."at")"},
       true,
       R"(DELETE FROM "t" WHERE ("t"."id", "t"."at") IN (SELECT "q"."dbx key 1", "q"."dbx key 2" FROM (SELECT )"
       R"("t".*, "t"."id" AS "dbx key 1", "t"."at" AS "dbx key 2" FROM "t" INNER JOIN "j" on "j"."t_id" = )"
       R"("t"."id" and "j"."k" = $1 WHERE ("t"."deleted_at" is null) FOR UPDATE OF "t") AS "q");)",
       {"7"}},
      {"update without joins, with a limit",
       {qm::Where("a = ?", 1), qm::Limit(2)},
       {R"("t"."id")"},
       false,
       R"(UPDATE "t" SET "label" = $1 WHERE "t"."id" IN (SELECT "q"."dbx key 1" FROM (SELECT "t".*, "t"."id" )"
       R"(AS "dbx key 1" FROM "t" WHERE (a = $2) AND ("t"."deleted_at" is null) LIMIT 2 FOR NO KEY UPDATE OF )"
       R"("t") AS "q");)",
       {"x", "1"}},
      {"delete of another FROM table's rows, with the caller's locking clause",
       {qm::From("u"), qm::Where("u.t_id = t.id"), qm::For("UPDATE SKIP LOCKED")},
       {R"("t"."id")"},
       true,
       R"(DELETE FROM "t" WHERE "t"."id" IN (SELECT "q"."dbx key 1" FROM (SELECT "t".*, "t"."id" AS "dbx key )"
       R"(1" FROM "u", "t" WHERE (u.t_id = t.id) AND ("t"."deleted_at" is null) FOR UPDATE SKIP LOCKED FOR )"
       R"(UPDATE OF "t") AS "q");)",
       {}},
      {"update under DISTINCT ON, after an Or",
       {join, qm::Where("a = ?", 1), qm::Or("b = ?", 2), qm::Distinct("ON (t.label) t.*"),
        qm::OrderBy("t.label, t.id desc"), qm::Offset(1)},
       {R"("t"."id")"},
       false,
       R"(UPDATE "t" SET "label" = $1 WHERE "t"."id" IN (SELECT "t"."id" FROM "t" INNER JOIN "j" on "j"."t_id" )"
       R"(= "t"."id" and "j"."k" = $2 WHERE ((a = $3) OR (b = $4) AND ("t"."deleted_at" is null)) AND "t"."id" )"
       R"(IN (SELECT "q"."dbx key 1" FROM (SELECT DISTINCT ON (t.label) t.*, "t"."id" AS "dbx key 1" FROM "t" )"
       R"(INNER JOIN "j" on "j"."t_id" = "t"."id" and "j"."k" = $2 WHERE (a = $3) OR (b = $4) AND )"
       R"(("t"."deleted_at" is null) ORDER BY t.label, t.id desc OFFSET 1) AS "q") FOR NO KEY UPDATE OF "t") )"
       R"(AND NOT (false AND EXISTS (SELECT FROM (SELECT DISTINCT ON (t.label) t.* FROM "t" INNER JOIN "j" on "j"."t_id" = )"
       R"("t"."id" and "j"."k" = $2 WHERE (a = $3) OR (b = $4) AND ("t"."deleted_at" is null) ORDER BY )"
       R"(t.label, t.id desc OFFSET 1) AS "dbx all"));)",
       {"x", "7", "1", "2"}},
      {"delete under GROUP BY and HAVING, a key of two columns selected by name",
       {qm::Select("t.id", "at"), qm::GroupBy("t.id, at"), qm::Having("count(*) > ?", 1), qm::WithDeleted()},
       {R"("t"."id")", R"("t"."at")"},
       true,
       R"(DELETE FROM "t" WHERE ("t"."id", "t"."at") IN (SELECT "t"."id", "t"."at" FROM "t" WHERE ("t"."id", )"
       R"("t"."at") IN (SELECT "q"."dbx key 1", "q"."dbx key 2" FROM (SELECT "t"."id", "at", "t"."id" AS "dbx )"
       R"(key 1", "t"."at" AS "dbx key 2" FROM "t" GROUP BY t.id, at HAVING count(*) > $1) AS "q") FOR UPDATE )"
       R"(OF "t") AND NOT (false AND EXISTS (SELECT FROM (SELECT "t"."id", "at" FROM "t" GROUP BY t.id, at HAVING )"
       R"(count(*) > $1) AS "dbx all"));)",
       {"1"}},
      {"update under DISTINCT with joins, the key selected by its whole name",
       {join, qm::Distinct("t.id AS id, t.label")},
       {R"("t"."id")"},
       false,
       R"(UPDATE "t" SET "label" = $1 WHERE "t"."id" IN (SELECT "t"."id" FROM "t" INNER JOIN "j" on "j"."t_id" )"
       R"(= "t"."id" and "j"."k" = $2 WHERE (("t"."deleted_at" is null)) AND "t"."id" IN (SELECT "q"."dbx key )"
       R"(1" FROM (SELECT DISTINCT t.id AS id, t.label, "t"."id" AS "dbx key 1" FROM "t" INNER JOIN "j" on )"
       R"("j"."t_id" = "t"."id" and "j"."k" = $2 WHERE ("t"."deleted_at" is null)) AS "q") FOR NO KEY UPDATE )"
       R"(OF "t") AND NOT (false AND EXISTS (SELECT FROM (SELECT DISTINCT t.id AS id, t.label FROM "t" INNER JOIN "j" on )"
       R"("j"."t_id" = "t"."id" and "j"."k" = $2 WHERE ("t"."deleted_at" is null)) AS "dbx all"));)",
       {"x", "7"}},
      {"update under GROUP BY with joins, the key selected as the join aliases it",
       {join, qm::Select("t.id"), qm::GroupBy("t.id")},
       {R"("t"."id")"},
       false,
       R"(UPDATE "t" SET "label" = $1 WHERE "t"."id" IN (SELECT "t"."id" FROM "t" INNER JOIN "j" on "j"."t_id" )"
       R"(= "t"."id" and "j"."k" = $2 WHERE (("t"."deleted_at" is null)) AND "t"."id" IN (SELECT "q"."dbx key )"
       R"(1" FROM (SELECT "t"."id" as "t.id", "t"."id" AS "dbx key 1" FROM "t" INNER JOIN "j" on "j"."t_id" = )"
       R"("t"."id" and "j"."k" = $2 WHERE ("t"."deleted_at" is null) GROUP BY t.id) AS "q") FOR NO KEY UPDATE )"
       R"(OF "t") AND NOT (false AND EXISTS (SELECT FROM (SELECT "t"."id" as "t.id" FROM "t" INNER JOIN "j" on "j"."t_id" )"
       R"(= "t"."id" and "j"."k" = $2 WHERE ("t"."deleted_at" is null) GROUP BY t.id) AS "dbx all"));)",
       {"x", "7"}},
      // Order, select list, conditions, Or, WithDeleted, a CTE and a comment:
      // an UPDATE or DELETE carries them as the select does, All's select
      // beside it for the server to read the list and the order it leaves out.
      {"update without joins",
       {qm::Comment("c"), qm::With("w AS (SELECT ?)", 3), qm::Where("a = ?", 1), qm::Or("b = ?", 2),
        qm::OrderBy("a"), qm::Select("t.label")},
       {R"("t"."id")"},
       false,
       "-- c\nWITH w AS (SELECT $1) UPDATE \"t\" SET \"label\" = $2 WHERE ((a = $3) OR (b = $4) AND "
       R"(("t"."deleted_at" is null)) AND NOT (false AND EXISTS (SELECT FROM (SELECT "t"."label" FROM "t" WHERE (a = $3) OR )"
       R"((b = $4) AND ("t"."deleted_at" is null) ORDER BY a) AS "dbx all"));)",
       {"3", "x", "1", "2"}},
      {"update of conditions alone",
       {qm::Where("a = ?", 1), qm::Or("b = ?", 2)},
       {R"("t"."id")"},
       false,
       R"(UPDATE "t" SET "label" = $1 WHERE (a = $2) OR (b = $3) AND ("t"."deleted_at" is null);)",
       {"x", "1", "2"}},
      {"delete without joins",
       {qm::Where("a = ?", 1), qm::WithDeleted()},
       {R"("t"."id")"},
       true,
       R"(DELETE FROM "t" WHERE (a = $1);)",
       {"1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Query q(&kDialect);
    q.Apply(c.mods);
    q.AppendFrom("\"t\"");
    q.AppendSoftDelete(R"("t"."deleted_at")");
    if (q.select().empty()) q.SetOwnSelect("\"t\".*");
    if (c.del) {
      q.SetDelete(true);
    } else {
      q.SetUpdate({{"label", Encode("x")}});
    }
    q.SetTarget("\"t\"", c.key);
    EXPECT_EQ(q.ChangeRefusal(), "");
    const auto& st = q.Build();
    EXPECT_EQ(st.sql, c.want);
    EXPECT_EQ(Texts(st.args), c.args);
  }
}

// An update of the key or of a column a foreign key points at locks the
// rows it names FOR UPDATE, as the server locks the rows such an UPDATE
// changes; any other update FOR NO KEY UPDATE, and a caller's own lock
// stays before it.
TEST(QueryTest, AnUpdateOfAColumnForeignKeysPointAtLocksItsRowsForUpdate) {
  struct Case {
    std::string column;
    std::vector<QueryMod> mods;
    const char* lock;
  };
  const Case cases[] = {
      {"label", {qm::Limit(2)}, R"( LIMIT 2 FOR NO KEY UPDATE OF "t") AS "q");)"},
      {"id", {qm::Limit(2)}, R"( LIMIT 2 FOR UPDATE OF "t") AS "q");)"},
      {"at", {qm::Limit(2)}, R"( LIMIT 2 FOR UPDATE OF "t") AS "q");)"},
      {"code", {qm::Limit(2)}, R"( LIMIT 2 FOR UPDATE OF "t") AS "q");)"},
      {"code", {qm::For("SHARE"), qm::Limit(2)}, R"( LIMIT 2 FOR SHARE FOR UPDATE OF "t") AS "q");)"},
      {"code", {qm::GroupBy("t.id, t.at")}, R"( GROUP BY t.id, t.at) AS "q") FOR UPDATE OF "t") AND NOT (false AND EXISTS)"},
      {"label", {qm::GroupBy("t.id, t.at")}, R"( GROUP BY t.id, t.at) AS "q") FOR NO KEY UPDATE OF "t") AND NOT (false AND EXISTS)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Query q(&kDialect);
    q.Apply(c.mods);
    q.AppendFrom("\"t\"");
    q.SetUpdate({{c.column, Encode("x")}});
    q.SetTarget("\"t\"", {R"("t"."id")", R"("t"."at")"}, {"code"});
    EXPECT_THAT(q.Build().sql, ::testing::HasSubstr(c.lock));
  }
}

// Under DISTINCT, GROUP BY or HAVING the rows are named by the key the
// select's rows carry: a list without a key column is refused, naming the
// modifier.
TEST(QueryTest, AChangeOfRowsThatCarryNoKeyIsRefused) {
  struct Case {
    std::vector<QueryMod> mods;
    const char* want;  // empty: the rows carry the key
  };
  const Case cases[] = {
      {{qm::Distinct("t.label")},
       R"(the rows of Distinct("t.label") do not carry the key (id, at) that names the rows to change)"},
      // DISTINCT ON picks rows that the key added beside them leaves as
      // they are.
      {{qm::Distinct("ON (t.id) t.label")}, ""},
      {{qm::Distinct("ON (t.id) t.id, t.at")}, ""},
      // An expression named as a key column is another value.
      {{qm::Distinct("lower(t.id) AS id, coalesce(t.at, now()) as at")},
       R"x(the rows of Distinct("lower(t.id) AS id, coalesce(t.at, now()) as at") do not carry the key (id, at) )x"
       "that names the rows to change"},
      {{qm::Distinct("*")}, ""},
      {{qm::Distinct("\"t\".*")}, ""},
      {{qm::Distinct("u.*")},
       R"(the rows of Distinct("u.*") do not carry the key (id, at) that names the rows to change)"},
      {{qm::Select("label", "count(*)"), qm::GroupBy("label")},
       R"x(the rows of Select("label, count(*)") with GroupBy do not carry the key (id, at) that names the rows )x"
       "to change"},
      {{qm::Select("max(id)"), qm::Having("count(*) > 1")},
       R"x(the rows of Select("max(id)") with Having do not carry the key (id, at) that names the rows to change)x"},
      {{qm::GroupBy("t.id, t.at")}, ""},
      // Each column of the key, not one of them.
      {{qm::Distinct("t.id")},
       R"(the rows of Distinct("t.id") do not carry the key (id, at) that names the rows to change)"},
      {{qm::Select("t.at"), qm::GroupBy("t.at")},
       R"(the rows of Select("t.at") with GroupBy do not carry the key (id, at) that names the rows to change)"},
      {{qm::Distinct("t.at, s.t.id")}, ""},
      // Without DISTINCT, GROUP BY or HAVING the key is the subquery's own.
      {{qm::Select("label"), qm::Limit(1)}, ""},
  };
  for (const Case& c : cases) {
    Query q(&kDialect);
    q.Apply(c.mods);
    q.AppendFrom("\"t\"");
    q.SetDelete(true);
    q.SetTarget("\"t\"", {R"("t"."id")", R"("t"."at")"});
    EXPECT_EQ(q.ChangeRefusal(), c.want) << q.Build().sql;
  }
}

// A select list is read entry by entry as the server reads it (split
// outside parentheses and quotes; names folded as the server folds them):
// a list of columns and stars keeps the one-table form or takes the keys
// form, any other the selection form; where that needs the key among the
// list's columns, only an entry that is the target's key column, its star
// or a bare star carries it.
TEST(QueryTest, ASelectListIsReadAsTheServerReadsItsEntries) {
  enum class Form { kPlain, kKeys, kSelection };
  struct Case {
    std::vector<QueryMod> mods;
    Form form;
    const char* refused = "";  // else the refusal, "the rows of <it> do not carry the key (id) ..."
  };
  const auto join = qm::InnerJoin("u on u.t_id = t.id");
  const Case cases[] = {
      {{qm::Select("t.id", "t.label")}, Form::kPlain},
      {{qm::Select("t.id, t.label AS l, t.at at")}, Form::kPlain},
      {{qm::Select("\"t\".\"label\"", "T.*")}, Form::kPlain},
      {{qm::Select("t.label"), qm::Limit(1)}, Form::kKeys},
      {{qm::Select("*"), join}, Form::kKeys},
      {{qm::Select("upper(t.label) AS id")}, Form::kSelection, R"x(Select("upper(t.label) AS id"))x"},
      {{qm::Select("max(t.id) AS id")}, Form::kSelection, R"x(Select("max(t.id) AS id"))x"},
      {{qm::Select("t.id isnull")}, Form::kSelection, R"x(Select("t.id isnull"))x"},
      {{qm::Select("t.*", "generate_series(1, 2) AS g")}, Form::kSelection},
      {{qm::Select("t.id", "row_number() over () AS n"), join}, Form::kSelection},
      {{qm::Select("DISTINCT t.label")}, Form::kSelection, R"x(Select("DISTINCT t.label"))x"},
      {{qm::Select("distinct t.*")}, Form::kSelection},
      {{qm::Select("DISTINCT ON (t.label) t.label")}, Form::kSelection},
      {{qm::Select("count(*)"), qm::Having("count(*) > 1")}, Form::kSelection, R"x(Select("count(*)") with Having)x"},
      {{qm::Select("t.id AS ID"), qm::GroupBy("t.id")}, Form::kSelection},
      {{qm::Distinct("t.label || ')', t.id")}, Form::kSelection},
      {{qm::Distinct("t.label AS \"a, b\", t.id")}, Form::kSelection},
      {{qm::Distinct("T.ID")}, Form::kSelection},
      {{qm::Distinct("\"T\".id")}, Form::kSelection, R"x(Distinct(""T".id"))x"},
      {{qm::Distinct("t.\"ID\"")}, Form::kSelection, R"x(Distinct("t."ID""))x"},
      {{qm::Distinct("id")}, Form::kSelection},
      {{qm::Distinct("id"), join}, Form::kSelection, R"x(Distinct("id"))x"},
      {{qm::Distinct("u.id"), join}, Form::kSelection, R"x(Distinct("u.id"))x"},
      {{qm::Distinct("u.*, t.label"), join}, Form::kSelection, R"x(Distinct("u.*, t.label"))x"},
      {{qm::Distinct("*"), join}, Form::kSelection},
      {{qm::Distinct("t.id"), qm::From("u")}, Form::kSelection},
      // Commas inside parentheses, brackets, quotes of each kind and
      // comments split no entry.
      {{qm::Distinct("coalesce('k', t.id, 'x') AS k")}, Form::kSelection,
       R"x(Distinct("coalesce('k', t.id, 'x') AS k"))x"},
      {{qm::Distinct("ARRAY['k', t.id, 'x'][1] AS k")}, Form::kSelection,
       R"x(Distinct("ARRAY['k', t.id, 'x'][1] AS k"))x"},
      {{qm::Distinct("t.label AS \"l, t.id, l\"")}, Form::kSelection, R"x(Distinct("t.label AS "l, t.id, l""))x"},
      {{qm::Distinct("t.label || ', t.id, ' AS l")}, Form::kSelection, R"x(Distinct("t.label || ', t.id, ' AS l"))x"},
      {{qm::Distinct(R"(t.label || E'\', t.id, ' AS l)")}, Form::kSelection,
       R"x(Distinct("t.label || E'\', t.id, ' AS l"))x"},
      {{qm::Distinct(R"(t.label || e'\\', t.id, ' AS l)")}, Form::kSelection},
      {{qm::Distinct(R"(t.label || date'\', t.id, ' AS l)")}, Form::kSelection},
      {{qm::Distinct("t.label || $$, t.id, $$ AS l")}, Form::kSelection,
       R"x(Distinct("t.label || $$, t.id, $$ AS l"))x"},
      {{qm::Distinct("t.label || $q$, t.id, $$ $q$ AS l")}, Form::kSelection,
       R"x(Distinct("t.label || $q$, t.id, $$ $q$ AS l"))x"},
      {{qm::Distinct("t.label$x, t.id, t$x")}, Form::kSelection},
      {{qm::Distinct("t.label /* /* */, t.id, */ l")}, Form::kSelection,
       R"x(Distinct("t.label /* /* */, t.id, */ l"))x"},
      {{qm::Distinct("t.label -- , t.id\n, t.at")}, Form::kSelection, "Distinct(\"t.label -- , t.id\n, t.at\")"},
      // The postfix tests are expressions; an alias after AS is a name.
      {{qm::Select("t.id notnull")}, Form::kSelection, R"x(Select("t.id notnull"))x"},
      {{qm::Distinct("t.id is not null")}, Form::kSelection, R"x(Distinct("t.id is not null"))x"},
      {{qm::Distinct("\"t\".\"id\"isnull")}, Form::kSelection, R"x(Distinct(""t"."id"isnull"))x"},
      {{qm::Distinct("t.id AS isnull")}, Form::kSelection},
      {{qm::Distinct("t.id \"notnull\"")}, Form::kSelection},
      // A DISTINCT at the head of the list is a word of its own.
      {{qm::Select("distinct_id", "distinctly")}, Form::kPlain},
      {{qm::Select("distinct\"label\"")}, Form::kSelection, R"x(Select("distinct"label""))x"},
      // An alias right after AS, glued to a name by a quote, or after a star.
      {{qm::Distinct("t.id AS\"l\"")}, Form::kSelection},
      {{qm::Distinct("t.id\"l\"")}, Form::kSelection},
      {{qm::Distinct("\"t\".\"id\"l")}, Form::kSelection},
      {{qm::Distinct("t.id AS \"a\"\"b\"")}, Form::kSelection},
      {{qm::Distinct("\"t\"\".id\"")}, Form::kSelection, R"x(Distinct(""t"".id""))x"},
      {{qm::Select("t.* AS x")}, Form::kPlain},
      {{qm::Distinct("t.*x")}, Form::kSelection},
      {{qm::Distinct("t.*::text")}, Form::kSelection, R"x(Distinct("t.*::text"))x"},
      {{qm::Distinct("t.* isnull")}, Form::kSelection, R"x(Distinct("t.* isnull"))x"},
      // A schema-qualified name of the target's, where the target is all the
      // FROM list names; beside a join another schema's table of its name
      // may stand.
      {{qm::Distinct("public.t.id")}, Form::kSelection},
      {{qm::GroupBy("s.t.id"), qm::Select("s.t.*")}, Form::kSelection},
      {{qm::Distinct("s.t.id"), join}, Form::kSelection, R"x(Distinct("s.t.id"))x"},
      {{qm::Distinct("s.t.*"), join}, Form::kSelection, R"x(Distinct("s.t.*"))x"},
      {{qm::Distinct("s.u.id")}, Form::kSelection, R"x(Distinct("s.u.id"))x"},
      {{qm::Distinct("postgres.public.t.id")}, Form::kSelection, R"x(Distinct("postgres.public.t.id"))x"},
      {{qm::Distinct("u.*, \"t\".*"), join}, Form::kSelection},
      {{qm::Distinct("\"u\".*, t.label"), join}, Form::kSelection, R"x(Distinct(""u".*, t.label"))x"},
  };
  for (const Case& c : cases) {
    Query q(&kDialect);
    q.Apply(c.mods);
    q.AppendFrom("\"t\"");
    q.SetDelete(true);
    q.SetTarget("\"t\"", {R"("t"."id")"});
    const std::string sql = q.Build().sql;
    SCOPED_TRACE(sql);
    const std::string refused = *c.refused ? std::string("the rows of ") + c.refused +
                                                 " do not carry the key (id) that names the rows to change"
                                           : "";
    EXPECT_EQ(q.ChangeRefusal(), refused);
    const Form form = !sql.contains(" IN (SELECT ") ? Form::kPlain
                      : sql.starts_with(R"(DELETE FROM "t" WHERE "t"."id" IN (SELECT "q"."dbx key 1" FROM ()")
                          ? Form::kKeys
                          : Form::kSelection;
    EXPECT_EQ(form, c.form);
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
  q.SetCount(Query::CountKind::kRows);
  EXPECT_EQ(q.Build().sql, first);
  Query raw(&kDialect);
  raw.Apply({qm::From("t"), qm::SQL("select ? + ?", 1, 2)});
  EXPECT_EQ(raw.Build().sql, "select ? + ?");
  EXPECT_EQ(raw.Build().args.size(), 2u);
}

// What queries whose names and keywords hold an 'I' render: statements,
// and the refusal of a change.
std::vector<std::string> RenderedWithAnI() {
  std::vector<std::string> out;
  // `table` and `key` as the server names them: an unquoted name in the
  // statement folds to them where they are lower case.
  auto render = [&](std::vector<QueryMod> mods, bool update, std::string table = "T", std::string key = "ID") {
    Query q(&kDialect);
    q.Apply(std::move(mods));
    q.AppendFrom("\"" + table + "\"");
    if (update) {
      q.SetUpdate({{"LABEL_ID", Encode("x")}});
      q.SetTarget("\"" + table + "\"", {"\"" + table + "\".\"" + key + "\""});
      out.push_back(q.ChangeRefusal());
      if (!out.back().empty()) return;
    }
    out.push_back(q.Build().sql);
  };
  render({qm::WhereIn("ID IN ?", std::vector<int>{1, 2})}, false);
  render({qm::Select("T.ID", "U.ID"), qm::InnerJoin("U on U.ID = T.ID")}, false);
  render({qm::Select("T.ID AS ID")}, false);
  render({qm::Distinct("ON (T.ID) T.ID")}, true);
  render({qm::Distinct("T.LABEL_ID")}, true);
  render({qm::Distinct("\"T\".\"ID\", \"T\".LABEL_ID")}, true);
  render({qm::Distinct("TI.ID, TI.LABEL_ID")}, true, "ti", "id");
  render({qm::Select("TI.ID", "COUNT(*) AS N"), qm::GroupBy("TI.ID")}, true, "ti", "id");
  render({qm::Where("ID = ?", 1), qm::Limit(1)}, true);
  return out;
}

// A thread whose own locale is a Turkish one, where tolower('I') is no 'i',
// renders each statement as a thread in the C locale does.
TEST(QueryTest, RendersTheSameInTheLocaleOfTheCallingThread) {
  testing::TempDir dir;
  testing::Ran made = testing::RunProgram(
      {"localedef", "-i", "tr_TR", "-f", "ISO-8859-9", dir.path() + "/tr_TR.ISO-8859-9"}, {}, dir.path());
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  locale_t turkish = newlocale(LC_ALL_MASK, "tr_TR.ISO-8859-9", nullptr);
  ::unsetenv("LOCPATH");
  ASSERT_NE(turkish, nullptr);

  const std::vector<std::string> in_c = RenderedWithAnI();
  std::vector<std::string> in_turkish;
  bool folds_apart = false;
  std::thread([&] {
    uselocale(turkish);
    folds_apart = std::tolower('I') != 'i';
    in_turkish = RenderedWithAnI();
    uselocale(LC_GLOBAL_LOCALE);
  }).join();
  freelocale(turkish);
  EXPECT_TRUE(folds_apart);
  EXPECT_EQ(in_turkish, in_c);
  EXPECT_THAT(in_c[0], ::testing::HasSubstr(R"(("ID" IN ($1,$2)))"));
}

}  // namespace
}  // namespace corvane::lib::dbx
