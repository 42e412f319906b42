// The rows a query's UpdateAll and DeleteAll change, against a real server:
// exactly the rows its All returns, under each modifier and for each kind of
// query and for each select list in each form, and, under READ COMMITTED,
// none that another transaction changed so that the query no longer names
// them.
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/pgtest.h"

namespace corvane::lib::dbx {
namespace {

using ::testing::HasSubstr;

// Nodes n1 (root) with children n2-n5, n5 marked deleted, and n6 under n2;
// notes o1 of n1 and o2 of n2; tags t1-t5, t5 marked deleted, t1-t3 and t5
// on n1, t2-t4 on n2; hashed rows h1-h3.
constexpr char kRows[] = R"(
DELETE FROM dbx_node_tags; DELETE FROM dbx_notes; DELETE FROM dbx_tags; DELETE FROM dbx_nodes;
DELETE FROM dbx_hashed_rows; INSERT INTO dbx_hashed_rows (label) VALUES ('h1'), ('h2'), ('h3');
INSERT INTO dbx_nodes (id, parent_id, name, deleted_at) VALUES ('n1', NULL, 'a', NULL), ('n2', 'n1', 'b', NULL),
  ('n3', 'n1', 'c', NULL), ('n4', 'n1', 'c', NULL), ('n5', 'n1', 'd', '2026-01-01Z'), ('n6', 'n2', 'e', NULL);
INSERT INTO dbx_notes (id, node_id, body) VALUES ('o1', 'n1', 'x'), ('o2', 'n2', 'y');
INSERT INTO dbx_tags (id, label, deleted_at) VALUES ('t1', 'a', NULL), ('t2', 'a', NULL), ('t3', 'b', NULL),
  ('t4', 'b', NULL), ('t5', 'c', '2026-01-01Z');
INSERT INTO dbx_node_tags VALUES ('n1', 't1'), ('n1', 't2'), ('n1', 't3'), ('n1', 't5'), ('n2', 't2'), ('n2', 't3'),
  ('n2', 't4');
)";

enum class Op { kUpdate, kSoftDelete, kHardDelete };

// Where a case runs: on the fixture's Conn, in a transaction on it, or in a
// transaction through the pooler.
enum class Place { kConn, kTx, kPooledTx };

// What Count and Exists answer of a query.
struct Counted {
  std::int64_t count = 0;
  bool exists = false;
};

// A kind of query, its modifiers given: the keys its All gives (a key as
// often as All returns its row), its Count and Exists, and its UpdateAll or
// DeleteAll.
struct Kind {
  std::string name;
  std::string table;
  std::string text_column;  // a column of the table to update, and to choose DISTINCT ON by
  bool soft_delete;
  std::function<Result<std::vector<std::string>>(const Context&, Executor&, std::vector<QueryMod>)> all;
  std::function<Result<Counted>(const Context&, Executor&, std::vector<QueryMod>)> count;
  std::function<Result<std::int64_t>(const Context&, Executor&, std::vector<QueryMod>, Op)> change;
};

// Each key once.
std::vector<std::string> Once(std::vector<std::string> keys) {
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

template <typename Rec>
Kind KindOf(std::string name, std::string text_column, std::function<TableQuery<Rec>(std::vector<QueryMod>)> query) {
  Kind k;
  k.name = std::move(name);
  k.table = std::string(Rec::Table().name());
  k.soft_delete = Rec::kSoftDelete;
  k.all = [query](const Context& ctx, Executor& e, std::vector<QueryMod> mods) -> Result<std::vector<std::string>> {
    auto listed = query(std::move(mods)).All(ctx, e);
    if (!listed) return errors::Fail(listed.error());
    std::vector<std::string> ids;
    for (const auto& r : *listed) ids.push_back(r->ID);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  k.count = [query](const Context& ctx, Executor& e, std::vector<QueryMod> mods) -> Result<Counted> {
    auto n = query(mods).Count(ctx, e);
    if (!n) return errors::Fail(n.error());
    auto any = query(std::move(mods)).Exists(ctx, e);
    if (!any) return errors::Fail(any.error());
    return Counted{*n, *any};
  };
  k.change = [query, text_column](const Context& ctx, Executor& e, std::vector<QueryMod> mods,
                                  Op op) -> Result<std::int64_t> {
    TableQuery<Rec> q = query(std::move(mods));
    if (op == Op::kUpdate) return q.UpdateAll(ctx, e, {{text_column, "changed"}});
    if constexpr (Rec::kSoftDelete) {
      return q.DeleteAll(ctx, e, op == Op::kHardDelete);
    } else {
      return q.DeleteAll(ctx, e);
    }
  };
  k.text_column = std::move(text_column);
  return k;
}

// Each row of `table` as text, by its id.
std::map<std::string, std::string> RowsOf(Executor& e, const std::string& table) {
  std::map<std::string, std::string> out;
  auto rows = e.Query(Context(), "SELECT id, row_to_json(r)::text FROM " + table + " r", {});
  EXPECT_TRUE(rows.has_value()) << rows.error().Message();
  for (int r = 0; rows && r < rows->size(); ++r) out[std::string(rows->Get(r, 0).text)] = rows->Get(r, 1).text;
  return out;
}

// A modifier set, made for the table it applies to; `refused` is a part of
// the error every call of it gives, with no row changed, and `all_refused`
// says All refuses it too.
struct Mods {
  const char* name;
  std::function<std::vector<QueryMod>(const Kind&)> mods;
  const char* refused = nullptr;
  bool all_refused = false;
};

class ChangedRowsTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return dbxtest::SchemaDDL(); }

  // The rows made anew; false when they could not be.
  bool Reset(const std::string& rows) {
    Error err = conn().ExecScript(Context(), rows);
    EXPECT_FALSE(err) << err.Message();
    return !err;
  }

  std::shared_ptr<dbxtest::DbxNode> Node(const std::string& id) {
    auto n = dbxtest::FindDbxNode(Context(), conn(), id);
    EXPECT_TRUE(n.has_value()) << id;
    return n ? *n : std::make_shared<dbxtest::DbxNode>();
  }

  // Runs every modifier on every kind of query, each case at `place`.
  void RunTable(Place place);

 private:
  void RunCase(const Kind& k, const Mods& m, Op op, Place place);

  std::unique_ptr<Conn> pooled_;  // for the cases through the pooler
};

// Runs `m` on a query of kind `k` on the rows made anew: the call changes
// the rows that All named just before it, and says how many, or is refused
// and changes nothing.
void ChangedRowsTest::RunCase(const Kind& k, const Mods& m, Op op, Place place) {
  if (!Reset(kRows)) return;
  // A refused All would abort the transaction before the call it tells of:
  // it runs on the fixture's Conn.
  auto refused_all = m.all_refused ? k.all(Context(), conn(), m.mods(k)) : Result<std::vector<std::string>>();
  if (m.all_refused) {
    ASSERT_FALSE(refused_all.has_value());
    EXPECT_THAT(refused_all.error().Message(), HasSubstr(m.refused));
    auto counted = k.count(Context(), conn(), m.mods(k));
    ASSERT_FALSE(counted.has_value()) << counted->count;
    EXPECT_THAT(counted.error().Message(), HasSubstr(m.refused));
  }
  std::unique_ptr<Tx> tx;
  Executor* e = &conn();
  if (place != Place::kConn) {
    Conn* on = place == Place::kPooledTx ? pooled_.get() : &conn();
    ASSERT_TRUE(on);
    auto begun = on->Begin(Context());
    ASSERT_TRUE(begun.has_value()) << begun.error().Message();
    tx = std::move(*begun);
    if (place == Place::kPooledTx) {
      auto set = tx->Exec(Context(), "SET LOCAL search_path TO \"" + schema() + "\"", {});
      ASSERT_TRUE(set.has_value()) << set.error().Message();
    }
    e = tx.get();
  }
  auto named = m.all_refused ? std::move(refused_all) : k.all(Context(), *e, m.mods(k));
  if (!m.all_refused) {
    ASSERT_TRUE(named.has_value()) << named.error().Message();
    // Count and Exists tell of the rows All returns.
    auto counted = k.count(Context(), *e, m.mods(k));
    if (counted) {
      EXPECT_EQ(counted->count, static_cast<std::int64_t>(named->size()));
      EXPECT_EQ(counted->exists, !named->empty());
    } else {
      ADD_FAILURE() << counted.error().Message();
    }
    named = Once(std::move(*named));
  }
  const auto before = RowsOf(*e, k.table);
  auto n = k.change(Context(), *e, m.mods(k), op);
  if (m.refused) {
    // The server's refusal aborts a transaction: the rows are read after it.
    if (tx) {
      EXPECT_FALSE(tx->Rollback(Context()));
    }
    ASSERT_FALSE(n.has_value()) << *n;
    EXPECT_THAT(n.error().Message(), HasSubstr(m.refused));
    EXPECT_EQ(RowsOf(conn(), k.table), before);
    return;
  }
  const auto after = RowsOf(*e, k.table);
  if (tx) {
    EXPECT_FALSE(tx->Rollback(Context()));
  }
  ASSERT_TRUE(n.has_value()) << n.error().Message();
  EXPECT_EQ(*n, static_cast<std::int64_t>(named->size()));
  // The rows changed (or gone, for a hard delete, whose foreign keys
  // change other rows of the nodes).
  std::vector<std::string> changed;
  for (const auto& [id, row] : before) {
    auto now = after.find(id);
    if (op == Op::kHardDelete ? now == after.end() : (now == after.end() || now->second != row)) {
      changed.push_back(id);
    }
  }
  EXPECT_EQ(changed, *named);
  if (op != Op::kHardDelete) {
    EXPECT_EQ(after.size(), before.size());
  }
}

void ChangedRowsTest::RunTable(Place place) {
  if (place == Place::kPooledTx) {
    pooled_ = Pooled();
    ASSERT_TRUE(pooled_);
  }
  const auto links = qm::InnerJoin("dbx_node_tags on dbx_node_tags.tag_id = dbx_tags.id");
  const std::vector<Kind> kinds = {
      KindOf<dbxtest::DbxTag>("a many-to-many relationship query (n2's tags)", "label",
                              [this](std::vector<QueryMod> m) { return Node("n2")->Tags(m); }),
      KindOf<dbxtest::DbxNode>("a to-many relationship query (n1's children)", "name",
                               [this](std::vector<QueryMod> m) { return Node("n1")->ParentChildren(m); }),
      KindOf<dbxtest::DbxNode>("a to-one relationship query (n2's parent)", "name",
                               [this](std::vector<QueryMod> m) { return Node("n2")->Parent(m); }),
      KindOf<dbxtest::DbxNote>("a one-to-one relationship query (n1's note)", "body",
                               [this](std::vector<QueryMod> m) { return Node("n1")->Note(m); }),
      KindOf<dbxtest::DbxTag>("a table query with the caller's join (each link's tag)", "label",
                              [links](std::vector<QueryMod> m) {
                                m.insert(m.begin(), links);
                                return dbxtest::DbxTags(m);
                              }),
      KindOf<dbxtest::DbxTag>("a table query", "label", [](std::vector<QueryMod> m) { return dbxtest::DbxTags(m); }),
  };
  auto col = [](const Kind& k, const std::string& c) { return k.table + "." + c; };
  const std::vector<Mods> mods = {
      {"none", [](const Kind&) { return std::vector<QueryMod>{}; }},
      {"Where and Or",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::Where(col(k, "id") + " not like ?", "%1"),
                                      qm::Or(col(k, "id") + " like ?", "%4")};
       }},
      {"WhereIn",
       [&](const Kind& k) {
         return std::vector<QueryMod>{
             qm::WhereIn(col(k, "id") + " in ?", std::vector<std::string>{"t2", "t4", "n1", "n3", "o1"})};
       }},
      {"Select of the key, OrderBy",
       [&](const Kind& k) { return std::vector<QueryMod>{qm::Select(col(k, "id")), qm::OrderBy(col(k, "id"))}; }},
      {"With, Comment",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::With("chosen(id) AS (VALUES (?), ('n3'), ('o1'))", "t3"),
                                      qm::Where(col(k, "id") + " in (SELECT id FROM chosen)"),
                                      qm::Comment("chosen\nby a caller")};
       }},
      {"From another table",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::Select(col(k, "*")), qm::From("dbx_hashed_rows AS other"),
                                      qm::Where("other.label <> ?", "h1"), qm::Where(col(k, "id") + " <> ?", "t3")};
       }},
      {"OrderBy, Limit",
       [&](const Kind& k) { return std::vector<QueryMod>{qm::OrderBy(col(k, "id") + " desc"), qm::Limit(2)}; }},
      {"OrderBy, Offset",
       [&](const Kind& k) { return std::vector<QueryMod>{qm::OrderBy(col(k, "id")), qm::Offset(1)}; }},
      {"OrderBy, Limit, Offset",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::OrderBy(col(k, "id") + " desc"), qm::Limit(2), qm::Offset(1)};
       }},
      {"Distinct", [&](const Kind& k) { return std::vector<QueryMod>{qm::Distinct(col(k, "*"))}; }},
      {"Distinct, OrderBy, Offset",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::Distinct(col(k, "*")), qm::OrderBy(col(k, "id")), qm::Offset(1)};
       }},
      {"Distinct, OrderBy, Limit",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::Distinct(col(k, "*")), qm::OrderBy(col(k, "id")), qm::Limit(2)};
       }},
      {"DISTINCT ON, OrderBy",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::Distinct("ON (" + col(k, k.text_column) + ") " + col(k, "*")),
                                      qm::OrderBy(col(k, k.text_column) + ", " + col(k, "id") + " desc")};
       }},
      {"GroupBy, Having on the rows' number",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::GroupBy(col(k, "id")), qm::Having("count(*) > ?", 1)};
       }},
      {"GroupBy, Having on the key",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::GroupBy(col(k, "id")), qm::Having("max(" + col(k, "id") + ") <> ?", "t3")};
       }},
      {"For", [](const Kind&) { return std::vector<QueryMod>{qm::For("UPDATE")}; }},
      {"For with SKIP LOCKED, OrderBy, Limit",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::For("NO KEY UPDATE SKIP LOCKED"), qm::OrderBy(col(k, "id")), qm::Limit(2)};
       }},
      {"WithDeleted", [](const Kind&) { return std::vector<QueryMod>{qm::WithDeleted()}; }},
      {"WithDeleted, OrderBy, Offset",
       [&](const Kind& k) {
         return std::vector<QueryMod>{qm::WithDeleted(), qm::OrderBy(col(k, "id")), qm::Offset(1)};
       }},
      // Refused, as All refuses them.
      {"Distinct, For",
       [&](const Kind& k) { return std::vector<QueryMod>{qm::Distinct(col(k, "*")), qm::For("UPDATE")}; },
       "(SQLSTATE 0A000)", true},
      {"GroupBy, For",
       [&](const Kind& k) { return std::vector<QueryMod>{qm::GroupBy(col(k, "id")), qm::For("UPDATE")}; },
       "(SQLSTATE 0A000)", true},
      // All gives records without their key: the rows cannot be named.
      {"Distinct without the key",
       [&](const Kind& k) { return std::vector<QueryMod>{qm::Distinct(col(k, k.text_column))}; },
       "do not carry the key (id) that names the rows to change"},
  };
  for (const Kind& k : kinds) {
    std::vector<Op> ops = {Op::kUpdate, Op::kHardDelete};
    if (k.soft_delete) ops.push_back(Op::kSoftDelete);
    for (const Mods& m : mods) {
      for (Op op : ops) {
        SCOPED_TRACE(k.name + ", " + m.name + ", " +
                     (op == Op::kUpdate ? "UpdateAll" : op == Op::kSoftDelete ? "soft DeleteAll" : "hard DeleteAll"));
        RunCase(k, m, op, place);
      }
    }
  }
}

TEST_F(ChangedRowsTest, EachModifierOfEachKindOfQueryChangesTheRowsAllReturns) { RunTable(Place::kConn); }

TEST_F(ChangedRowsTest, EachModifierOfEachKindOfQueryChangesTheRowsAllReturnsInATransaction) {
  RunTable(Place::kTx);
}

TEST_F(ChangedRowsTest, EachModifierOfEachKindOfQueryChangesTheRowsAllReturnsThroughThePooler) {
  RequirePooler();
  if (HasFatalFailure() || IsSkipped()) return;
  RunTable(Place::kPooledTx);
}

// A select list of a tags query, with the modifiers it comes with (an
// order that is total, another table); `refused_alone` is a part of the
// refusal of the forms without DISTINCT and GROUP BY, `refused_grouped` of
// those with.
struct SelectList {
  const char* name;
  std::vector<std::string> entries;
  std::vector<QueryMod> with;
  bool ordered = false;
  const char* refused_alone = nullptr;
  const char* refused_grouped = nullptr;
};

// A form a select list is given in: Select(entries...), or Distinct(the
// entries joined), with the form's modifiers; `limited` adds an order by
// the key where the list has none.
struct ListForm {
  const char* name;
  bool distinct;
  bool grouped;
  bool limited;
  std::vector<QueryMod> mods;
};

// Each select list in each form: All's records are tags as the table holds
// them, and each call changes exactly the tags whose keys All gives, and
// counts them. A list whose rows do not carry the key where the form needs
// it is refused before anything is sent; a statement the server refuses to
// All it refuses to the call. An alias, a positional order, an expression,
// a set-returning function or a DISTINCT in the list mean in the call what
// they mean in All.
TEST_F(ChangedRowsTest, EachSelectListInEachFormChangesTheRowsAllReturns) {
  const char* kNoKey = "do not carry the key (id) that names the rows to change";
  const char* kOtherInstance = "the key (id) of the rows All gives comes from another instance of dbx_tags";
  const auto other = qm::InnerJoin("dbx_tags AS o on o.id = dbx_tags.id");
  const std::vector<SelectList> lists = {
      {"columns", {"dbx_tags.id", "dbx_tags.label"}, {}},
      {"columns in one string, named as the server folds them",
       {"DBX_TAGS.ID, \"dbx_tags\".label, dbx_tags.deleted_at"},
       {}},
      {"a star", {"*"}, {}},
      // Another table with an id and a deleted_at of its own: neither fills the tag's field nor carries its key.
      {"the table's star and another table's",
       {"dbx_tags.*", "o.*"},
       {qm::InnerJoin("dbx_node_tags AS ot on ot.tag_id = dbx_tags.id INNER JOIN dbx_nodes AS o on o.id = ot.node_id")}},
      // The table's other instance, whose key All's records take: the change names the rows of the table's own.
      {"another instance's column of the key's name", {"o.id AS id", "dbx_tags.label"}, {other}, false,
       kOtherInstance, kNoKey},
      {"an alias the order names", {"dbx_tags.id", "dbx_tags.label AS l"}, {qm::OrderBy("l desc, dbx_tags.id")}, true},
      {"a positional order", {"dbx_tags.label", "dbx_tags.id"}, {qm::OrderBy("1 desc, 2")}, true},
      {"an expression", {"dbx_tags.*", "upper(dbx_tags.label) AS upper"}, {}},
      {"an expression with a quoted parenthesis, in one string", {"dbx_tags.label || ')' AS l, dbx_tags.id"}, {}},
      {"an aggregate named as the key", {"max(dbx_tags.id) AS id"}, {}, false, kNoKey, kNoKey},
      {"a set-returning function", {"dbx_tags.*", "generate_series(1, 2) AS g"}, {}},
      {"DISTINCT written in the select", {"DISTINCT dbx_tags.*"}, {}},
      {"DISTINCT ON written in the select",
       {"DISTINCT ON (dbx_tags.label) dbx_tags.id", "dbx_tags.label"},
       {qm::OrderBy("dbx_tags.label, dbx_tags.id desc")},
       true},
      // An entry whose commas stand inside parentheses, brackets, quotes or
      // comments: one expression, which carries no key.
      {"the key among constants, in one string", {"coalesce('k', dbx_tags.id, 'x') AS k"}, {}, false, kNoKey, kNoKey},
      {"the key among constants in brackets", {"ARRAY['k', dbx_tags.id, 'x'][1] AS k"}, {}, false, kNoKey, kNoKey},
      {"the key's name in a string of backslash escapes",
       {R"(dbx_tags.label || E'\', dbx_tags.id, ' AS l)"},
       {},
       false,
       kNoKey,
       kNoKey},
      {"the key's name in a dollar-quoted string", {"dbx_tags.label || $q$, dbx_tags.id, $q$ AS l"}, {}, false, kNoKey,
       kNoKey},
      {"the key's name in a comment", {"upper(dbx_tags.label) /* /* */, dbx_tags.id, */ l"}, {}, false, kNoKey,
       kNoKey},
      // A comment reads as a blank: the star stands alone.
      {"the table's star before a comment", {"dbx_tags.* -- each"}, {}},
      {"the key tested for null", {"dbx_tags.id notnull"}, {}, false, kNoKey, kNoKey},
      {"the key tested for null in words", {"dbx_tags.id is not null"}, {}, false, kNoKey, kNoKey},
      // Aliases as the server reads them.
      {"aliases glued by a quote and right after AS",
       {"dbx_tags.id\"id\"", "\"dbx_tags\".\"label\"label", "dbx_tags.deleted_at AS\"deleted_at\""},
       {}},
      {"the table's star with an alias", {"dbx_tags.* AS x"}, {}},
      {"the table's star quoted and another table's",
       {"o.*", "\"dbx_tags\".*"},
       {qm::InnerJoin("dbx_node_tags AS ot on ot.tag_id = dbx_tags.id "
                      "INNER JOIN dbx_nodes AS o on o.id = ot.node_id")}},
      // The table named with its schema, by its column and by its star.
      {"the key qualified by the schema", {schema() + ".dbx_tags.id AS id", "dbx_tags.label"}, {}},
      {"the table's star qualified by the schema", {schema() + ".dbx_tags.*"}, {}},
  };
  const std::vector<ListForm> forms = {
      {"alone", false, false, false, {}},
      {"with a join", false, false, false, {qm::InnerJoin("dbx_node_tags AS f on f.tag_id = dbx_tags.id")}},
      {"with Limit and Offset", false, false, true, {qm::Limit(2), qm::Offset(1)}},
      {"as Distinct", true, true, false, {}},
      {"with GroupBy", false, true, false, {qm::GroupBy("dbx_tags.id")}},
  };
  const Kind tags =
      KindOf<dbxtest::DbxTag>("tags", "label", [](std::vector<QueryMod> m) { return dbxtest::DbxTags(m); });
  for (const SelectList& l : lists) {
    for (const ListForm& f : forms) {
      std::vector<QueryMod> mods = l.with;
      if (f.distinct) {
        std::string list;
        for (const std::string& e : l.entries) list += (list.empty() ? "" : ", ") + e;
        mods.push_back(qm::Distinct(list));
      } else {
        mods.push_back([entries = l.entries](Query& q) { q.AppendSelect(entries); });
      }
      mods.insert(mods.end(), f.mods.begin(), f.mods.end());
      if (f.limited && !l.ordered) mods.push_back(qm::OrderBy("dbx_tags.id"));
      const char* refused = f.grouped ? l.refused_grouped : l.refused_alone;
      for (Op op : {Op::kUpdate, Op::kSoftDelete, Op::kHardDelete}) {
        SCOPED_TRACE(std::string(l.name) + ", " + f.name + ", " +
                     (op == Op::kUpdate ? "UpdateAll" : op == Op::kSoftDelete ? "soft DeleteAll" : "hard DeleteAll"));
        if (!Reset(kRows)) return;
        const auto before = RowsOf(conn(), "dbx_tags");
        auto listed = dbxtest::DbxTags(mods).All(Context(), conn());
        if (op == Op::kUpdate) {
          // Count and Exists tell of the rows All returns, or fail as it does.
          auto counted = tags.count(Context(), conn(), mods);
          if (!listed) {
            EXPECT_FALSE(counted.has_value());
          } else if (!counted) {
            ADD_FAILURE() << counted.error().Message();
          } else {
            EXPECT_EQ(counted->count, static_cast<std::int64_t>(listed->size()));
            EXPECT_EQ(counted->exists, !listed->empty());
          }
        }
        auto n = tags.change(Context(), conn(), mods, op);
        if (refused || !listed) {
          if (n) {
            ADD_FAILURE() << "changed " << *n;
            continue;
          }
          if (refused) {
            EXPECT_THAT(n.error().Message(), HasSubstr(refused));
          } else if (const auto* pg = errors::As<PgError>(n.error())) {
            // The server's refusal of All, or a refusal before it is sent.
            const auto* all_pg = errors::As<PgError>(listed.error());
            EXPECT_TRUE(all_pg) << listed.error().Message();
            if (all_pg) {
              EXPECT_EQ(pg->sqlstate(), all_pg->sqlstate()) << n.error().Message();
            }
          } else {
            EXPECT_THAT(n.error().Message(), HasSubstr(kNoKey));
          }
          EXPECT_EQ(RowsOf(conn(), "dbx_tags"), before);
          continue;
        }
        if (!n) {
          ADD_FAILURE() << n.error().Message();
          continue;
        }
        std::vector<std::string> named;
        for (const auto& r : *listed) {
          named.push_back(r->ID);
          // The fields All fills are the tag's own, where the list has them.
          if (!before.contains(r->ID)) {
            ADD_FAILURE() << "All gave a record of no tag: " << r->ID;
          } else if (!r->Label.empty()) {
            EXPECT_THAT(before.at(r->ID), HasSubstr("\"label\":\"" + r->Label + "\"")) << r->ID;
          }
        }
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        const auto after = RowsOf(conn(), "dbx_tags");
        EXPECT_EQ(*n, static_cast<std::int64_t>(named.size()));
        std::vector<std::string> changed;
        for (const auto& [id, row] : before) {
          auto now = after.find(id);
          if (op == Op::kHardDelete ? now == after.end() : (now == after.end() || now->second != row)) {
            changed.push_back(id);
          }
        }
        EXPECT_EQ(changed, named);
      }
    }
  }
}

// Where the server refuses All's select, it refuses Count, Exists,
// UpdateAll and DeleteAll with the same SQLSTATE, and no row changes: a
// position that names no entry of the caller's list (which the key the
// change adds would stand at), an order the table's own statement leaves
// out, a column of no table. A change beside another table is refused as
// All's binding refuses two columns that would fill one field.
TEST_F(ChangedRowsTest, WhereAllFailsEveryFinisherFailsAsItDoesAndNothingChanges) {
  struct Case {
    const char* name;
    std::vector<QueryMod> mods;
    const char* fails;  // the SQLSTATE, or the binding's refusal
  };
  const Case cases[] = {
      {"DISTINCT ON a position past the list", {qm::Distinct("ON (2) dbx_tags.label")}, "42P10"},
      {"GROUP BY a position past the list", {qm::Select("dbx_tags.id"), qm::GroupBy("2")}, "42P10"},
      {"ORDER BY a position past the list, with a limit",
       {qm::Select("dbx_tags.label"), qm::OrderBy("2"), qm::Limit(2)},
       "42P10"},
      {"ORDER BY a position past the list", {qm::Select("dbx_tags.label"), qm::OrderBy("2")}, "42P10"},
      {"ORDER BY a column of no table", {qm::OrderBy("dbx_tags.nosuch")}, "42703"},
      {"a select list the table's own statement leaves out", {qm::Select("dbx_tags.nosuch")}, "42703"},
      {"a column of no table beside a join",
       {qm::InnerJoin("dbx_node_tags AS f ON f.tag_id = dbx_tags.id"), qm::Select("dbx_tags.id", "f.nosuch")},
       "42703"},
  };
  const Kind tags =
      KindOf<dbxtest::DbxTag>("tags", "label", [](std::vector<QueryMod> m) { return dbxtest::DbxTags(m); });
  auto check = [](const Error& e, const char* fails) {
    if (std::string_view(fails).size() == 5) {
      const auto* pg = errors::As<PgError>(e);
      ASSERT_TRUE(pg) << e.Message();
      EXPECT_EQ(pg->sqlstate(), fails) << e.Message();
    } else {
      EXPECT_THAT(e.Message(), ::testing::EndsWith(fails));
    }
  };
  for (const Case& c : cases) {
    for (bool in_tx : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_tx ? ", in a transaction" : ""));
      if (!Reset(kRows)) return;
      const auto before = RowsOf(conn(), "dbx_tags");
      auto listed = tags.all(Context(), conn(), c.mods);
      ASSERT_FALSE(listed.has_value());
      check(listed.error(), c.fails);
      auto counted = tags.count(Context(), conn(), c.mods);
      ASSERT_FALSE(counted.has_value()) << counted->count;
      check(counted.error(), c.fails);
      for (Op op : {Op::kUpdate, Op::kSoftDelete, Op::kHardDelete}) {
        std::unique_ptr<Tx> tx;
        if (in_tx) tx = std::move(conn().Begin(Context()).value());
        Executor& e = tx ? static_cast<Executor&>(*tx) : conn();
        auto n = tags.change(Context(), e, c.mods, op);
        if (tx) {
          EXPECT_FALSE(tx->Rollback(Context()));
        }
        ASSERT_FALSE(n.has_value()) << "changed " << *n;
        check(n.error(), c.fails);
        EXPECT_EQ(RowsOf(conn(), "dbx_tags"), before);
      }
    }
  }
}

// Two columns that would fill one field are All's refusal, and One's: they
// bind records. Count and Exists fill no field, and count the rows All's
// statement returns; a change of the table alone fills none either, and
// changes those rows, named by the table's key. A change beside another
// table is refused as All is, before anything runs.
TEST_F(ChangedRowsTest, AFieldFilledTwiceIsRefusedToAllAndOneAndToAChangeBesideAJoin) {
  const char* kTwice = "failed to bind pointers to obj: column id: columns 1 and 2 of the rows would both fill its field";
  struct Case {
    const char* name;
    std::vector<QueryMod> mods;
    const char* refused;  // the binding's refusal, as its text ends
    bool change_refused;
    std::vector<std::string> rows;  // the keys of the rows All's statement returns
  };
  const std::vector<std::string> kAlive = {"t1", "t2", "t3", "t4"};
  const Case cases[] = {
      {"one column twice", {qm::Select("dbx_tags.id", "dbx_tags.id")}, kTwice, false, kAlive},
      {"an expression named as a column beside it",
       {qm::Select("dbx_tags.id", "dbx_tags.label || '' AS id"), qm::OrderBy("dbx_tags.id"), qm::Limit(9)},
       kTwice, false, kAlive},
      {"the table's star and one of its columns", {qm::Select("dbx_tags.*", "dbx_tags.label")},
       "column label: columns 2 and 4 of the rows would both fill its field", false, kAlive},
      {"a self-join's two rows",
       {qm::InnerJoin("dbx_tags AS o ON o.id = dbx_tags.id"), qm::Select("dbx_tags.*", "o.*")},
       "failed to bind pointers to obj: column id: columns 1 and 4 of the rows would both fill its field", true,
       kAlive},
      {"one column twice beside a join",
       {qm::InnerJoin("dbx_node_tags AS f ON f.tag_id = dbx_tags.id AND f.node_id = 'n1'"),
        qm::Select("dbx_tags.id", "dbx_tags.id")},
       kTwice, true, {"t1", "t2", "t3"}},
  };
  const Kind tags =
      KindOf<dbxtest::DbxTag>("tags", "label", [](std::vector<QueryMod> m) { return dbxtest::DbxTags(m); });
  for (const Case& c : cases) {
    for (bool in_tx : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_tx ? ", in a transaction" : ""));
      if (!Reset(kRows)) return;
      auto listed = tags.all(Context(), conn(), c.mods);
      ASSERT_FALSE(listed.has_value());
      EXPECT_THAT(listed.error().Message(), ::testing::EndsWith(c.refused));
      auto one = dbxtest::DbxTags(c.mods).One(Context(), conn());
      ASSERT_FALSE(one.has_value());
      EXPECT_THAT(one.error().Message(), ::testing::EndsWith(c.refused));
      const std::vector<std::string>& rows = c.rows;
      auto counted = tags.count(Context(), conn(), c.mods);
      ASSERT_TRUE(counted.has_value()) << counted.error().Message();
      EXPECT_EQ(counted->count, static_cast<std::int64_t>(rows.size()));
      EXPECT_TRUE(counted->exists);
      for (Op op : {Op::kUpdate, Op::kSoftDelete, Op::kHardDelete}) {
        if (!Reset(kRows)) return;
        const auto before = RowsOf(conn(), "dbx_tags");
        std::unique_ptr<Tx> tx;
        if (in_tx) tx = std::move(conn().Begin(Context()).value());
        Executor& e = tx ? static_cast<Executor&>(*tx) : conn();
        auto n = tags.change(Context(), e, c.mods, op);
        if (tx) {
          EXPECT_FALSE(tx->Commit(Context()));
        }
        const auto after = RowsOf(conn(), "dbx_tags");
        if (c.change_refused) {
          ASSERT_FALSE(n.has_value()) << "changed " << *n;
          EXPECT_THAT(n.error().Message(), ::testing::EndsWith(c.refused));
          EXPECT_EQ(after, before);
          continue;
        }
        ASSERT_TRUE(n.has_value()) << n.error().Message();
        std::vector<std::string> changed;
        for (const auto& [id, row] : before) {
          auto now = after.find(id);
          if (now == after.end() || now->second != row) changed.push_back(id);
        }
        EXPECT_EQ(*n, static_cast<std::int64_t>(rows.size()));
        EXPECT_EQ(changed, rows);
      }
    }
  }
}

// Probes p1 at two times and p2 at one: a key of two columns.
constexpr char kTwoColumnKeyRows[] = R"(
DELETE FROM dbx_probes;
INSERT INTO dbx_probes (id, at) VALUES ('p1', '2026-01-01Z'), ('p1', '2026-01-02Z'), ('p2', '2026-01-01Z');
)";

// Under DISTINCT and GROUP BY the rows carry a key of two columns only
// where the list has each of them: one of them names rows of both times
// of p1 where All gives one record of p1.
TEST_F(ChangedRowsTest, TheRowsCarryAKeyOfTwoColumnsWhereTheListHasEachColumn) {
  struct Case {
    const char* name;
    std::vector<QueryMod> mods;
    bool refused;
  };
  const Case cases[] = {
      {"Distinct of one key column", {qm::Distinct("dbx_probes.id")}, true},
      {"GroupBy of one key column", {qm::Select("dbx_probes.id"), qm::GroupBy("dbx_probes.id")}, true},
      {"Distinct of both key columns", {qm::Distinct("dbx_probes.at, dbx_probes.id")}, false},
      {"GroupBy of both key columns",
       {qm::Select("dbx_probes.id", "dbx_probes.at"), qm::GroupBy("dbx_probes.id, dbx_probes.at")},
       false},
      {"Distinct of the star", {qm::Distinct("dbx_probes.*")}, false},
  };
  // The id of each row left as it was (t_text 'x'), once for each row.
  auto ids = [&] {
    std::vector<std::string> out;
    auto rows = conn().Query(Context(), "SELECT id FROM dbx_probes WHERE t_text = 'x' ORDER BY id", {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    for (int r = 0; rows && r < rows->size(); ++r) out.emplace_back(rows->Get(r, 0).text);
    return out;
  };
  for (const Case& c : cases) {
    for (Op op : {Op::kUpdate, Op::kHardDelete}) {
      SCOPED_TRACE(std::string(c.name) + (op == Op::kUpdate ? ", UpdateAll" : ", hard DeleteAll"));
      if (!Reset(kTwoColumnKeyRows)) return;
      auto listed = dbxtest::DbxProbes(c.mods).All(Context(), conn());
      ASSERT_TRUE(listed.has_value()) << listed.error().Message();
      std::vector<std::string> named;
      for (const auto& p : *listed) named.push_back(p->ID);
      std::sort(named.begin(), named.end());
      ASSERT_TRUE(conn().Exec(Context(), "UPDATE dbx_probes SET t_text = 'x'", {}).has_value());
      const std::vector<std::string> before = ids();
      auto query = dbxtest::DbxProbes(c.mods);
      auto n = op == Op::kUpdate ? query.UpdateAll(Context(), conn(), {{"t_text", "changed"}})
                                 : query.DeleteAll(Context(), conn(), true);
      const std::vector<std::string> after = ids();
      if (c.refused) {
        ASSERT_FALSE(n.has_value()) << *n;
        EXPECT_THAT(n.error().Message(), HasSubstr("do not carry the key (id, at) that names the rows to change"));
        EXPECT_EQ(after, before);
        continue;
      }
      ASSERT_TRUE(n.has_value()) << n.error().Message();
      EXPECT_EQ(*n, static_cast<std::int64_t>(named.size()));
      std::vector<std::string> changed;
      std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(changed));
      EXPECT_EQ(changed, named);
    }
  }
}

// Where All's key fields come from another instance of the table (a
// self-join's alias, a second FROM item of the table) and no entry of the
// list can give the key of the instance the change names, the change is
// refused and nothing changes; selected by the table's own name, its rows
// are All's.
TEST_F(ChangedRowsTest, AChangeWhoseKeyAllTakesFromAnotherInstanceIsRefused) {
  const Kind nodes =
      KindOf<dbxtest::DbxNode>("nodes", "name", [](std::vector<QueryMod> m) { return dbxtest::DbxNodes(m); });
  const auto parent = qm::InnerJoin("dbx_nodes AS p ON p.id = dbx_nodes.parent_id");
  const auto named_c = qm::Where("dbx_nodes.name = 'c'");
  const char* kOther =
      ": the key (id) of the rows All gives comes from another instance of dbx_nodes than the one the change names";
  const char* kTwice = ": failed to bind pointers to obj: column id: columns 1 and 5 of the rows would both fill its field";
  struct Case {
    const char* name;
    std::vector<QueryMod> mods;
    const char* refused;  // how the refusal ends, for All too where it is a binding's
    bool all_refused = false;
  };
  const Case cases[] = {
      {"the other instance's star", {parent, qm::Select("p.*"), named_c}, kOther},
      {"the other instance's key beside the own name",
       {parent, qm::Select("p.id AS id", "dbx_nodes.name"), named_c},
       kOther},
      {"the other instance's key alone", {parent, qm::Select("p.id AS id"), named_c}, kOther},
      {"a second FROM item of the table", {qm::From("dbx_nodes AS p"), qm::Where("p.id = dbx_nodes.parent_id"),
                                           qm::Select("p.id", "p.name"), named_c}, kOther},
      {"a bare star over both instances", {parent, qm::Select("*"), named_c}, kTwice, true},
      {"the own key twice under DISTINCT", {parent, qm::Distinct("dbx_nodes.id, dbx_nodes.id"), named_c},
       ": failed to bind pointers to obj: column id: columns 1 and 2 of the rows would both fill its field", true},
      {"the own name's star", {parent, qm::Select("dbx_nodes.*"), named_c}, nullptr},
      {"the own key beside the other's name", {parent, qm::Select("dbx_nodes.id", "p.name AS parent_name"), named_c},
       nullptr},
  };
  for (const Case& c : cases) {
    for (Op op : {Op::kUpdate, Op::kHardDelete}) {
      SCOPED_TRACE(std::string(c.name) + (op == Op::kUpdate ? ", UpdateAll" : ", DeleteAll"));
      if (!Reset(kRows)) return;
      const auto before = RowsOf(conn(), "dbx_nodes");
      auto listed = nodes.all(Context(), conn(), c.mods);
      if (c.all_refused) {
        ASSERT_FALSE(listed.has_value());
        EXPECT_THAT(listed.error().Message(), ::testing::EndsWith(c.refused));
      } else {
        ASSERT_TRUE(listed.has_value()) << listed.error().Message();
      }
      auto n = nodes.change(Context(), conn(), c.mods, op);
      if (c.refused) {
        ASSERT_FALSE(n.has_value()) << "changed " << *n;
        EXPECT_THAT(n.error().Message(), ::testing::EndsWith(c.refused));
        EXPECT_EQ(RowsOf(conn(), "dbx_nodes"), before);
        continue;
      }
      ASSERT_TRUE(n.has_value()) << n.error().Message();
      EXPECT_EQ(*listed, (std::vector<std::string>{"n3", "n4"}));
      EXPECT_EQ(*n, 2);
    }
  }
}

// The texts the README gives of these refusals, whole.
TEST_F(ChangedRowsTest, TheRefusalsReadAsTheReadmeQuotesThem) {
  if (!Reset(kRows)) return;
  auto positional = dbxtest::DbxTags({qm::Select("dbx_tags.label"), qm::OrderBy("2")}).DeleteAll(Context(), conn(), true);
  ASSERT_FALSE(positional.has_value());
  EXPECT_EQ(positional.error().Message(),
            "models: unable to delete all from dbx_tags: ORDER BY position 2 is not in select list (SQLSTATE 42P10)");
  auto twice = dbxtest::DbxTags({qm::Select("dbx_tags.id", "dbx_tags.id")}).All(Context(), conn());
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().Message(),
            "models: failed to assign all query results to DbxTag slice: failed to bind pointers to obj: column id: "
            "columns 1 and 2 of the rows would both fill its field");
  auto self_join = dbxtest::DbxTags({qm::InnerJoin("dbx_tags AS o ON o.id = dbx_tags.id"),
                                     qm::Select("dbx_tags.*", "o.*")})
                       .DeleteAll(Context(), conn(), true);
  ASSERT_FALSE(self_join.has_value());
  EXPECT_EQ(self_join.error().Message(),
            "models: unable to delete all from dbx_tags: failed to bind pointers to obj: column id: columns 1 and 4 of "
            "the rows would both fill its field");
  auto star_and_column = dbxtest::DbxTags({qm::Select("dbx_tags.*", "dbx_tags.label")}).All(Context(), conn());
  ASSERT_FALSE(star_and_column.has_value());
  EXPECT_EQ(star_and_column.error().Message(),
            "models: failed to assign all query results to DbxTag slice: failed to bind pointers to obj: column "
            "label: columns 2 and 4 of the rows would both fill its field");
  auto parents = dbxtest::DbxNodes({qm::InnerJoin("dbx_nodes AS p ON p.id = dbx_nodes.parent_id"),
                                    qm::Select("p.*"), qm::Where("dbx_nodes.name = 'c'")})
                     .DeleteAll(Context(), conn(), true);
  ASSERT_FALSE(parents.has_value());
  EXPECT_EQ(parents.error().Message(),
            "models: unable to delete all from dbx_nodes: the key (id) of the rows All gives comes from another "
            "instance of dbx_nodes than the one the change names");
  EXPECT_EQ(dbxtest::DbxTags({qm::WithDeleted()}).Count(Context(), conn()).value(), 5);
  EXPECT_EQ(dbxtest::DbxNodes({qm::WithDeleted()}).Count(Context(), conn()).value(), 6);
}

// Tags t1-t3 labelled "a", each on n1 and n2, and t4 labelled "b" on n2.
constexpr char kRaceRows[] = R"(
DELETE FROM dbx_node_tags; DELETE FROM dbx_tags; DELETE FROM dbx_nodes;
INSERT INTO dbx_nodes (id) VALUES ('n1'), ('n2');
INSERT INTO dbx_tags (id, label) VALUES ('t1', 'a'), ('t2', 'a'), ('t3', 'a'), ('t4', 'b');
INSERT INTO dbx_node_tags VALUES ('n1', 't1'), ('n1', 't2'), ('n1', 't3'), ('n2', 't1'), ('n2', 't2'), ('n2', 't3'),
  ('n2', 't4');
)";

// Waits until the session `pid` waits on a lock, as the server shows it;
// false, failing by name, where it never does (a bound on a wait that could
// hang).
bool AwaitLockWait(Executor& e, const std::string& pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    auto rows = e.Query(Context(), "SELECT count(*) FROM pg_locks WHERE pid = $1::int AND NOT granted",
                        std::vector<Value>{Encode(pid)});
    if (!rows) {
      ADD_FAILURE() << rows.error().Message();
      return false;
    }
    if (rows->Get(0, 0).text != "0") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "session " << pid << " never waited on a lock";
  return false;
}

std::string PidOf(Executor& e) {
  auto rows = e.Query(Context(), "SELECT pg_backend_pid()", {});
  EXPECT_TRUE(rows.has_value()) << rows.error().Message();
  return rows ? std::string(rows->Get(0, 0).text) : "";
}

// A, in a transaction, changes n1's tags so that B's query no longer names
// them; B's call on n2's tags waits on A's locks; A commits. B's call then
// changes no row and counts none, as a one-table statement under READ
// COMMITTED would, and the rows stay as A left them. Where A's change
// leaves them named, B's call changes them.
TEST_F(ChangedRowsTest, ARowAnotherTransactionChangedIsChangedOnlyWhereTheQueryStillNamesIt) {
  using Call = std::function<Result<std::int64_t>(Executor&)>;
  struct Case {
    const char* name;
    Call a;
    Call b;
    std::int64_t a_count;
    std::int64_t b_count = 0;
    const char* labels = nullptr;  // after B's call, where it changes rows
  };
  if (!Reset(kRaceRows)) return;
  // Fetched before the calls, which run beside the fixture's connection.
  const auto node1 = Node("n1"), node2 = Node("n2");
  auto n1 = [&] { return node1; };
  auto n2 = [&] { return node2; };
  const auto a_label = [](const std::string& l) { return qm::Where("dbx_tags.label = ?", l); };
  const Case cases[] = {
      {"a joined UpdateAll",
       [&](Executor& e) { return n1()->Tags({a_label("a")}).UpdateAll(Context(), e, {{"label", "A"}}); },
       [&](Executor& e) { return n2()->Tags({a_label("a")}).UpdateAll(Context(), e, {{"label", "B"}}); }, 3},
      {"a joined UpdateAll with an order and a limit",
       [&](Executor& e) { return n1()->Tags({a_label("a")}).UpdateAll(Context(), e, {{"label", "A"}}); },
       [&](Executor& e) {
         return n2()->Tags({a_label("a"), qm::OrderBy("dbx_tags.id desc"), qm::Limit(2)})
             .UpdateAll(Context(), e, {{"label", "B"}});
       },
       3},
      {"a joined soft DeleteAll after a soft DeleteAll",
       [&](Executor& e) { return n1()->Tags().DeleteAll(Context(), e, false); },
       [&](Executor& e) { return n2()->Tags({a_label("a")}).DeleteAll(Context(), e, false); }, 3},
      {"a joined hard DeleteAll after a soft DeleteAll",
       [&](Executor& e) { return n1()->Tags().DeleteAll(Context(), e, false); },
       [&](Executor& e) { return n2()->Tags({a_label("a")}).DeleteAll(Context(), e, true); }, 3},
      {"a joined UpdateAll under DISTINCT ON",
       [&](Executor& e) { return n1()->Tags({a_label("a")}).UpdateAll(Context(), e, {{"label", "A"}}); },
       [&](Executor& e) {
         return n2()->Tags({a_label("a"), qm::Distinct("ON (dbx_tags.id) dbx_tags.*"), qm::OrderBy("dbx_tags.id")})
             .UpdateAll(Context(), e, {{"label", "B"}});
       },
       3},
      {"a table query's DeleteAll under GROUP BY",
       [&](Executor& e) { return n1()->Tags({a_label("a")}).UpdateAll(Context(), e, {{"label", "A"}}); },
       [&](Executor& e) {
         return dbxtest::DbxTags({a_label("a"), qm::GroupBy("dbx_tags.id")}).DeleteAll(Context(), e, true);
       },
       3},
      {"a table query's UpdateAll with an offset",
       [&](Executor& e) { return n1()->Tags({a_label("a")}).UpdateAll(Context(), e, {{"label", "A"}}); },
       [&](Executor& e) {
         return dbxtest::DbxTags({a_label("a"), qm::OrderBy("dbx_tags.id"), qm::Offset(1)})
             .UpdateAll(Context(), e, {{"label", "B"}});
       },
       3},
      // A's change leaves the rows named: B changes them, on A's versions.
      {"a joined UpdateAll of rows that still match",
       [&](Executor& e) { return n1()->Tags().UpdateAll(Context(), e, {{"label", "a"}}); },
       [&](Executor& e) {
         return n2()->Tags({a_label("a"), qm::OrderBy("dbx_tags.id desc"), qm::Limit(2)})
             .UpdateAll(Context(), e, {{"label", "B"}});
       },
       3, 2, "a B B b"},
      {"a joined hard DeleteAll under DISTINCT ON of rows that still match",
       [&](Executor& e) { return n1()->Tags().UpdateAll(Context(), e, {{"label", "a"}}); },
       [&](Executor& e) {
         return n2()->Tags({a_label("a"), qm::Distinct("ON (dbx_tags.id) dbx_tags.*"), qm::OrderBy("dbx_tags.id")})
             .DeleteAll(Context(), e, true);
       },
       3, 3, "b"},
  };
  std::unique_ptr<Conn> a = Connect(), b = Connect();
  ASSERT_TRUE(a && b);
  const std::string b_pid = PidOf(*b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!Reset(kRaceRows)) return;
    auto tx = a->Begin(Context());
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    auto a_count = c.a(**tx);
    ASSERT_TRUE(a_count.has_value()) << a_count.error().Message();
    EXPECT_EQ(*a_count, c.a_count);
    const auto as_a_left_them = RowsOf(**tx, "dbx_tags");

    std::future<Result<std::int64_t>> b_count = std::async(std::launch::async, [&] { return c.b(*b); });
    const bool waited = AwaitLockWait(conn(), b_pid);
    ASSERT_FALSE((*tx)->Commit(Context()));
    ASSERT_TRUE(waited);
    ASSERT_EQ(b_count.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "B's call never ended";
    auto n = b_count.get();
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    EXPECT_EQ(*n, c.b_count);
    if (c.labels) {
      auto labels = conn().Query(Context(), "SELECT string_agg(label, ' ' ORDER BY id) FROM dbx_tags", {});
      ASSERT_TRUE(labels.has_value()) << labels.error().Message();
      EXPECT_EQ(labels->Get(0, 0).text, c.labels);
    } else {
      EXPECT_EQ(RowsOf(conn(), "dbx_tags"), as_a_left_them);
    }
  }
}

// A caller's locking clause alone, with no limit, keeps its wait policy in
// the call: with t2 held in another transaction, SKIP LOCKED changes the
// other tags at once and NOWAIT fails as the server fails it (55P03). The
// call's lock is at least the change's own, so SKIP LOCKED also skips a row
// held against the change though not against the caller's clause (t1 held
// FOR SHARE beside "SHARE SKIP LOCKED").
TEST_F(ChangedRowsTest, ACallersLockingClauseAloneKeepsItsWaitPolicy) {
  struct Case {
    const char* name;
    const char* held;  // the other transaction's lock of a tag
    const char* held_id;
    const char* clause;
    std::vector<std::string> changed;  // empty: fails with 55P03
  };
  const Case cases[] = {
      {"SKIP LOCKED", "UPDATE", "t2", "UPDATE SKIP LOCKED", {"t1", "t3", "t4"}},
      {"NO KEY UPDATE SKIP LOCKED", "NO KEY UPDATE", "t2", "NO KEY UPDATE SKIP LOCKED", {"t1", "t3", "t4"}},
      {"NOWAIT", "UPDATE", "t2", "UPDATE NOWAIT", {}},
      {"a weaker clause beside SKIP LOCKED", "SHARE", "t1", "SHARE SKIP LOCKED", {"t2", "t3", "t4"}},
  };
  std::unique_ptr<Conn> holder = Connect();
  ASSERT_TRUE(holder);
  for (const Case& c : cases) {
    for (Op op : {Op::kUpdate, Op::kSoftDelete, Op::kHardDelete}) {
      SCOPED_TRACE(std::string(c.name) + ", " +
                   (op == Op::kUpdate ? "UpdateAll" : op == Op::kSoftDelete ? "soft DeleteAll" : "hard DeleteAll"));
      if (!Reset(kRows)) return;
      const auto before = RowsOf(conn(), "dbx_tags");
      auto held = holder->Begin(Context());
      ASSERT_TRUE(held.has_value()) << held.error().Message();
      auto locked = (*held)->Query(Context(), std::string("SELECT 1 FROM dbx_tags WHERE id = $1 FOR ") + c.held,
                                   std::vector<Value>{Encode(std::string(c.held_id))});
      ASSERT_TRUE(locked.has_value()) << locked.error().Message();
      // A call that waits on the held row instead ends at the bound, named.
      const Context bounded = Context().WithTimeout(std::chrono::seconds(60));
      auto query = dbxtest::DbxTags({qm::For(c.clause)});
      auto n = op == Op::kUpdate ? query.UpdateAll(bounded, conn(), {{"label", "changed"}})
                                 : query.DeleteAll(bounded, conn(), op == Op::kHardDelete);
      EXPECT_FALSE((*held)->Rollback(Context()));
      const auto after = RowsOf(conn(), "dbx_tags");
      if (c.changed.empty()) {
        ASSERT_FALSE(n.has_value()) << *n;
        const auto* pg = errors::As<PgError>(n.error());
        ASSERT_TRUE(pg) << n.error().Message();
        EXPECT_EQ(pg->sqlstate(), "55P03");
        EXPECT_EQ(after, before);
        continue;
      }
      ASSERT_TRUE(n.has_value()) << n.error().Message();
      EXPECT_EQ(*n, static_cast<std::int64_t>(c.changed.size()));
      std::vector<std::string> changed;
      for (const auto& [id, row] : before) {
        if (!after.contains(id) || after.at(id) != row) changed.push_back(id);
      }
      EXPECT_EQ(changed, c.changed);
    }
  }
}

// Two joined UpdateAll calls that lock the same rows in opposite orders:
// one of them gets the server's deadlock error (40P01), the other changes
// its rows, and both Conns stay usable.
TEST_F(ChangedRowsTest, ADeadlockIsTheServersErrorAndTheConnsStayUsable) {
  if (!Reset(kRaceRows)) return;
  const auto n1 = Node("n1"), n2 = Node("n2");
  std::unique_ptr<Conn> a = Connect(), b = Connect();
  ASSERT_TRUE(a && b);
  const std::string a_pid = PidOf(*a);
  auto a_tx = a->Begin(Context());
  auto b_tx = b->Begin(Context());
  ASSERT_TRUE(a_tx.has_value() && b_tx.has_value());
  auto tag = [&](const std::string& id) { return qm::Where("dbx_tags.id = ?", id); };
  // A holds t1, B holds t3.
  ASSERT_EQ(n1->Tags({tag("t1")}).UpdateAll(Context(), **a_tx, {{"label", "A"}}).value(), 1);
  ASSERT_EQ(n2->Tags({tag("t3")}).UpdateAll(Context(), **b_tx, {{"label", "B"}}).value(), 1);
  // A's next call locks t2 and waits on t3; B's then waits on t2.
  std::future<Result<std::int64_t>> a_count = std::async(std::launch::async, [&] {
    return n1->Tags({qm::OrderBy("dbx_tags.id")}).UpdateAll(Context(), **a_tx, {{"label", "A"}});
  });
  const bool waited = AwaitLockWait(conn(), a_pid);
  if (!waited) {
    // B's rollback lets A's call end.
    EXPECT_FALSE((*b_tx)->Rollback(Context()));
    return;
  }
  auto b_count =
      n2->Tags({qm::OrderBy("dbx_tags.id desc")}).UpdateAll(Context(), **b_tx, {{"label", "B"}});
  ASSERT_EQ(a_count.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "A's call never ended";
  auto a_n = a_count.get();
  ASSERT_NE(a_n.has_value(), b_count.has_value()) << "one of the two calls fails";
  const Error& failed = a_n.has_value() ? b_count.error() : a_n.error();
  const auto* pg = errors::As<PgError>(failed);
  ASSERT_TRUE(pg) << failed.Message();
  EXPECT_EQ(pg->sqlstate(), "40P01");
  Tx& winner = a_n.has_value() ? **a_tx : **b_tx;
  Tx& loser = a_n.has_value() ? **b_tx : **a_tx;
  EXPECT_EQ(a_n.has_value() ? *a_n : *b_count, a_n.has_value() ? 3 : 4);
  EXPECT_FALSE(loser.Rollback(Context()));
  EXPECT_FALSE(winner.Commit(Context()));
  for (Conn* c : {a.get(), b.get()}) {
    auto labels = c->Query(Context(), "SELECT string_agg(label, ' ' ORDER BY id) FROM dbx_tags", {});
    ASSERT_TRUE(labels.has_value()) << labels.error().Message();
    EXPECT_EQ(labels->Get(0, 0).text, a_n.has_value() ? "A A A b" : "B B B B");
  }
}

// Probes p1 and p2, codes c1 and c2, hashed rows h1 and h2.
constexpr char kKeyRows[] = R"(
DELETE FROM dbx_probes; DELETE FROM dbx_code_uses; DELETE FROM dbx_codes; DELETE FROM dbx_hashed_rows;
INSERT INTO dbx_probes (id, at) VALUES ('p1', '2026-01-01Z'), ('p2', '2026-01-01Z');
INSERT INTO dbx_codes (id, code) VALUES ('c1', 'k1'), ('c2', 'k2');
INSERT INTO dbx_hashed_rows (label) VALUES ('h1'), ('h2');
)";

// While a change waits for its second row, which a third transaction holds,
// it holds its first as the one-table UPDATE of the same rows holds it: a
// change of the key or of a column a foreign key points at leaves no room
// for another transaction's FOR KEY SHARE (a foreign key's check), which
// the change would then wait on while that transaction may wait on it; nor
// does a change of a column a generated key is computed from, which
// changes the key. A change of another column leaves that room, as the
// UPDATE does.
TEST_F(ChangedRowsTest, AChangeHoldsTheRowsItNamesAsTheOneTableUpdateHoldsThem) {
  using Call = std::function<Result<std::int64_t>(Executor&, std::vector<QueryMod>)>;
  struct Case {
    const char* name;
    const char* table;
    const char* column;  // names a row: p1 and p2, c1 and c2, or h1 and h2
    Call call;
    bool holds_off_key_share;
  };
  const Case cases[] = {
      {"a key column", "dbx_probes", "id",
       [](Executor& e, std::vector<QueryMod> m) {
         return dbxtest::DbxProbes(m).UpdateAll(Context(), e, {{"at", "2026-02-01Z"}});
       },
       true},
      {"a column another table's foreign key points at", "dbx_codes", "id",
       [](Executor& e, std::vector<QueryMod> m) { return dbxtest::DbxCodes(m).UpdateAll(Context(), e, {{"code", "k9"}}); },
       true},
      {"a column a generated key is computed from", "dbx_hashed_rows", "label",
       [](Executor& e, std::vector<QueryMod> m) {
         return dbxtest::DbxHashedRows(m).UpdateAll(Context(), e, {{"label", "h9"}});
       },
       true},
      {"another column of a table with a generated key", "dbx_hashed_rows", "label",
       [](Executor& e, std::vector<QueryMod> m) {
         return dbxtest::DbxHashedRows(m).UpdateAll(Context(), e, {{"note", "changed"}});
       },
       false},
      {"another column", "dbx_probes", "id",
       [](Executor& e, std::vector<QueryMod> m) {
         return dbxtest::DbxProbes(m).UpdateAll(Context(), e, {{"t_text", "changed"}});
       },
       false},
      {"a hard delete", "dbx_probes", "id",
       [](Executor& e, std::vector<QueryMod> m) { return dbxtest::DbxProbes(m).DeleteAll(Context(), e, true); }, true},
      {"a soft delete", "dbx_probes", "id",
       [](Executor& e, std::vector<QueryMod> m) { return dbxtest::DbxProbes(m).DeleteAll(Context(), e, false); },
       false},
  };
  struct Form {
    const char* name;
    std::function<std::vector<QueryMod>(const std::string& table, const std::string& column)> mods;
  };
  const Form forms[] = {
      {"the one-table UPDATE", [](const std::string&, const std::string&) { return std::vector<QueryMod>{}; }},
      {"OrderBy, Limit",
       [](const std::string&, const std::string& c) { return std::vector<QueryMod>{qm::OrderBy(c), qm::Limit(2)}; }},
      {"Distinct",
       [](const std::string& t, const std::string&) { return std::vector<QueryMod>{qm::Distinct(t + ".*")}; }},
  };
  std::unique_ptr<Conn> changer = Connect(), sharer = Connect(), holder = Connect();
  ASSERT_TRUE(changer && sharer && holder);
  const std::string changer_pid = PidOf(*changer);
  for (const Case& c : cases) {
    for (const Form& f : forms) {
      SCOPED_TRACE(std::string(c.name) + ", " + f.name);
      if (!Reset(kKeyRows)) return;
      const std::string table = c.table, column = table + "." + c.column;
      const std::string prefix = table == "dbx_codes" ? "c" : table == "dbx_hashed_rows" ? "h" : "p";
      const std::string first = prefix + "1", second = prefix + "2";
      auto held = holder->Begin(Context());
      ASSERT_TRUE(held.has_value()) << held.error().Message();
      auto locked = (*held)->Query(Context(), "SELECT 1 FROM " + table + " WHERE " + column + " = $1 FOR NO KEY UPDATE",
                                   std::vector<Value>{Encode(second)});
      ASSERT_TRUE(locked.has_value()) << locked.error().Message();
      auto changing = changer->Begin(Context());
      ASSERT_TRUE(changing.has_value()) << changing.error().Message();
      std::vector<QueryMod> mods = f.mods(table, column);
      mods.push_back(qm::Where(column + " in (?, ?)", first, second));
      std::future<Result<std::int64_t>> changed =
          std::async(std::launch::async, [&] { return c.call(**changing, mods); });
      const bool waited = AwaitLockWait(conn(), changer_pid);

      auto shared = sharer->Begin(Context());
      ASSERT_TRUE(shared.has_value()) << shared.error().Message();
      auto share = (*shared)->Query(Context(), "SELECT 1 FROM " + table + " WHERE " + column +
                                                   " = $1 FOR KEY SHARE NOWAIT",
                                    std::vector<Value>{Encode(first)});
      EXPECT_FALSE((*shared)->Rollback(Context()));
      EXPECT_FALSE((*held)->Rollback(Context()));
      ASSERT_EQ(changed.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the change never ended";
      changed.get();
      EXPECT_FALSE((*changing)->Rollback(Context()));
      ASSERT_TRUE(waited);
      if (c.holds_off_key_share) {
        ASSERT_FALSE(share.has_value());
        const auto* pg = errors::As<PgError>(share.error());
        ASSERT_TRUE(pg) << share.error().Message();
        EXPECT_EQ(pg->sqlstate(), "55P03");
      } else {
        EXPECT_TRUE(share.has_value()) << share.error().Message();
      }
    }
  }
}

// A select entry "<table>.<column>" of a query with joins, aliased by its
// whole name, binds to the record's field.
TEST_F(ChangedRowsTest, ATableQualifiedColumnOfAJoinedSelectBindsToItsField) {
  if (!Reset(kRaceRows)) return;
  auto tags = dbxtest::DbxTags({qm::InnerJoin("dbx_node_tags on dbx_node_tags.tag_id = dbx_tags.id"),
                                qm::Select("dbx_tags.id", "dbx_tags.label"),
                                qm::Where("dbx_node_tags.node_id = ?", "n2"), qm::OrderBy("dbx_tags.id")})
                  .All(Context(), conn());
  ASSERT_TRUE(tags.has_value()) << tags.error().Message();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& t : *tags) got.emplace_back(t->ID, t->Label);
  using Tags = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(got, (Tags{{"t1", "a"}, {"t2", "a"}, {"t3", "a"}, {"t4", "b"}}));
}

}  // namespace
}  // namespace corvane::lib::dbx
