// What each finisher of a table query sends, against a real server: one
// statement that runs the caller's query once (its WITH queries, functions
// and locks), every argument sent once however often the statement names
// it, and the runtime's text never read as part of a caller's.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/pgtest.h"

namespace corvane::lib::dbx {
namespace {

using ::testing::HasSubstr;

// Tags t1 'a', t2 'b', t3 'a', t4 'b' deleted, t1 and t2 on node n1; an
// empty log that a data-modifying WITH query writes to.
constexpr char kRows[] = R"(
DELETE FROM dbx_node_tags; DELETE FROM dbx_tags; DELETE FROM dbx_nodes;
CREATE TABLE IF NOT EXISTS h_log (id serial, note text); DELETE FROM h_log;
INSERT INTO dbx_nodes (id, name) VALUES ('n1', 'a');
INSERT INTO dbx_tags (id, label, deleted_at) VALUES ('t1', 'a', NULL), ('t2', 'b', NULL), ('t3', 'a', NULL),
  ('t4', 'b', '2026-01-01Z');
INSERT INTO dbx_node_tags VALUES ('n1', 't1'), ('n1', 't2');
)";

enum class Finisher { kAll, kOne, kCount, kExists, kUpdateAll, kSoftDeleteAll, kHardDeleteAll };

struct Named {
  Finisher f;
  const char* name;
};
constexpr Named kFinishers[] = {
    {Finisher::kAll, "All"},           {Finisher::kOne, "One"},
    {Finisher::kCount, "Count"},       {Finisher::kExists, "Exists"},
    {Finisher::kUpdateAll, "UpdateAll"}, {Finisher::kSoftDeleteAll, "soft DeleteAll"},
    {Finisher::kHardDeleteAll, "hard DeleteAll"},
};
constexpr Named kChanges[] = {
    {Finisher::kUpdateAll, "UpdateAll"},
    {Finisher::kSoftDeleteAll, "soft DeleteAll"},
    {Finisher::kHardDeleteAll, "hard DeleteAll"},
};

// Runs `f` on the tags of `mods`: the number it gives (records, count,
// whether any, rows changed), or its error.
Result<std::int64_t> Finish(Finisher f, const Context& ctx, Executor& e, const std::vector<QueryMod>& mods) {
  auto q = dbxtest::DbxTags(mods);
  switch (f) {
    case Finisher::kAll: {
      auto r = q.All(ctx, e);
      if (!r) return errors::Fail(r.error());
      return static_cast<std::int64_t>(r->size());
    }
    case Finisher::kOne: {
      auto r = q.One(ctx, e);
      if (!r) return errors::Fail(r.error());
      return 1;
    }
    case Finisher::kCount:
      return q.Count(ctx, e);
    case Finisher::kExists: {
      auto r = q.Exists(ctx, e);
      if (!r) return errors::Fail(r.error());
      return *r ? 1 : 0;
    }
    case Finisher::kUpdateAll:
      return q.UpdateAll(ctx, e, {{"label", "changed"}});
    case Finisher::kSoftDeleteAll:
      return q.DeleteAll(ctx, e, false);
    case Finisher::kHardDeleteAll:
      return q.DeleteAll(ctx, e, true);
  }
  return errors::Fail(errors::New("no such finisher"));
}

bool Changes(Finisher f) {
  return f == Finisher::kUpdateAll || f == Finisher::kSoftDeleteAll || f == Finisher::kHardDeleteAll;
}

class FinisherStatementsTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return dbxtest::SchemaDDL(); }

  bool Reset() {
    Error err = conn().ExecScript(Context(), kRows);
    EXPECT_FALSE(err) << err.Message();
    return !err;
  }

  std::int64_t Scalar(Executor& e, const std::string& sql) {
    auto rows = e.Query(Context(), sql, {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    if (!rows || rows->size() != 1) return -1;
    return std::stoll(std::string(rows->Get(0, 0).text));
  }

  // The tags as the table holds them, each row as text.
  std::vector<std::string> Tags() {
    std::vector<std::string> out;
    auto rows = conn().Query(Context(), "SELECT row_to_json(t)::text FROM dbx_tags t ORDER BY id", {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    for (int r = 0; rows && r < rows->size(); ++r) out.emplace_back(rows->Get(r, 0).text);
    return out;
  }
};

// A data-modifying WITH query of the caller's runs once a call, whichever
// finisher runs it, on a Conn and in a transaction; a call that fails
// leaves nothing of it behind.
TEST_F(FinisherStatementsTest, ADataModifyingWithQueryRunsOnceACall) {
  const auto audit = qm::With("ins AS (INSERT INTO h_log (note) VALUES ('audit') RETURNING id)");
  const std::vector<std::vector<QueryMod>> shapes = {
      {audit, qm::Select("dbx_tags.id", "dbx_tags.label"), qm::Where("dbx_tags.label = ?", "a")},
      {audit, qm::Select("*"), qm::Where("dbx_tags.label = ?", "a")},
      {audit, qm::Where("dbx_tags.label = ?", "a")},
      {audit, qm::InnerJoin("dbx_node_tags AS f ON f.tag_id = dbx_tags.id"), qm::Select("dbx_tags.id", "dbx_tags.label")},
  };
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    for (const Named& f : kFinishers) {
      for (bool in_tx : {false, true}) {
        SCOPED_TRACE("shape " + std::to_string(s) + ", " + f.name + (in_tx ? ", in a transaction" : ""));
        if (!Reset()) return;
        std::unique_ptr<Tx> tx;
        if (in_tx) tx = std::move(conn().Begin(Context()).value());
        Executor& e = tx ? static_cast<Executor&>(*tx) : conn();
        auto n = Finish(f.f, Context(), e, shapes[s]);
        ASSERT_TRUE(n.has_value()) << n.error().Message();
        EXPECT_EQ(Scalar(e, "SELECT count(*) FROM h_log"), 1);
        if (tx) {
          EXPECT_FALSE(tx->Rollback(Context()));
        }
      }
    }
  }
  // A change that fails at a CHECK, outside a transaction: nothing of it stays.
  ASSERT_FALSE(conn().ExecScript(Context(), "ALTER TABLE dbx_tags ADD CHECK (deleted_at IS NULL OR label <> 'a')"));
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    SCOPED_TRACE("shape " + std::to_string(s) + ", a soft DeleteAll that fails");
    if (!Reset()) return;
    const auto before = Tags();
    auto n = Finish(Finisher::kSoftDeleteAll, Context(), conn(), shapes[s]);
    ASSERT_FALSE(n.has_value()) << *n;
    EXPECT_THAT(n.error().Message(), HasSubstr("23514"));
    EXPECT_EQ(Scalar(conn(), "SELECT count(*) FROM h_log"), 0);
    EXPECT_EQ(Tags(), before);
  }
}

// A query of the table alone (no join, no second FROM table, no WITH
// query) is one statement for every finisher, whatever its select list:
// each call after the first (which prepares the text) is one message.
TEST_F(FinisherStatementsTest, EachFinisherOfATableAloneSendsOneStatement) {
  const auto a = qm::Where("dbx_tags.label = ?", "a");
  struct Shape {
    const char* name;
    std::vector<QueryMod> mods;
  };
  const Shape shapes[] = {
      {"conditions alone", {a}},
      {"two columns", {qm::Select("dbx_tags.id", "dbx_tags.label"), a}},
      {"a star", {qm::Select("*"), a}},
      {"one column twice", {qm::Select("dbx_tags.id", "dbx_tags.id"), a}},
      {"an order", {qm::Select("dbx_tags.id", "dbx_tags.label"), a, qm::OrderBy("dbx_tags.label")}},
  };
  for (const Shape& s : shapes) {
    for (const Named& f : kFinishers) {
      if (f.f == Finisher::kAll || f.f == Finisher::kOne) continue;
      SCOPED_TRACE(std::string(s.name) + ", " + f.name);
      if (!Reset()) return;
      ClearTrace();
      auto first = Finish(f.f, Traced(), conn(), s.mods);
      ASSERT_TRUE(first.has_value()) << first.error().Message();
      EXPECT_EQ(TracedSqls().size(), 1u) << trace();
      EXPECT_THAT(trace(), ::testing::Not(HasSubstr("LIMIT 0")));
      if (!Reset()) return;
      const std::uint64_t sends = conn().sends();
      auto again = Finish(f.f, Context(), conn(), s.mods);
      ASSERT_TRUE(again.has_value()) << again.error().Message();
      EXPECT_EQ(conn().sends() - sends, 1u);
      EXPECT_EQ(*again, *first);
      EXPECT_EQ(*first, f.f == Finisher::kExists ? 1 : 2);
    }
  }
  // The texts, as the golden tests keep them.
  if (!Reset()) return;
  ClearTrace();
  const std::vector<QueryMod> two = {qm::Select("dbx_tags.id", "dbx_tags.label"), a};
  ASSERT_TRUE(Finish(Finisher::kCount, Traced(), conn(), two).has_value());
  ASSERT_TRUE(Finish(Finisher::kExists, Traced(), conn(), two).has_value());
  ASSERT_TRUE(Finish(Finisher::kHardDeleteAll, Traced(), conn(), two).has_value());
  EXPECT_THAT(TracedSqls(),
              ::testing::ElementsAre(
                  R"(SELECT COUNT(*) FROM (SELECT "dbx_tags"."id", "dbx_tags"."label" FROM "dbx_tags" WHERE )"
                  R"((dbx_tags.label = $1) AND ("dbx_tags"."deleted_at" is null)) AS "q";)",
                  R"(SELECT COUNT(*) FROM (SELECT 1 FROM (SELECT "dbx_tags"."id", "dbx_tags"."label" FROM "dbx_tags" )"
                  R"(WHERE (dbx_tags.label = $1) AND ("dbx_tags"."deleted_at" is null)) AS "q" LIMIT 1) AS "q";)",
                  R"(DELETE FROM "dbx_tags" WHERE ((dbx_tags.label = $1) AND ("dbx_tags"."deleted_at" is null)) AND )"
                  R"(NOT (false AND EXISTS (SELECT FROM (SELECT "dbx_tags"."id", "dbx_tags"."label" FROM "dbx_tags" )"
                  R"(WHERE (dbx_tags.label = $1) AND ("dbx_tags"."deleted_at" is null)) AS "dbx all"));)"));
}

// A change takes every argument All takes, in each of its forms, though its
// statement names All's conditions more than once.
TEST_F(FinisherStatementsTest, AChangeTakesAsManyArgumentsAsAll) {
  const auto link = qm::InnerJoin("dbx_node_tags AS f ON f.tag_id = dbx_tags.id");
  struct Form {
    const char* name;
    std::vector<QueryMod> mods;
  };
  const Form forms[] = {
      {"a select list", {qm::Select("dbx_tags.id", "dbx_tags.label")}},
      {"an order", {qm::OrderBy("dbx_tags.id")}},
      {"a limit", {qm::OrderBy("dbx_tags.id"), qm::Limit(5)}},
      {"a join, a select list and an order", {link, qm::Select("dbx_tags.id", "dbx_tags.label"), qm::OrderBy("1")}},
      {"DISTINCT", {qm::Distinct("dbx_tags.*")}},
      {"GROUP BY beside a join", {link, qm::Select("dbx_tags.id"), qm::GroupBy("dbx_tags.id")}},
  };
  for (std::size_t n : {40000u, 60000u}) {
    std::vector<std::string> ids = {"t1", "t2"};
    for (std::size_t i = ids.size(); i < n; ++i) ids.push_back("x" + std::to_string(i));
    for (const Form& form : forms) {
      std::vector<QueryMod> mods = form.mods;
      mods.push_back(qm::WhereIn("dbx_tags.id IN ?", ids));
      for (const Named& f : kChanges) {
        SCOPED_TRACE(std::to_string(n) + " ids, " + form.name + ", " + f.name);
        if (!Reset()) return;
        auto all = Finish(Finisher::kAll, Context(), conn(), mods);
        ASSERT_TRUE(all.has_value()) << all.error().Message();
        EXPECT_EQ(*all, 2);
        auto count = Finish(Finisher::kCount, Context(), conn(), mods);
        ASSERT_TRUE(count.has_value()) << count.error().Message();
        EXPECT_EQ(*count, 2);
        auto changed = Finish(f.f, Context(), conn(), mods);
        ASSERT_TRUE(changed.has_value()) << changed.error().Message();
        EXPECT_EQ(*changed, 2);
        EXPECT_EQ(Scalar(conn(), f.f == Finisher::kHardDeleteAll
                                     ? "SELECT count(*) FROM dbx_tags WHERE id IN ('t1', 't2')"
                                     : "SELECT count(*) FROM dbx_tags WHERE id IN ('t1', 't2') AND (label = 'changed' "
                                       "OR deleted_at IS NOT NULL)"),
                  f.f == Finisher::kHardDeleteAll ? 0 : 2);
        EXPECT_EQ(Scalar(conn(), "SELECT count(*) FROM dbx_tags WHERE id = 't3' AND label = 'a' AND deleted_at IS NULL"),
                  1);
      }
    }
  }
}

// A change whose columns the server describes first takes as many
// arguments in the parts that give columns (a join, a WITH query) as All.
TEST_F(FinisherStatementsTest, AChangeBesideAJoinOfManyArgumentsIsDescribedAsAllRunsIt) {
  std::string in;
  std::vector<Value> ids = {Encode("n1")};
  for (int i = 1; i < 10000; ++i) ids.push_back(Encode("x" + std::to_string(i)));
  for (std::size_t i = 0; i < ids.size(); ++i) in += (i ? ", " : "") + std::string("?");
  const QueryMod link = [&](Query& q) {
    q.AppendInnerJoin({"dbx_node_tags AS f ON f.tag_id = dbx_tags.id AND f.node_id IN (" + in + ")", ids});
  };
  const std::vector<QueryMod> mods = {link, qm::Select("dbx_tags.id", "dbx_tags.label")};
  for (const Named& f : kChanges) {
    SCOPED_TRACE(f.name);
    if (!Reset()) return;
    auto all = Finish(Finisher::kAll, Context(), conn(), mods);
    ASSERT_TRUE(all.has_value()) << all.error().Message();
    EXPECT_EQ(*all, 2);
    auto n = Finish(f.f, Context(), conn(), mods);
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    EXPECT_EQ(*n, 2);
    EXPECT_TRUE(conn().Exec(Context(), "SELECT 1", {}).has_value());
  }
}

// A caller's text that ends in a line comment ends there: what the runtime
// writes after it is read as the runtime's, in every finisher and form.
TEST_F(FinisherStatementsTest, ACallersLineCommentTakesInNothingTheRuntimeWritesAfterIt) {
  const auto link = qm::InnerJoin("dbx_node_tags AS f ON f.tag_id = dbx_tags.id -- the links");
  struct Shape {
    const char* name;
    std::vector<QueryMod> mods;
    std::int64_t rows;
  };
  const Shape shapes[] = {
      {"an order", {qm::OrderBy("dbx_tags.id -- by id")}, 3},
      {"an order beside a select list",
       {qm::Select("dbx_tags.id", "dbx_tags.label -- the label"), qm::OrderBy("dbx_tags.id -- by id")}, 3},
      {"a condition", {qm::Where("dbx_tags.label = ? -- a's", "a")}, 2},
      {"a join and a select list", {link, qm::Select("dbx_tags.id", "dbx_tags.label")}, 2},
      {"a limit after an order", {qm::OrderBy("dbx_tags.id -- by id"), qm::Limit(1)}, 1},
      {"a grouping", {qm::Select("dbx_tags.id"), qm::GroupBy("dbx_tags.id -- by id")}, 3},
      {"a DISTINCT", {qm::Distinct("dbx_tags.* -- each")}, 3},
  };
  for (const Shape& s : shapes) {
    for (const Named& f : kFinishers) {
      SCOPED_TRACE(std::string(s.name) + ", " + f.name);
      if (!Reset()) return;
      auto n = Finish(f.f, Context(), conn(), s.mods);
      ASSERT_TRUE(n.has_value()) << n.error().Message();
      if (f.f == Finisher::kOne || f.f == Finisher::kExists) {
        EXPECT_EQ(*n, 1);
      } else {
        EXPECT_EQ(*n, s.rows);
      }
    }
  }
}

// Count and Exists count the rows All returns under a grouping and a row
// lock, and fail where the server refuses All.
TEST_F(FinisherStatementsTest, CountAndExistsCountAllsRowsUnderGroupingAndRowLocks) {
  if (!Reset()) return;
  ASSERT_FALSE(conn().ExecScript(Context(), "INSERT INTO dbx_nodes (id, name) VALUES ('n2', 'b'); "
                                             "INSERT INTO dbx_node_tags VALUES ('n2', 't1'), ('n2', 't3');"));
  const auto link = qm::InnerJoin("dbx_node_tags AS f ON f.tag_id = dbx_tags.id");
  auto other = Connect();
  ASSERT_TRUE(other);
  auto held = other->Begin(Context());
  ASSERT_TRUE(held.has_value()) << held.error().Message();
  ASSERT_TRUE((*held)->Exec(Context(), "SELECT 1 FROM dbx_tags WHERE id = 't1' FOR UPDATE", {}).has_value());
  struct Case {
    const char* name;
    std::vector<QueryMod> mods;
    std::int64_t rows;        // All's, where it gives them
    const char* fails = nullptr;  // All's SQLSTATE, where it fails
  };
  const Case cases[] = {
      {"a join grouped by the key", {link, qm::GroupBy("dbx_tags.id")}, 3},
      {"a join grouped by the key with HAVING", {link, qm::GroupBy("dbx_tags.id"), qm::Having("count(*) > ?", 1)}, 1},
      {"rows another session holds skipped", {qm::For("UPDATE SKIP LOCKED")}, 2},
      {"a grouping All refuses", {qm::GroupBy("dbx_tags.nosuch")}, 0, "42703"},
      {"a HAVING All refuses", {qm::GroupBy("dbx_tags.id"), qm::Having("nosuch > 1")}, 0, "42703"},
      {"rows another session holds, NOWAIT", {qm::For("UPDATE NOWAIT")}, 0, "55P03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto all = Finish(Finisher::kAll, Context(), conn(), c.mods);
    for (Finisher f : {Finisher::kCount, Finisher::kExists}) {
      auto n = Finish(f, Context(), conn(), c.mods);
      if (c.fails) {
        ASSERT_FALSE(all.has_value());
        ASSERT_FALSE(n.has_value()) << *n;
        const auto* pg = errors::As<PgError>(n.error());
        ASSERT_TRUE(pg) << n.error().Message();
        EXPECT_EQ(pg->sqlstate(), c.fails);
        continue;
      }
      ASSERT_TRUE(all.has_value()) << all.error().Message();
      EXPECT_EQ(*all, c.rows);
      ASSERT_TRUE(n.has_value()) << n.error().Message();
      EXPECT_EQ(*n, f == Finisher::kCount ? c.rows : 1);
    }
  }
  EXPECT_FALSE((*held)->Rollback(Context()));
}

// A caller's WITH RECURSIVE stands as the caller wrote it, beside the
// runtime's own WITH query, in every finisher.
TEST_F(FinisherStatementsTest, ACallersRecursiveWithQueryRunsInEveryFinisher) {
  const std::vector<QueryMod> mods = {
      qm::With("RECURSIVE ids(id) AS (SELECT 't1'::text UNION ALL SELECT 't3' FROM ids WHERE id = 't1')"),
      qm::Where("dbx_tags.id IN (SELECT id FROM ids)"), qm::Select("dbx_tags.id", "dbx_tags.label")};
  for (const Named& f : kFinishers) {
    SCOPED_TRACE(f.name);
    if (!Reset()) return;
    auto n = Finish(f.f, Context(), conn(), mods);
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    EXPECT_EQ(*n, f.f == Finisher::kOne || f.f == Finisher::kExists ? 1 : 2);
    if (Changes(f.f)) {
      // t1 and t3 changed, or gone; t2 as it was.
      EXPECT_EQ(Scalar(conn(), "SELECT count(*) FROM dbx_tags WHERE label = 'a' AND deleted_at IS NULL"), 0);
      EXPECT_EQ(Scalar(conn(), "SELECT count(*) FROM dbx_tags WHERE id = 't2' AND label = 'b'"), 1);
    }
  }
}

// Through a transaction-mode pooler, outside a transaction, with the
// pool's server sessions on two search_paths that each name a dbx_nodes: a
// self-join's change whose All takes the key from the other instance is
// refused every time, on whichever session it reaches, and changes nothing
// in either schema.
TEST_F(FinisherStatementsTest, ASelfJoinsChangeIsRefusedOnEveryServerSessionThroughThePooler) {
  RequirePooler();
  if (HasFatalFailure() || IsSkipped()) return;
  if (!Reset()) return;
  const std::string own = "\"" + schema() + "\"";
  const std::string second = "\"" + schema() + "_b\"";
  Error made = conn().ExecScript(
      Context(), "INSERT INTO dbx_nodes (id, parent_id, name) VALUES ('n2', 'n1', 'c'), ('n3', 'n1', 'c'); CREATE SCHEMA " +
                     second + "; CREATE TABLE " + second + ".dbx_nodes (LIKE dbx_nodes INCLUDING ALL); INSERT INTO " +
                     second + ".dbx_nodes SELECT * FROM dbx_nodes;");
  ASSERT_FALSE(made) << made.Message();
  // However the test ends, the pool's sessions get their search_path back
  // and the second schema goes (once the other clients below have stopped).
  testing::AtExit restore{[&] {
    SetPoolSearchPaths({"", "", ""});
    EXPECT_FALSE(conn().ExecScript(Context(), "DROP SCHEMA " + second + " CASCADE"));
  }};
  SetPoolSearchPaths({own, second, second});
  if (HasFatalFailure()) return;
  auto nodes = [&](const std::string& in) {
    auto rows = conn().Query(Context(), "SELECT string_agg(row_to_json(n)::text, ',' ORDER BY id) FROM " + in +
                                            ".dbx_nodes n", {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    return rows ? std::string(rows->Get(0, 0).text) : std::string();
  };
  const std::string own_before = nodes(own), second_before = nodes(second);
  // Two other clients of the pool keep its sessions in turn, so that the
  // calls reach one session or another.
  std::vector<std::unique_ptr<Conn>> clients;
  for (int i = 0; i < 2; ++i) clients.push_back(Pooled());
  testing::PoolChurn others(std::move(clients), "SELECT pg_sleep(0.0005)");
  auto pooled = Pooled();
  ASSERT_TRUE(pooled);
  const std::vector<QueryMod> mods = {qm::InnerJoin("dbx_nodes AS p ON p.id = dbx_nodes.parent_id"),
                                      qm::Select("p.*"), qm::Where("dbx_nodes.name = 'c'")};
  for (int i = 0; i < 300; ++i) {
    auto n = i % 2 ? dbxtest::DbxNodes(mods).DeleteAll(Context(), *pooled, true)
                   : dbxtest::DbxNodes(mods).UpdateAll(Context(), *pooled, {{"name", "changed"}});
    ASSERT_FALSE(n.has_value()) << "changed " << *n;
    ASSERT_THAT(n.error().Message(),
                ::testing::EndsWith(": the key (id) of the rows All gives comes from another instance of dbx_nodes "
                                    "than the one the change names"));
  }
  others.Stop();
  EXPECT_EQ(nodes(own), own_before);
  EXPECT_EQ(nodes(second), second_before);
}

}  // namespace
}  // namespace corvane::lib::dbx
