// The relation operations against a real server, on the runtime's probe
// tables: soft-deleted targets, one-to-one and to-many unlinking, ownership
// of linked records (a cyclic graph is freed), the parameter limit, the
// eager loader's errors, loads by name against the joins of their paths,
// and the plans of the statements that carry a call's keys.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/pgtest.h"
#include "lib/errors/text_value.h"

namespace corvane::lib::dbx {
namespace {

using dbxtest::DbxNode;
using dbxtest::DbxNodeSlice;
using dbxtest::DbxNote;
using dbxtest::DbxTag;
using dbxtest::DbxTagSlice;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> Sqls(const std::string& trace) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < trace.size()) {
    std::size_t nl = trace.find('\n', pos);
    out.push_back(trace.substr(pos, nl - pos));
    pos = trace.find('\n', nl + 1) + 1;
  }
  return out;
}

template <typename T>
std::vector<std::string> Ids(const RecordSlice<T>& list) {
  std::vector<std::string> ids;
  for (const auto& r : list) ids.push_back(r->ID);
  return ids;
}

// Passes statements on and counts them, with the largest argument list.
class CountingExec final : public Executor {
 public:
  explicit CountingExec(Executor& inner) : inner_(inner) {}
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql,
                          std::span<const Value> args) override {
    Note(args);
    return inner_.Exec(ctx, sql, args);
  }
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    Note(args);
    return inner_.Query(ctx, sql, args);
  }
  Result<ExecResult> ExecPlannedForArgs(const Context& ctx, std::string_view sql,
                                        std::span<const Value> args) override {
    Note(args);
    return inner_.ExecPlannedForArgs(ctx, sql, args);
  }
  Result<Rows> QueryPlannedForArgs(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    Note(args);
    return inner_.QueryPlannedForArgs(ctx, sql, args);
  }
  // Two statements: the question the server describes, and the change.
  Result<ExecResult> ExecAfterDescribe(const Context& ctx, std::string_view question,
                                       std::span<const Value> question_args,
                                       const std::function<Error(const Rows&)>& check, std::string_view sql,
                                       std::span<const Value> args) override {
    Note(question_args);
    Note(args);
    return inner_.ExecAfterDescribe(ctx, question, question_args, check, sql, args);
  }
  std::uint64_t sends() const override { return inner_.sends(); }
  bool in_transaction() const noexcept override { return inner_.in_transaction(); }
  void Abandon() noexcept override { inner_.Abandon(); }
  int statements = 0;
  std::size_t max_args = 0;

 private:
  void Note(std::span<const Value> args) {
    ++statements;
    max_args = std::max(max_args, args.size());
  }
  Executor& inner_;
};

// Passes statements on and keeps the rows of the last query.
class RowsSeen final : public Executor {
 public:
  explicit RowsSeen(Executor& inner) : inner_(inner) {}
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    return inner_.Exec(ctx, sql, args);
  }
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    return Keep(inner_.Query(ctx, sql, args));
  }
  Result<ExecResult> ExecPlannedForArgs(const Context& ctx, std::string_view sql,
                                        std::span<const Value> args) override {
    return inner_.ExecPlannedForArgs(ctx, sql, args);
  }
  Result<Rows> QueryPlannedForArgs(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    return Keep(inner_.QueryPlannedForArgs(ctx, sql, args));
  }
  // The question is described, and no row of it read: nothing to keep.
  Result<ExecResult> ExecAfterDescribe(const Context& ctx, std::string_view question,
                                       std::span<const Value> question_args,
                                       const std::function<Error(const Rows&)>& check, std::string_view sql,
                                       std::span<const Value> args) override {
    return inner_.ExecAfterDescribe(ctx, question, question_args, check, sql, args);
  }
  std::uint64_t sends() const override { return inner_.sends(); }
  bool in_transaction() const noexcept override { return inner_.in_transaction(); }
  void Abandon() noexcept override { inner_.Abandon(); }
  Rows last;

 private:
  Result<Rows> Keep(Result<Rows> rows) {
    if (rows) last = *rows;
    return rows;
  }
  Executor& inner_;
};

// The text of a column of the rows, NULL as nullopt.
std::vector<std::optional<std::string>> Column(const Rows& rows, std::string_view name, bool last = false) {
  int col = last ? rows.columns() - 1 : -1;
  for (int c = 0; col < 0 && c < rows.columns(); ++c) {
    if (rows.ColumnName(c) == name) col = c;
  }
  std::vector<std::optional<std::string>> out;
  for (int r = 0; r < rows.size(); ++r) {
    Cell cell = rows.Get(r, col);
    out.push_back(cell.null ? std::nullopt : std::optional<std::string>(std::string(cell.text)));
  }
  return out;
}

// For each key of `from`, the first of `in` equal to it, as the loaders'
// rule says (NULL matches nothing); -1 for none.
std::vector<int> FirstOf(const std::vector<std::optional<std::string>>& from,
                         const std::vector<std::optional<std::string>>& in) {
  std::vector<int> out;
  for (const auto& f : from) {
    int found = -1;
    for (std::size_t i = 0; f && found < 0 && i < in.size(); ++i) {
      if (in[i] == f) found = static_cast<int>(i);
    }
    out.push_back(found);
  }
  return out;
}

// What a list of links holds: each entry's record and whether it owns it.
std::vector<std::pair<const void*, bool>> Entries(const std::vector<Link>& list) {
  std::vector<std::pair<const void*, bool>> out;
  for (const Link& l : list) out.emplace_back(l.lock().get(), l.owning());
  return out;
}

// The relation operations' scans of a list, as the rules say them.
void ScanRemoveIdentical(std::vector<Link>* list, const void* rec) {
  for (std::size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i].Is(rec)) {
      if (i + 1 != list->size()) (*list)[i] = std::move(list->back());
      list->pop_back();
      return;
    }
  }
}
void ScanRemoveNodeByKey(std::vector<Link>* list, const std::string& key) {
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto n = std::static_pointer_cast<DbxNode>((*list)[i].lock());
    if (n && n->ID == key) {
      if (i + 1 != list->size()) (*list)[i] = std::move(list->back());
      list->pop_back();
      return;
    }
  }
}

class RelationTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return dbxtest::SchemaDDL(); }

  void Sql(const std::string& sql) {
    Error err = conn().ExecScript(Context(), sql);
    ASSERT_FALSE(err) << err.Message();
  }

  std::shared_ptr<DbxNode> Find(const std::string& id) {
    auto n = dbxtest::FindDbxNode(Context(), conn(), id);
    EXPECT_TRUE(n.has_value()) << id;
    return n ? *n : nullptr;
  }
};

TEST_F(RelationTest, SoftDeletedTargetsLoadOnlyWithDeleted) {
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('p');
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('c1', 'p'), ('c2', 'p');
         UPDATE dbx_nodes SET deleted_at = now() WHERE id = 'p';
         INSERT INTO dbx_tags (id) VALUES ('t1'), ('t2');
         UPDATE dbx_tags SET deleted_at = now() WHERE id = 't2';
         INSERT INTO dbx_node_tags VALUES ('c1', 't1'), ('c1', 't2');)");

  auto kids = dbxtest::DbxNodes({qm::OrderBy("id"), qm::Load("Parent"), qm::Load("Tags")})
                  .All(Traced(), conn());
  ASSERT_TRUE(kids.has_value()) << kids.error().Message();
  ASSERT_EQ(kids->size(), 2u);
  EXPECT_EQ((*kids)[0]->GetParent(), nullptr);
  EXPECT_THAT(Ids((*kids)[0]->GetTags()), ElementsAre("t1"));
  EXPECT_NE((*kids)[1]->R, nullptr);  // every loaded record gets a holder
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(SELECT "dbx_nodes".* FROM "dbx_nodes" WHERE ("dbx_nodes"."deleted_at" is null) ORDER BY id;)",
                          R"(SELECT * FROM "dbx_nodes" WHERE ("dbx_nodes"."id" IN ($1)) AND (dbx_nodes.deleted_at is null);)",
                          R"(SELECT "dbx_tags"."id", "dbx_tags"."label", "dbx_tags"."deleted_at", "a"."node_id" FROM "dbx_tags" INNER JOIN "dbx_node_tags" as "a" on "dbx_tags"."id" = "a"."tag_id" WHERE ("a"."node_id" IN ($1,$2)) AND ("dbx_tags"."deleted_at" is null);)"));

  ClearTrace();
  kids = dbxtest::DbxNodes({qm::OrderBy("id"), qm::Load("Parent", {qm::WithDeleted()}),
                            qm::Load("Tags", {qm::WithDeleted()})})
             .All(Traced(), conn());
  ASSERT_TRUE(kids.has_value()) << kids.error().Message();
  auto parent = (*kids)[0]->GetParent();
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent, (*kids)[1]->GetParent());  // one key, one object
  EXPECT_THAT(Ids(parent->GetParentChildren()), ElementsAre("c1", "c2"));
  EXPECT_THAT(Ids((*kids)[0]->GetTags()), ElementsAre("t1", "t2"));
  EXPECT_THAT(trace(), Not(HasSubstr("deleted_at is null);")));

  // The relationship query keeps the soft-delete filter of its table.
  ClearTrace();
  EXPECT_EQ((*kids)[0]->Parent().Count(Traced(), conn()).value(), 0);
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(SELECT COUNT(*) FROM "dbx_nodes" WHERE ("id" = $1) AND ("dbx_nodes"."deleted_at" is null);)"));
}

TEST_F(RelationTest, OneToOneRemoveUndoesOnlyItsOwnLink) {
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('a'), ('b');
         INSERT INTO dbx_notes (id, node_id) VALUES ('n1', 'a'), ('n2', 'b'), ('n3', NULL);)");
  auto a = Find("a");
  ASSERT_FALSE(a->L.LoadNote(Context(), conn(), true, *a));
  auto n1 = a->GetNote();
  ASSERT_NE(n1, nullptr);
  EXPECT_EQ(n1->ID, "n1");
  EXPECT_EQ(n1->GetNode(), a);  // linked both ways

  // n2 is b's: removing it from a changes neither the row nor the records.
  auto n2 = dbxtest::FindDbxNote(Context(), conn(), "n2").value();
  ASSERT_FALSE(a->RemoveNote(Traced(), conn(), n2));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(UPDATE "dbx_notes" SET "node_id"=$1 WHERE "id"=$2 AND "node_id"=$3)"));
  EXPECT_EQ(n2->NodeID, NullString("b"));
  EXPECT_EQ(dbxtest::FindDbxNote(Context(), conn(), "n2").value()->NodeID, NullString("b"));
  EXPECT_EQ(a->GetNote(), n1);

  ASSERT_FALSE(a->RemoveNote(Context(), conn(), n1));
  EXPECT_FALSE(n1->NodeID.Valid);
  EXPECT_EQ(a->GetNote(), nullptr);
  EXPECT_EQ(n1->GetNode(), nullptr);
  EXPECT_FALSE(dbxtest::FindDbxNote(Context(), conn(), "n1").value()->NodeID.Valid);

  ClearTrace();
  auto n3 = dbxtest::FindDbxNote(Context(), conn(), "n3").value();
  ASSERT_FALSE(a->SetNote(Traced(), conn(), false, n3));
  EXPECT_THAT(Sqls(trace()), ElementsAre(R"(UPDATE "dbx_notes" SET "node_id"=$1 WHERE "id"=$2)"));
  EXPECT_EQ(n3->NodeID, NullString("a"));
  EXPECT_EQ(a->GetNote(), n3);
  EXPECT_EQ(n3->GetNode(), a);
}

TEST_F(RelationTest, ToManyRemoveUnlinksOnlyRowsOfItsOwner) {
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('a'), ('b');
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('x', 'a'), ('w', 'a'), ('y', 'b');)");
  auto a = Find("a");
  ASSERT_FALSE(a->L.LoadParentChildren(Context(), conn(), true, *a, {qm::OrderBy("id")}));
  DbxNodeSlice kids = a->GetParentChildren();
  ASSERT_THAT(Ids(kids), ElementsAre("w", "x"));
  auto y = Find("y");

  // y belongs to b: its row and record stay as they are.
  ASSERT_FALSE(a->RemoveParentChildren(Traced(), conn(), {y}));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(UPDATE "dbx_nodes" SET "parent_id"=$1 WHERE "id"=$2 AND "parent_id"=$3)"));
  EXPECT_EQ(Find("y")->ParentID, NullString("b"));
  EXPECT_EQ(y->ParentID, NullString("b"));
  EXPECT_THAT(Ids(a->GetParentChildren()), ElementsAre("w", "x"));

  ASSERT_FALSE(a->RemoveParentChildren(Context(), conn(), {kids[1]}));
  EXPECT_FALSE(kids[1]->ParentID.Valid);
  EXPECT_EQ(kids[1]->GetParent(), nullptr);
  EXPECT_FALSE(Find("x")->ParentID.Valid);
  EXPECT_THAT(Ids(a->GetParentChildren()), ElementsAre("w"));

  // Set clears every link of the owner, loaded or not, then adds.
  ClearTrace();
  ASSERT_FALSE(a->SetParentChildren(Traced(), conn(), false, {y}));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(update "dbx_nodes" set "parent_id" = null where "parent_id" = $1)",
                          R"(UPDATE "dbx_nodes" SET "parent_id"=$1 WHERE "id"=$2)"));
  EXPECT_FALSE(kids[0]->ParentID.Valid);
  EXPECT_FALSE(Find("w")->ParentID.Valid);
  EXPECT_EQ(Find("y")->ParentID, NullString("a"));
  EXPECT_THAT(Ids(a->GetParentChildren()), ElementsAre("y"));
  EXPECT_EQ(y->GetParent(), a);
}

// Every record reachable from `roots` through the relations, as weak
// references.
std::vector<std::weak_ptr<void>> Reachable(const DbxNodeSlice& roots) {
  std::vector<std::weak_ptr<void>> out;
  std::unordered_set<const void*> seen;
  std::function<void(const std::shared_ptr<DbxNode>&)> node;
  std::function<void(const std::shared_ptr<DbxTag>&)> tag;
  node = [&](const std::shared_ptr<DbxNode>& n) {
    if (!n || !seen.insert(n.get()).second) return;
    out.push_back(n);
    node(n->GetParent());
    for (const auto& c : n->GetParentChildren()) node(c);
    if (auto note = n->GetNote(); note && seen.insert(note.get()).second) {
      out.push_back(note);
      node(note->GetNode());
    }
    for (const auto& t : n->GetTags()) tag(t);
  };
  tag = [&](const std::shared_ptr<DbxTag>& t) {
    if (!t || !seen.insert(t.get()).second) return;
    out.push_back(t);
    for (const auto& n : t->GetNodes()) node(n);
  };
  for (const auto& r : roots) node(r);
  return out;
}

TEST_F(RelationTest, CyclicGraphIsFreed) {
  // a and b are each other's parent; c is a's child; both a and b carry tag t.
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('a'), ('b'), ('c');
         UPDATE dbx_nodes SET parent_id = 'b' WHERE id = 'a';
         UPDATE dbx_nodes SET parent_id = 'a' WHERE id IN ('b', 'c');
         INSERT INTO dbx_notes (id, node_id) VALUES ('n', 'a');
         INSERT INTO dbx_tags (id) VALUES ('t');
         INSERT INTO dbx_node_tags VALUES ('a', 't'), ('b', 't');)");
  std::vector<std::weak_ptr<void>> all;
  {
    auto nodes = dbxtest::DbxNodes({qm::OrderBy("id"), qm::Load("Parent.Parent.ParentChildren"),
                                    qm::Load("ParentChildren.Parent.Note"), qm::Load("Note.Node"),
                                    qm::Load("Tags.Nodes.Tags")})
                     .All(Context(), conn());
    ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
    ASSERT_EQ(nodes->size(), 3u);
    std::shared_ptr<DbxNode> a = (*nodes)[0], b = (*nodes)[1];
    // A loaded record keeps what it loaded alive; a back link keeps nothing.
    EXPECT_TRUE(a->R->Parent.link().owning());
    EXPECT_EQ(a->GetParent()->GetParent()->ID, "a");
    EXPECT_NE(a->GetParent()->GetParent(), a);  // a new object of the same row
    ASSERT_EQ(a->GetParent()->R->ParentChildren.links().size(), 1u);
    EXPECT_FALSE(a->GetParent()->R->ParentChildren.links()[0].owning());
    EXPECT_EQ(a->GetParent()->GetParentChildren()[0], a);
    // A step over a list that a back link filled loads it anew and owns its rows.
    ASSERT_EQ(a->GetTags().size(), 1u);
    ASSERT_EQ(a->GetTags()[0]->R->Nodes.links().size(), 2u);
    EXPECT_TRUE(a->GetTags()[0]->R->Nodes.links()[0].owning());
    EXPECT_NE(a->GetTags()[0]->GetNodes()[0], a);

    // Links that would close a cycle of owning links stay weak.
    auto u = std::make_shared<DbxTag>();
    u->ID = "u";
    ASSERT_FALSE(a->AddTags(Context(), conn(), true, {u}));           // a owns u
    ASSERT_FALSE(u->AddNodes(Context(), conn(), false, {b}));         // u owns b
    ASSERT_FALSE(b->SetParent(Context(), conn(), false, a));          // b -> a would close it
    EXPECT_TRUE(a->R->Tags.links().back().owning());
    EXPECT_TRUE(u->R->Nodes.links().back().owning());
    EXPECT_FALSE(b->R->Parent.link().owning());
    ASSERT_FALSE(a->SetParent(Context(), conn(), false, a));          // itself: weak
    EXPECT_FALSE(a->R->Parent.link().owning());
    ASSERT_FALSE(b->AddParentChildren(Context(), conn(), false, {a}));  // b owns a? a reaches b
    EXPECT_FALSE(b->R->ParentChildren.links().back().owning());

    all = Reachable(*nodes);
    EXPECT_GT(all.size(), 10u);
  }
  // Nothing holds the records any more: every one of them is gone.
  for (const auto& w : all) EXPECT_TRUE(w.expired());
}

// Tags t1 to tN, as records that were not read.
DbxTagSlice MakeTags(int n) {
  DbxTagSlice tags;
  for (int i = 1; i <= n; ++i) {
    tags.push_back(std::make_shared<DbxTag>());
    tags.back()->ID = "t" + std::to_string(i);
  }
  return tags;
}

// Past the arguments one statement takes, the loaders send the keys as one
// array argument, and the slice operations theirs: one statement each.
TEST_F(RelationTest, ListsOverTheParameterLimit) {
  constexpr int kRows = 70000;
  Sql("INSERT INTO dbx_nodes (id) SELECT 'n' || i FROM generate_series(1, " + std::to_string(kRows) + R"() i;
       UPDATE dbx_nodes SET parent_id = 'n1' WHERE id = 'n70000';
       INSERT INTO dbx_tags (id, label) VALUES ('t1', 'x'), ('t2', 'y');
       INSERT INTO dbx_node_tags VALUES ('n70000', 't1'), ('n70000', 't2');)");
  auto nodes = dbxtest::DbxNodes().All(Context(), conn());
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  ASSERT_EQ(nodes->size(), static_cast<std::size_t>(kRows));
  std::string keys = "{";
  for (const auto& n : *nodes) keys += (keys.size() > 1 ? ",\"" : "\"") + n->ID + '"';
  keys += '}';
  auto find = [&](const std::string& id) {
    return *std::find_if(nodes->begin(), nodes->end(), [&](const auto& n) { return n->ID == id; });
  };

  CountingExec exec(conn());
  ASSERT_FALSE((*nodes)[0]->L.LoadParentChildren(Traced(), exec, false, *nodes));
  EXPECT_EQ(exec.statements, 1);
  EXPECT_EQ(exec.max_args, 1u);
  EXPECT_THAT(Ids(find("n1")->GetParentChildren()), ElementsAre("n70000"));
  // The modifiers' arguments follow the array.
  ASSERT_FALSE((*nodes)[0]->L.LoadTags(Traced(), exec, false, *nodes, {qm::Where("label = ?", "x")}));
  EXPECT_EQ(exec.statements, 2);
  EXPECT_THAT(Ids(find("n70000")->GetTags()), ElementsAre("t1"));
  const auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].sql, R"(SELECT * FROM "dbx_nodes" WHERE ("dbx_nodes"."parent_id" = ANY($1::text[])) AND (dbx_nodes.deleted_at is null);)");
  EXPECT_EQ(sent[0].args, '[' + keys + ']');
  EXPECT_EQ(sent[1].sql, R"(SELECT "dbx_tags"."id", "dbx_tags"."label", "dbx_tags"."deleted_at", "a"."node_id" FROM "dbx_tags" INNER JOIN "dbx_node_tags" as "a" on "dbx_tags"."id" = "a"."tag_id" WHERE ("a"."node_id" = ANY($1::text[])) AND ("dbx_tags"."deleted_at" is null) AND (label = $2);)");
  EXPECT_EQ(sent[1].args, '[' + keys + " x]");

  // (A hard delete would wait on the nodes' unindexed self-reference, a
  // check per row over the table.)
  auto one_statement = [&](const std::function<void(Executor&)>& op) {
    CountingExec e(conn());
    op(e);
    EXPECT_EQ(e.statements, 1);
  };
  one_statement([&](Executor& e) { EXPECT_EQ(nodes->UpdateAll(Context(), e, {{"name", "x"}}).value(), kRows); });
  one_statement([&](Executor& e) {
    DbxNodeSlice copy = *nodes;
    EXPECT_FALSE(copy.ReloadAll(Context(), e));
    EXPECT_EQ(copy.size(), static_cast<std::size_t>(kRows));
  });
  one_statement([&](Executor& e) { EXPECT_EQ(nodes->DeleteAll(Context(), e, false).value(), kRows); });
}

// A many-to-many Remove names its keys one argument each up to the limit
// (the owner's key takes one more), and a loader up to the limit itself;
// past that each sends one array of them.
TEST_F(RelationTest, ManyToManyKeysAroundTheParameterLimit) {
  constexpr int kTags = 70000;
  Sql("INSERT INTO dbx_nodes (id) VALUES ('a'); INSERT INTO dbx_tags (id) SELECT 't' || i FROM generate_series(1, " +
      std::to_string(kTags) + ") i;");
  auto a = Find("a");
  struct Case {
    int records;
    int distinct;  // the records name the first `distinct` tags in turn
    bool in_tx;
    std::size_t remove_args;
    std::size_t load_args;
  };
  const Case cases[] = {
      {65534, 65534, false, 65535, 65534},
      {65535, 65535, false, 2, 65535},
      {65536, 65536, true, 2, 1},
      {kTags, 2, false, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.records << " records of " << c.distinct << " tags");
    Sql("DELETE FROM dbx_node_tags; INSERT INTO dbx_node_tags SELECT 'a', id FROM dbx_tags;");
    const DbxTagSlice tags = MakeTags(c.distinct);
    DbxTagSlice list;
    for (int i = 0; i < c.records; ++i) list.push_back(tags[static_cast<std::size_t>(i % c.distinct)]);
    std::unique_ptr<Tx> tx;
    if (c.in_tx) tx = std::move(conn().Begin(Context()).value());
    CountingExec load(tx ? static_cast<Executor&>(*tx) : conn());
    // Only the last tag's row comes back: what the case weighs is the
    // statement's arguments.
    const std::string last = tags.back()->ID;
    ASSERT_FALSE(list[0]->L.LoadNodes(Context(), load, false, list, {qm::Where("\"a\".\"tag_id\" = '" + last + "'")}));
    EXPECT_EQ(load.statements, 1);
    EXPECT_EQ(load.max_args, c.load_args);
    EXPECT_THAT(Ids(tags.back()->GetNodes()), ElementsAre("a"));

    CountingExec remove(tx ? static_cast<Executor&>(*tx) : conn());
    ASSERT_FALSE(a->RemoveTags(Context(), remove, list));
    EXPECT_EQ(remove.statements, 1);
    EXPECT_EQ(remove.max_args, c.remove_args);
    if (tx) {
      ASSERT_FALSE(tx->Commit(Context()));
    }
    EXPECT_EQ(a->Tags().Count(Context(), conn()).value(), kTags - c.distinct);
    EXPECT_EQ(a->Tags({qm::Where("dbx_tags.id = ?", last)}).Count(Context(), conn()).value(), 0);
  }
}

// Past the limit a many-to-many Remove is still one statement: refused at
// its last row, it removes none.
TEST_F(RelationTest, AManyToManyRemoveRefusedAtItsLastRowRemovesNone) {
  using namespace std::string_literals;
  constexpr int kTags = 70000;
  Sql("INSERT INTO dbx_nodes (id) VALUES ('a'); INSERT INTO dbx_tags (id) SELECT 't' || i FROM generate_series(1, " +
      std::to_string(kTags) + R"() i;
       INSERT INTO dbx_node_tags SELECT 'a', id FROM dbx_tags;
       CREATE FUNCTION keep_the_last() RETURNS trigger LANGUAGE plpgsql AS $$
       BEGIN
         IF OLD.tag_id = 't70000' THEN RAISE EXCEPTION 'the last link is kept'; END IF;
         RETURN OLD;
       END $$;
       CREATE TRIGGER keep_the_last BEFORE DELETE ON dbx_node_tags
         FOR EACH ROW EXECUTE FUNCTION keep_the_last();)");
  auto a = Find("a");
  DbxTagSlice tags = MakeTags(kTags);
  Error err = a->RemoveTags(Context(), conn(), tags);
  EXPECT_EQ(err.Message(), "failed to remove relationships before set: the last link is kept (SQLSTATE P0001)");
  EXPECT_FALSE(conn().broken());
  EXPECT_EQ(a->Tags().Count(Context(), conn()).value(), kTags);

  // A key holding a NUL byte is refused in the array as it is alone.
  tags[kTags / 2]->ID = "t\0x"s;
  err = a->RemoveTags(Context(), conn(), tags);
  EXPECT_TRUE(errors::Is(err, errors::ErrNULInText()));
  EXPECT_EQ(err.Message(), "failed to remove relationships before set: text value holds a NUL byte");
  EXPECT_EQ(a->Tags().Count(Context(), conn()).value(), kTags);
}

// A load by a name that a step of its path does not have fails before the
// query's statement is sent, whether or not the table has rows, with One as
// with All; each step is looked up in the table the step before reaches, a
// load nested in a load's modifiers in the table its last step reaches. An
// empty step is told by its place and the path.
TEST_F(RelationTest, ALoadByANameTheTableDoesNotHaveFailsBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::vector<QueryMod> loads;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"a bad first step", {qm::Load("Nope")}, "could not find LoadNope method for eager loading"},
      {"a bad second step", {qm::Load("Parent.Nope")}, "could not find LoadNope method for eager loading"},
      {"a bad third step, in another table", {qm::Load("Tags.Nodes.Nope")},
       "could not find LoadNope method for eager loading"},
      {"a name of the first table at a step into another", {qm::Load("Tags.Parent")},
       "could not find LoadParent method for eager loading"},
      {"a good load before a bad one", {qm::Load("Parent"), qm::Load("ParentChildren.Note.Nope")},
       "could not find LoadNope method for eager loading"},
      {"an empty step", {qm::Load("Parent..Tags")},
       R"(could not find Load method for eager loading: step 2 of "Parent..Tags" is empty)"},
      {"an empty first step", {qm::Load(".Parent")},
       R"(could not find Load method for eager loading: step 1 of ".Parent" is empty)"},
      {"an empty last step", {qm::Load("Parent.")},
       R"(could not find Load method for eager loading: step 2 of "Parent." is empty)"},
      {"an empty path", {qm::Load("")}, R"(could not find Load method for eager loading: step 1 of "" is empty)"},
      {"a bad name nested in a load's modifiers", {qm::Load("Parent", {qm::OrderBy("id"), qm::Load("Nope")})},
       R"(loads nested in "Parent": could not find LoadNope method for eager loading)"},
      {"a name of the first table nested in a step into another", {qm::Load("Tags", {qm::Load("Parent")})},
       R"(loads nested in "Tags": could not find LoadParent method for eager loading)"},
      {"a bad name nested in a path's last step", {qm::Load("Tags.Nodes", {qm::Load("Tags.Nope")})},
       R"(loads nested in "Tags.Nodes": could not find LoadNope method for eager loading)"},
      {"an empty step two loads deep",
       {qm::Load("Tags", {qm::Load("Nodes", {qm::Load("Note"), qm::Load("Parent..Note")})})},
       R"(loads nested in "Tags": loads nested in "Nodes": could not find Load method for eager loading: )"
       R"(step 2 of "Parent..Note" is empty)"},
  };
  for (const bool rows : {false, true}) {
    if (rows) {
      // Every step of the paths above reaches records.
      Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('p');
             INSERT INTO dbx_nodes (id, parent_id) VALUES ('c', 'p');
             INSERT INTO dbx_notes (id, node_id) VALUES ('n', 'c');
             INSERT INTO dbx_tags (id) VALUES ('t');
             INSERT INTO dbx_node_tags VALUES ('p', 't'), ('c', 't');)");
    }
    for (const Case& cs : cases) {
      for (const bool one : {false, true}) {
        SCOPED_TRACE(std::string(cs.name) + (rows ? ", rows" : ", no rows") + (one ? ", One" : ", All"));
        CountingExec counted(conn());
        std::vector<QueryMod> mods{qm::OrderBy("id")};
        mods.insert(mods.end(), cs.loads.begin(), cs.loads.end());
        auto error = [](const auto& r) { return r ? Error() : r.error(); };
        const Error e = one ? error(dbxtest::DbxNodes(mods).One(Context(), counted))
                            : error(dbxtest::DbxNodes(mods).All(Context(), counted));
        EXPECT_EQ(e.Message(), cs.error);
        EXPECT_EQ(counted.statements, 0);
      }
    }
  }
  // The same paths taken whole load.
  auto nodes = dbxtest::DbxNodes({qm::OrderBy("id"), qm::Load("Tags.Nodes.Parent"), qm::Load("ParentChildren.Note")})
                   .All(Context(), conn());
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  ASSERT_EQ(Ids(*nodes), (std::vector<std::string>{"c", "p"}));
  EXPECT_THAT(Ids((*nodes)[1]->GetParentChildren()), ElementsAre("c"));
  ASSERT_NE((*nodes)[1]->GetParentChildren()[0]->GetNote(), nullptr);
  EXPECT_EQ((*nodes)[1]->GetParentChildren()[0]->GetNote()->ID, "n");
}

TEST_F(RelationTest, LoaderErrors) {
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('p');
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('c', 'p');)");
  auto nodes = dbxtest::DbxNodes({qm::Load("Parent", {qm::Where("no_such_column = 1")})}).All(Context(), conn());
  ASSERT_FALSE(nodes.has_value());
  EXPECT_THAT(nodes.error().Message(),
              HasSubstr("failed to eager load Parent: failed to eager load DbxNode: "));

  DbxNodeSlice list = dbxtest::DbxNodes().All(Context(), conn()).value();
  Error err = list[0]->L.LoadParent(Context(), conn(), true, list);
  EXPECT_EQ(err.Message(), "failed to set DbxNode from embedded struct DbxNodeSlice");
  err = list[0]->L.LoadParent(Context(), conn(), false, *list[0]);
  EXPECT_EQ(err.Message(), "failed to set DbxNodeSlice from embedded struct DbxNode");

  // A load among the generated loader's modifiers is looked up in the other
  // table before anything is sent, and loads from the rows attached.
  {
    CountingExec counted(conn());
    err = list[0]->L.LoadParent(Context(), counted, false, list, {qm::Load("Nope")});
    EXPECT_EQ(err.Message(), R"(loads nested in "Parent": could not find LoadNope method for eager loading)");
    err = list[0]->L.LoadParent(Context(), counted, false, list, {qm::Load("Parent.")});
    EXPECT_EQ(err.Message(),
              R"(loads nested in "Parent": could not find Load method for eager loading: step 2 of "Parent." is empty)");
    EXPECT_EQ(counted.statements, 0);
  }
  err = list[0]->L.LoadParent(Context(), conn(), false, list, {qm::Load("Note", {qm::Where("no_such_column = 1")})});
  EXPECT_THAT(err.Message(), HasSubstr(R"(loads nested in "Parent": failed to eager load Note: failed to eager load )"
                                       R"(DbxNote: )"));
  ASSERT_FALSE(list[0]->L.LoadParent(Context(), conn(), false, list, {qm::Load("ParentChildren")}));
  for (const auto& n : list) {
    SCOPED_TRACE(n->ID);
    const std::vector<std::string> want = n->ID == "c" ? std::vector<std::string>{"c"} : std::vector<std::string>{};
    EXPECT_EQ(n->GetParent() ? Ids(n->GetParent()->GetParentChildren()) : std::vector<std::string>{}, want);
    // The children were loaded, not only linked back.
    if (n->GetParent() && !n->GetParent()->GetParentChildren().empty()) {
      EXPECT_NE(n->GetParent()->GetParentChildren()[0], n);
    }
  }

  // Loading into an empty list sends nothing.
  DbxNodeSlice none;
  CountingExec exec(conn());
  EXPECT_FALSE(list[0]->L.LoadParent(Context(), exec, false, none));
  EXPECT_EQ(exec.statements, 0);
}


std::shared_ptr<DbxNode> NodeOf(const std::string& id, std::optional<std::string> parent = std::nullopt) {
  auto n = std::make_shared<DbxNode>();
  n->ID = id;
  if (parent) n->ParentID = NullString(*parent);
  return n;
}

// The linking cases of each loader, list form, on rows whose order the
// loader's own modifiers fix: duplicate records (one object twice, two
// objects of one key), rows and records that match nothing, the order of
// the rows, and links a record had before.
TEST_F(RelationTest, ListLoadersLinkCaseByCase) {
  ASSERT_FALSE(DropForeignKeys());
  Sql(R"(ALTER TABLE dbx_notes DROP CONSTRAINT dbx_notes_node_id_key;
         INSERT INTO dbx_nodes (id) VALUES ('p'), ('q'), ('r'), ('e'), ('g');
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('a', 'p'), ('b', 'p'), ('c', 'q'), ('d', 'g');
         UPDATE dbx_nodes SET deleted_at = now() WHERE id = 'g';
         INSERT INTO dbx_notes (id, node_id) VALUES ('n2', 'a'), ('n1', 'a'), ('n3', 'b'), ('n4', NULL), ('n5', 'z');
         INSERT INTO dbx_tags (id) VALUES ('t1'), ('t2'), ('t3');
         UPDATE dbx_tags SET deleted_at = now() WHERE id = 't3';
         INSERT INTO dbx_node_tags VALUES ('p', 't2'), ('p', 't1'), ('q', 't1'), ('p', 't3'), ('g', 't1'), ('e', 't2');)");

  {
    SCOPED_TRACE("to-one");
    auto a = NodeOf("a", "p"), b = NodeOf("b", "p"), a2 = NodeOf("a", "p"), c = NodeOf("c", "q"),
         d = NodeOf("d", "g"), e = NodeOf("e");
    auto x = NodeOf("x"), y = NodeOf("y");
    a->R = dbxtest::dbxNodeR::NewStruct();
    a->R->Parent.link().Own(x);  // replaced
    d->R = dbxtest::dbxNodeR::NewStruct();
    d->R->Parent.link().Own(y);  // kept: g is deleted
    DbxNodeSlice list{a, b, a, a2, d, e, c};
    ASSERT_FALSE(a->L.LoadParent(Context(), conn(), false, list));
    auto p = a->GetParent();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ID, "p");
    EXPECT_EQ(b->GetParent(), p);
    EXPECT_EQ(a2->GetParent(), p);
    EXPECT_EQ(c->GetParent()->ID, "q");
    EXPECT_EQ(d->GetParent(), y);
    EXPECT_EQ(e->GetParent(), nullptr);
    // The back list names each record as often as it is listed.
    EXPECT_THAT(Entries(p->R->ParentChildren.links()),
                ElementsAre(std::pair<const void*, bool>{a.get(), false}, std::pair<const void*, bool>{b.get(), false},
                            std::pair<const void*, bool>{a.get(), false}, std::pair<const void*, bool>{a2.get(), false}));
    EXPECT_THAT(Ids(c->GetParent()->GetParentChildren()), ElementsAre("c"));
  }
  {
    SCOPED_TRACE("one-to-one");
    auto a = NodeOf("a"), b = NodeOf("b"), a2 = NodeOf("a"), e = NodeOf("e"), z = NodeOf("zz");
    DbxNodeSlice list{a, b, a2, e, z, a2};
    ASSERT_FALSE(a->L.LoadNote(Context(), conn(), false, list, {qm::OrderBy("id DESC")}));
    // a's first row in row order is n2; the note names the last record that
    // took it.
    auto n2 = a->GetNote();
    ASSERT_NE(n2, nullptr);
    EXPECT_EQ(n2->ID, "n2");
    EXPECT_EQ(a2->GetNote(), n2);
    EXPECT_EQ(n2->GetNode(), a2);
    EXPECT_EQ(b->GetNote()->ID, "n3");
    EXPECT_EQ(b->GetNote()->GetNode(), b);
    EXPECT_EQ(e->GetNote(), nullptr);
    EXPECT_EQ(z->GetNote(), nullptr);
    ASSERT_FALSE(a->L.LoadNote(Context(), conn(), false, list, {qm::OrderBy("id")}));
    EXPECT_EQ(a->GetNote()->ID, "n1");
  }
  {
    SCOPED_TRACE("to-many");
    auto p = NodeOf("p"), q = NodeOf("q"), p2 = NodeOf("p"), r = NodeOf("r"), earlier = NodeOf("w");
    p->R = dbxtest::dbxNodeR::NewStruct();
    p->R->ParentChildren.links().push_back(Link::Owning(earlier));
    DbxNodeSlice list{p, q, p2, r, p};
    ASSERT_FALSE(p->L.LoadParentChildren(Context(), conn(), false, list, {qm::OrderBy("id DESC")}));
    // Rows in row order, after what the list held; all to the first record
    // of their key.
    EXPECT_THAT(Ids(p->GetParentChildren()), ElementsAre("w", "b", "a"));
    EXPECT_THAT(Ids(q->GetParentChildren()), ElementsAre("c"));
    EXPECT_THAT(Ids(p2->GetParentChildren()), ElementsAre());
    EXPECT_THAT(Ids(r->GetParentChildren()), ElementsAre());
    EXPECT_EQ(p->GetParentChildren()[1]->GetParent(), p);
    EXPECT_EQ(q->GetParentChildren()[0]->GetParent(), q);
    // A second load adds again: lists are never cleared first.
    ASSERT_FALSE(p->L.LoadParentChildren(Context(), conn(), false, list, {qm::OrderBy("id")}));
    EXPECT_THAT(Ids(p->GetParentChildren()), ElementsAre("w", "b", "a", "a", "b"));
  }
  {
    SCOPED_TRACE("many-to-many");
    auto p = NodeOf("p"), q = NodeOf("q"), p2 = NodeOf("p"), g = NodeOf("g");
    auto earlier = std::make_shared<DbxTag>();
    earlier->ID = "t0";
    p->R = dbxtest::dbxNodeR::NewStruct();
    p->R->Tags.links().push_back(Link::Owning(earlier));
    DbxNodeSlice list{q, p, p2, g};
    ASSERT_FALSE(p->L.LoadTags(Context(), conn(), false, list, {qm::OrderBy(R"("dbx_tags"."id" DESC, "a"."node_id")")}));
    EXPECT_THAT(Ids(p->GetTags()), ElementsAre("t0", "t2", "t1"));
    EXPECT_THAT(Ids(q->GetTags()), ElementsAre("t1"));
    EXPECT_THAT(Ids(p2->GetTags()), ElementsAre());
    // g is deleted, not its links: a row for it whatever the node's state.
    EXPECT_THAT(Ids(g->GetTags()), ElementsAre("t1"));
    // A row is an object of its own: t1 of p is not t1 of q.
    EXPECT_NE(p->GetTags()[2], q->GetTags()[0]);
    EXPECT_THAT(Entries(p->GetTags()[2]->R->Nodes.links()), ElementsAre(std::pair<const void*, bool>{p.get(), false}));
    EXPECT_THAT(Entries(q->GetTags()[0]->R->Nodes.links()), ElementsAre(std::pair<const void*, bool>{q.get(), false}));
  }
}

// The four loaders, list form, on generated rows and lists, each against its
// rule run over the rows the loader read.
TEST_F(RelationTest, ListLoadersLinkByTheirRulesOnGeneratedRows) {
  ASSERT_FALSE(DropForeignKeys());
  Sql("ALTER TABLE dbx_notes DROP CONSTRAINT dbx_notes_node_id_key;");
  std::mt19937 rng(107);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  using Key = std::optional<std::string>;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // Nodes n0 to n19 (every fifth deleted), keys up to n24 named.
    std::string sql = "DELETE FROM dbx_node_tags; DELETE FROM dbx_notes; DELETE FROM dbx_tags; DELETE FROM dbx_nodes;";
    std::map<std::string, Key> parent_of;
    for (int i = 0; i < 20; ++i) {
      const std::string id = "n" + std::to_string(i);
      const int p = pick(30);
      parent_of[id] = p < 25 ? Key("n" + std::to_string(p)) : std::nullopt;
      sql += "INSERT INTO dbx_nodes (id, parent_id, deleted_at) VALUES ('" + id + "', " +
             (parent_of[id] ? "'" + *parent_of[id] + "'" : "NULL") + (i % 5 == 4 ? ", now());" : ", NULL);");
    }
    for (int i = 0; i < 25; ++i) {
      const int n = pick(27);
      sql += "INSERT INTO dbx_notes (id, node_id) VALUES ('m" + std::to_string(i) + "', " +
             (n < 25 ? "'n" + std::to_string(n) + "'" : "NULL") + ");";
    }
    for (int i = 0; i < 6; ++i) {
      sql += "INSERT INTO dbx_tags (id, deleted_at) VALUES ('t" + std::to_string(i) + "', " +
             (i == 5 ? "now()" : "NULL") + ");";
    }
    for (int n = 0; n < 25; ++n) {
      for (int t = 0; t < 6; ++t) {
        if (pick(3) == 0) sql += "INSERT INTO dbx_node_tags VALUES ('n" + std::to_string(n) + "', 't" + std::to_string(t) + "');";
      }
    }
    Sql(sql);

    // The list: records of some keys, one object listed again, other objects
    // of a key listed already, and links some of them had before.
    DbxNodeSlice list;
    const int len = pick(30);
    for (int i = 0; i < len; ++i) {
      const int how = pick(4);
      if (how == 0 && !list.empty()) {
        list.push_back(list[static_cast<std::size_t>(pick(static_cast<int>(list.size())))]);
        continue;
      }
      const std::string id = how == 1 && !list.empty() ? list[static_cast<std::size_t>(pick(static_cast<int>(list.size())))]->ID
                                                       : "n" + std::to_string(pick(25));
      auto n = NodeOf(id);
      if (auto it = parent_of.find(id); it != parent_of.end() && it->second) n->ParentID = NullString(*it->second);
      if (pick(3) == 0) {
        n->R = dbxtest::dbxNodeR::NewStruct();
        n->R->Parent.link().Own(NodeOf("before"));
        n->R->ParentChildren.links().push_back(Link::Owning(NodeOf("before")));
        auto t = std::make_shared<DbxTag>();
        t->ID = "before";
        n->R->Tags.links().push_back(Link::Owning(t));
        auto note = std::make_shared<DbxNote>();
        note->ID = "before";
        n->R->Note.link().Own(note);
      }
      list.push_back(std::move(n));
    }
    std::vector<Key> ids, parents;
    for (const auto& n : list) {
      ids.push_back(n->ID);
      parents.push_back(n->ParentID.Valid ? Key(n->ParentID.V) : std::nullopt);
    }
    auto at = [&](int o) { return list[static_cast<std::size_t>(o)]; };
    RowsSeen seen(conn());

    // To-one and one-to-one: each record gets the first row of its key, or
    // keeps what it had; a row's back link names the records that got it.
    {
      SCOPED_TRACE("to-one");
      std::vector<Link> before;
      for (const auto& n : list) before.push_back(n->R ? n->R->Parent.link() : Link());
      seen.last = Rows();
      if (!list.empty()) {
        ASSERT_FALSE(list[0]->L.LoadParent(Context(), seen, false, list));
      }
      const std::vector<int> row_of = FirstOf(parents, Column(seen.last, "id"));
      std::map<int, std::shared_ptr<DbxNode>> object_of;
      std::map<int, std::vector<std::pair<const void*, bool>>> back;
      for (int o = 0; o < len; ++o) {
        const std::size_t i = static_cast<std::size_t>(o);
        ASSERT_NE(at(o)->R, nullptr);
        const Link& l = at(o)->R->Parent.link();
        if (row_of[i] < 0) {
          EXPECT_EQ(Entries({l}), Entries({before[i]})) << "record " << o;
          continue;
        }
        auto got = at(o)->GetParent();
        ASSERT_NE(got, nullptr) << "record " << o;
        EXPECT_TRUE(l.owning());
        EXPECT_EQ(got->ID, *Column(seen.last, "id")[static_cast<std::size_t>(row_of[i])]);
        auto [it, fresh] = object_of.emplace(row_of[i], got);
        EXPECT_EQ(it->second, got) << "record " << o;  // one row, one object
        back[row_of[i]].emplace_back(at(o).get(), false);
      }
      for (const auto& [row, obj] : object_of) EXPECT_EQ(Entries(obj->R->ParentChildren.links()), back[row]);
    }
    {
      SCOPED_TRACE("one-to-one");
      std::vector<Link> before;
      for (const auto& n : list) before.push_back(n->R ? n->R->Note.link() : Link());
      seen.last = Rows();
      if (!list.empty()) {
        ASSERT_FALSE(list[0]->L.LoadNote(Context(), seen, false, list));
      }
      const std::vector<int> row_of = FirstOf(ids, Column(seen.last, "node_id"));
      std::map<int, std::shared_ptr<DbxNote>> object_of;
      std::map<int, const void*> last_of;
      for (int o = 0; o < len; ++o) {
        const std::size_t i = static_cast<std::size_t>(o);
        const Link& l = at(o)->R->Note.link();
        if (row_of[i] < 0) {
          EXPECT_EQ(Entries({l}), Entries({before[i]})) << "record " << o;
          continue;
        }
        auto got = at(o)->GetNote();
        ASSERT_NE(got, nullptr) << "record " << o;
        EXPECT_EQ(got->ID, *Column(seen.last, "id")[static_cast<std::size_t>(row_of[i])]);
        auto [it, fresh] = object_of.emplace(row_of[i], got);
        EXPECT_EQ(it->second, got) << "record " << o;
        last_of[row_of[i]] = at(o).get();
      }
      for (const auto& [row, obj] : object_of) EXPECT_EQ(obj->R->Node.link().lock().get(), last_of[row]);
    }

    // To-many and many-to-many: each row, in row order, goes after what the
    // list had to the first record of its key; its back link names it.
    auto check_many = [&](const std::vector<Key>& owner_of_row, const std::vector<Key>& row_ids,
                          const std::vector<std::vector<std::string>>& before,
                          const std::function<std::vector<Link>&(DbxNode&)>& links,
                          const std::function<std::string(const Link&)>& id_of,
                          const std::function<std::vector<std::pair<const void*, bool>>(const Link&)>& back_of) {
      const std::vector<int> owner = FirstOf(owner_of_row, ids);
      std::vector<std::vector<std::string>> want = before;
      std::vector<std::vector<const void*>> want_back(list.size());
      for (std::size_t i = 0; i < owner.size(); ++i) {
        if (owner[i] >= 0) {
          want[static_cast<std::size_t>(owner[i])].push_back(*row_ids[i]);
          want_back[static_cast<std::size_t>(owner[i])].push_back(at(owner[i]).get());
        }
      }
      std::unordered_set<const void*> counted;
      for (int o = 0; o < len; ++o) {
        const std::size_t i = static_cast<std::size_t>(o);
        std::vector<std::string> got;
        const std::vector<Link>& l = links(*at(o));
        for (const Link& e : l) got.push_back(id_of(e));
        if (!counted.insert(at(o).get()).second) continue;  // the same object again
        EXPECT_EQ(got, want[i]) << "record " << o;
        for (std::size_t k = before[i].size(); k < l.size(); ++k) {
          EXPECT_TRUE(l[k].owning());
          EXPECT_THAT(back_of(l[k]), ElementsAre(std::pair<const void*, bool>{at(o).get(), false}));
        }
      }
    };
    {
      SCOPED_TRACE("to-many");
      std::vector<std::vector<std::string>> before;
      for (const auto& n : list) before.push_back(n->R ? Ids(n->GetParentChildren()) : std::vector<std::string>{});
      seen.last = Rows();
      if (!list.empty()) {
        ASSERT_FALSE(list[0]->L.LoadParentChildren(Context(), seen, false, list));
      }
      check_many(
          Column(seen.last, "parent_id"), Column(seen.last, "id"), before,
          [](DbxNode& n) -> std::vector<Link>& { return n.R->ParentChildren.links(); },
          [](const Link& l) { return std::static_pointer_cast<DbxNode>(l.lock())->ID; },
          [](const Link& l) {
            auto n = std::static_pointer_cast<DbxNode>(l.lock());
            return Entries({n->R->Parent.link()});
          });
    }
    {
      SCOPED_TRACE("many-to-many");
      std::vector<std::vector<std::string>> before;
      for (const auto& n : list) before.push_back(n->R ? Ids(n->GetTags()) : std::vector<std::string>{});
      seen.last = Rows();
      if (!list.empty()) {
        ASSERT_FALSE(list[0]->L.LoadTags(Context(), seen, false, list));
      }
      check_many(
          Column(seen.last, "node_id", /*last=*/true), Column(seen.last, "id"), before,
          [](DbxNode& n) -> std::vector<Link>& { return n.R->Tags.links(); },
          [](const Link& l) { return std::static_pointer_cast<DbxTag>(l.lock())->ID; },
          [](const Link& l) {
            auto t = std::static_pointer_cast<DbxTag>(l.lock());
            return Entries(t->R->Nodes.links());
          });
    }
  }
}

// Remove and Set take records out of the owner's list and out of the back
// lists as the scans of the rules do, given records more than once, records
// the owner does not list, and records that other owners list too.
TEST_F(RelationTest, RemoveAndSetUnlinkAsTheScansOnGeneratedLists) {
  std::mt19937 rng(1007);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    Sql("DELETE FROM dbx_node_tags; DELETE FROM dbx_tags; UPDATE dbx_nodes SET parent_id = NULL; DELETE FROM dbx_nodes;"
        "INSERT INTO dbx_nodes (id) SELECT 'o' || i FROM generate_series(0, 3) i;"
        "INSERT INTO dbx_nodes (id) SELECT 'k' || i FROM generate_series(0, 11) i;"
        "INSERT INTO dbx_tags (id) SELECT 't' || i FROM generate_series(0, 11) i;");
    DbxNodeSlice owners, kids;
    DbxTagSlice tags = MakeTags(12);
    for (int i = 0; i < 4; ++i) owners.push_back(NodeOf("o" + std::to_string(i)));
    for (int i = 0; i < 12; ++i) kids.push_back(NodeOf("k" + std::to_string(i)));
    for (int i = 0; i < 12; ++i) tags[static_cast<std::size_t>(i)]->ID = "t" + std::to_string(i);
    // Each owner links some tags (so a tag's back list names several
    // owners); owner 0 links some of the children.
    for (const auto& o : owners) {
      DbxTagSlice some;
      for (const auto& t : tags) {
        if (pick(2)) some.push_back(t);
      }
      ASSERT_FALSE(o->AddTags(Context(), conn(), false, some));
    }
    const auto& owner = owners[0];
    DbxNodeSlice some_kids;
    for (const auto& k : kids) {
      if (pick(3)) some_kids.push_back(k);
    }
    ASSERT_FALSE(owner->AddParentChildren(Context(), conn(), false, some_kids));
    // Some links are also weak, some gone: the lists as users leave them.
    auto gone = NodeOf("gone");
    owner->R->ParentChildren.links().push_back(Link::Weak(gone));
    owner->R->ParentChildren.links().push_back(Link::Weak(kids[0]));
    gone.reset();

    DbxTagSlice out_tags;
    DbxNodeSlice out_kids;
    for (int i = 0, n = pick(16); i < n; ++i) out_tags.push_back(tags[static_cast<std::size_t>(pick(12))]);
    for (int i = 0, n = pick(16); i < n; ++i) out_kids.push_back(kids[static_cast<std::size_t>(pick(12))]);

    // The scans, on copies of the lists.
    std::vector<Link> want_tags = owner->R->Tags.links(), want_kids = owner->R->ParentChildren.links();
    std::map<const void*, std::vector<Link>> want_back;
    for (const auto& t : tags) want_back[t.get()] = t->R ? t->R->Nodes.links() : std::vector<Link>{};
    for (const auto& t : out_tags) ScanRemoveNodeByKey(&want_back[t.get()], owner->ID);
    for (const auto& t : out_tags) ScanRemoveIdentical(&want_tags, t.get());
    for (const auto& k : out_kids) ScanRemoveIdentical(&want_kids, k.get());

    ASSERT_FALSE(owner->RemoveTags(Context(), conn(), out_tags));
    ASSERT_FALSE(owner->RemoveParentChildren(Context(), conn(), out_kids));
    EXPECT_EQ(Entries(owner->R->Tags.links()), Entries(want_tags));
    EXPECT_EQ(Entries(owner->R->ParentChildren.links()), Entries(want_kids));
    for (const auto& t : tags) {
      EXPECT_EQ(Entries(t->R ? t->R->Nodes.links() : std::vector<Link>{}), Entries(want_back[t.get()])) << t->ID;
    }

    // Set takes the owner out of the back lists of the records it is given,
    // and links them after.
    DbxTagSlice set_tags;
    for (const auto& t : tags) {
      if (pick(3) == 0) set_tags.push_back(t);
    }
    for (const auto& t : set_tags) ScanRemoveNodeByKey(&want_back[t.get()], owner->ID);
    for (const auto& t : set_tags) want_back[t.get()].push_back(Link::Weak(owner));
    ASSERT_FALSE(owner->SetTags(Context(), conn(), false, set_tags));
    EXPECT_EQ(Ids(owner->GetTags()), Ids(set_tags));
    for (const auto& t : tags) {
      EXPECT_EQ(Entries(t->R ? t->R->Nodes.links() : std::vector<Link>{}), Entries(want_back[t.get()])) << t->ID;
    }
    EXPECT_EQ(owner->Tags().Count(Context(), conn()).value(), static_cast<std::int64_t>(set_tags.size()));
  }
}

// Add owns each record it is given unless that record leads back to the
// owner through owning links (or is the owner), record by record: records
// that share what they own, one listed twice, and one that leads back only
// through another given record.
TEST_F(RelationTest, AddOwnsUnlessTheRecordLeadsBackToTheOwner) {
  auto a = NodeOf("a");
  auto s = NodeOf("s"), u = NodeOf("u");
  s->R = dbxtest::dbxNodeR::NewStruct();
  s->R->ParentChildren.links().push_back(Link::Owning(a));  // s leads to a
  auto owning = [](const std::shared_ptr<DbxNode>& owned) {
    auto n = NodeOf("c");
    n->R = dbxtest::dbxNodeR::NewStruct();
    n->R->Parent.link().Own(owned);
    return n;
  };
  auto c1 = owning(s), c2 = owning(s), c3 = owning(u), c4 = owning(u), c5 = owning(c1);
  struct Case {
    std::shared_ptr<DbxNode> given;
    bool owned;
  };
  const Case cases[] = {{c1, false}, {c2, false}, {c3, true}, {c4, true}, {a, false}, {c3, true}, {c5, false}};
  DbxNodeSlice given;
  for (const Case& c : cases) given.push_back(c.given);
  ASSERT_FALSE(a->AddParentChildren(Context(), conn(), false, given));
  const std::vector<Link>& links = a->R->ParentChildren.links();
  ASSERT_EQ(links.size(), std::size(cases));
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(links[i].lock(), cases[i].given) << i;
    EXPECT_EQ(links[i].owning(), cases[i].owned) << i;
  }
}

// A load of one record replaces its list with the rows, where a load of a
// list adds to each (ListLoadersLinkCaseByCase): what the list held before
// and a second load of the same record leave only the rows.
TEST_F(RelationTest, ALoadOfOneRecordReplacesItsList) {
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('p');
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('a', 'p'), ('b', 'p');
         INSERT INTO dbx_tags (id) VALUES ('t1'), ('t2');
         INSERT INTO dbx_node_tags VALUES ('p', 't1'), ('p', 't2');)");
  auto p = NodeOf("p");
  p->R = dbxtest::dbxNodeR::NewStruct();
  p->R->ParentChildren.links().push_back(Link::Owning(NodeOf("before")));
  auto before = std::make_shared<DbxTag>();
  before->ID = "before";
  p->R->Tags.links().push_back(Link::Owning(before));
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(::testing::Message() << "load " << load);
    ASSERT_FALSE(p->L.LoadParentChildren(Context(), conn(), true, *p, {qm::OrderBy("id")}));
    EXPECT_THAT(Ids(p->GetParentChildren()), ElementsAre("a", "b"));
    ASSERT_FALSE(p->L.LoadTags(Context(), conn(), true, *p, {qm::OrderBy(R"("dbx_tags"."id")")}));
    EXPECT_THAT(Ids(p->GetTags()), ElementsAre("t1", "t2"));
  }
}

// A dotted load's to-one step hands each row it attached to the next step
// once, however many records took it: the grandparent's back list names the
// parent once, and a one-to-one step's row goes on once as well.
TEST_F(RelationTest, ADottedLoadPassesEachRowOnOnce) {
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('g');
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('p', 'g');
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('c1', 'p'), ('c2', 'p'), ('c3', 'p');
         INSERT INTO dbx_notes (id, node_id) VALUES ('n', 'g');)");
  auto kids = dbxtest::DbxNodes({qm::Where("parent_id = ?", "p"), qm::OrderBy("id"), qm::Load("Parent.Parent.Note")})
                  .All(Context(), conn());
  ASSERT_TRUE(kids.has_value()) << kids.error().Message();
  ASSERT_EQ(kids->size(), 3u);
  auto p = (*kids)[0]->GetParent();
  ASSERT_NE(p, nullptr);
  for (const auto& k : *kids) EXPECT_EQ(k->GetParent(), p);
  auto g = p->GetParent();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ID, "g");
  EXPECT_THAT(Entries(g->R->ParentChildren.links()), ElementsAre(std::pair<const void*, bool>{p.get(), false}));
  ASSERT_NE(g->GetNote(), nullptr);
  EXPECT_EQ(g->GetNote()->GetNode(), g);
}

// The join each relation of the probe tables stands for, written out by
// hand: from the rows of alias {a}, the related rows of the relation's table
// as {b}, as a loader reads them (rows deleted softly left out).
struct JoinOfRelation {
  std::string_view table;
  std::string_view relation;
  std::string_view target;
  std::string_view join;
};
constexpr JoinOfRelation kJoinsOfRelations[] = {
    {"dbx_nodes", "Parent", "dbx_nodes",
     "LEFT JOIN dbx_nodes {b} ON {b}.id = {a}.parent_id AND {b}.deleted_at IS NULL"},
    {"dbx_nodes", "ParentChildren", "dbx_nodes",
     "LEFT JOIN dbx_nodes {b} ON {b}.parent_id = {a}.id AND {b}.deleted_at IS NULL"},
    {"dbx_nodes", "Note", "dbx_notes", "LEFT JOIN dbx_notes {b} ON {b}.node_id = {a}.id"},
    {"dbx_nodes", "Tags", "dbx_tags",
     "LEFT JOIN (dbx_node_tags {b}_j JOIN dbx_tags {b} ON {b}.id = {b}_j.tag_id AND {b}.deleted_at IS NULL) "
     "ON {b}_j.node_id = {a}.id"},
    {"dbx_notes", "Node", "dbx_nodes",
     "LEFT JOIN dbx_nodes {b} ON {b}.id = {a}.node_id AND {b}.deleted_at IS NULL"},
    {"dbx_tags", "Nodes", "dbx_nodes",
     "LEFT JOIN (dbx_node_tags {b}_j JOIN dbx_nodes {b} ON {b}.id = {b}_j.node_id AND {b}.deleted_at IS NULL) "
     "ON {b}_j.tag_id = {a}.id"},
    {"dbx_codes", "CodeUses", "dbx_code_uses", "LEFT JOIN dbx_code_uses {b} ON {b}.code = {a}.code"},
    {"dbx_code_uses", "UsedCode", "dbx_codes", "LEFT JOIN dbx_codes {b} ON {b}.code = {a}.code"},
};

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A query of a table, One or All, and the records it gave.
using RecordsOf = std::function<Result<std::vector<std::shared_ptr<void>>>(const std::vector<QueryMod>&, bool one)>;

template <typename Rec>
RecordsOf RecordsFrom(Executor& exec, TableQuery<Rec> (*start)(const std::vector<QueryMod>&)) {
  return [&exec, start](const std::vector<QueryMod>& mods, bool one) -> Result<std::vector<std::shared_ptr<void>>> {
    std::vector<std::shared_ptr<void>> out;
    if (one) {
      auto rec = start(mods).One(Context(), exec);
      if (!rec) return errors::Fail(rec.error());
      out.push_back(*rec);
    } else {
      auto recs = start(mods).All(Context(), exec);
      if (!recs) return errors::Fail(recs.error());
      out.assign(recs->begin(), recs->end());
    }
    return out;
  };
}

// The lines of the join that a loaded record gives along the steps: the
// keys of the records reached, "-" for a step that reaches none.
void JoinLines(const TableDef& t, void* rec, std::span<const std::size_t> steps, std::string line,
               std::vector<std::string>* out) {
  line += t.column(static_cast<std::size_t>(t.ColumnIndex("id"))).access.encode(rec).data;
  if (steps.empty()) {
    out->push_back(line);
    return;
  }
  const RelationSpec& r = t.spec().relations[steps[0]];
  std::vector<std::shared_ptr<void>> reached;
  if (void* h = t.spec().ops.holder(rec, false)) {
    if (r.one) {
      if (auto p = r.one(h)->lock()) reached.push_back(p);
    } else {
      for (const Link& l : *r.many(h)) {
        if (auto p = l.lock()) reached.push_back(p);
      }
    }
  }
  if (reached.empty()) {
    for (std::size_t i = 0; i < steps.size(); ++i) line += " > -";
    out->push_back(line);
  }
  for (const auto& p : reached) JoinLines(r.target(), p.get(), steps.subspan(1), line + " > ", out);
}

// A load by name gives what the join of its path gives, on every path of up
// to three steps over the probe tables' relations, with All and with One of
// each record, written dotted and nested in the load's modifiers: each
// record reached gets all its related rows, once, also a row reached twice
// (a parent that its children's to-one step reached, whose back list names
// them; a node that two tags reach, each as an object of its own), and a
// record's to-one link that the step before set as a back link is cleared
// where its own step finds no row (the parent deleted softly, a root among
// every node, that its live child's step to its parent does not read).
TEST_F(RelationTest, ALoadByNameGivesWhatTheJoinOfItsPathGives) {
  // Children that share a parent, one deleted softly; a parent deleted softly
  // with a live child; two nodes that are each other's parent; notes, one of
  // no node; tags that share nodes, one deleted softly and one of none;
  // codes with uses and without.
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('g'), ('q1'), ('q2'), ('o');
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('p1', 'g'), ('p2', 'g');
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('c1', 'p1'), ('c2', 'p1'), ('c3', 'p1'), ('c4', 'p2');
         INSERT INTO dbx_nodes (id, parent_id, deleted_at) VALUES ('c5', 'p1', now()), ('d', 'p2', now());
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('x', 'd');
         UPDATE dbx_nodes SET parent_id = 'q2' WHERE id = 'q1';
         UPDATE dbx_nodes SET parent_id = 'q1' WHERE id = 'q2';
         INSERT INTO dbx_notes (id, node_id) VALUES ('ng', 'g'), ('np1', 'p1'), ('nc1', 'c1'), ('nc4', 'c4'),
                                                    ('nd', 'd'), ('nq1', 'q1'), ('none', NULL);
         INSERT INTO dbx_tags (id) VALUES ('t1'), ('t2'), ('t4'), ('t5');
         INSERT INTO dbx_tags (id, deleted_at) VALUES ('t3', now());
         INSERT INTO dbx_node_tags VALUES ('p1', 't1'), ('c1', 't1'), ('g', 't1'), ('p1', 't2'), ('c2', 't2'),
                                          ('p1', 't3'), ('c1', 't3'), ('d', 't5'), ('c4', 't5'), ('q1', 't5');
         INSERT INTO dbx_codes (id, code) VALUES ('k1', 'a'), ('k2', 'b');
         INSERT INTO dbx_code_uses (id, code) VALUES ('u1', 'a'), ('u2', 'a');)");
  struct Root {
    std::string_view table;
    bool soft_deleted;  // the rows deleted softly are left out
    RecordsOf records;
  };
  const RecordsOf nodes = RecordsFrom(conn(), &dbxtest::DbxNodes);
  const RecordsOf every_node = [nodes](const std::vector<QueryMod>& mods, bool one) {
    std::vector<QueryMod> with_deleted = mods;
    with_deleted.push_back(qm::WithDeleted());
    return nodes(with_deleted, one);
  };
  const std::vector<Root> roots = {
      {"dbx_nodes", true, nodes},
      {"dbx_nodes", false, every_node},
      {"dbx_notes", false, RecordsFrom(conn(), &dbxtest::DbxNotes)},
      {"dbx_tags", true, RecordsFrom(conn(), &dbxtest::DbxTags)},
      {"dbx_codes", false, RecordsFrom(conn(), &dbxtest::DbxCodes)},
      {"dbx_code_uses", false, RecordsFrom(conn(), &dbxtest::DbxCodeUses)},
  };
  // The hand-written joins cover every relation of the package.
  for (const TableDef* t : dbxtest::Tables()) {
    for (const RelationSpec& r : t->spec().relations) {
      EXPECT_TRUE(std::any_of(std::begin(kJoinsOfRelations), std::end(kJoinsOfRelations), [&](const auto& j) {
        return j.table == t->name() && j.relation == r.name;
      })) << t->name() << "." << r.name;
    }
  }
  const auto table_of = [](std::string_view name) -> const TableDef& {
    for (const TableDef* t : dbxtest::Tables()) {
      if (t->name() == name) return *t;
    }
    ADD_FAILURE() << name;
    return *dbxtest::Tables()[0];
  };
  const auto index_of = [](const TableDef& t, std::string_view name) {
    const auto& rels = t.spec().relations;
    for (std::size_t i = 0; i < rels.size(); ++i) {
      if (rels[i].name == name) return i;
    }
    ADD_FAILURE() << t.name() << "." << name;
    return std::size_t{0};
  };

  struct Step {
    const JoinOfRelation* join;
    std::size_t index;  // among its table's relations
  };
  std::function<void(const Root&, std::vector<Step>&)> check = [&](const Root& root, std::vector<Step>& steps) {
    if (!steps.empty()) {
      std::string dotted;
      std::string sql = "SELECT s0.id";
      for (std::size_t i = 0; i < steps.size(); ++i) sql += ", s" + std::to_string(i + 1) + ".id";
      sql += " FROM " + std::string(root.table) + " s0";
      std::vector<std::size_t> indexes;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i) dotted += '.';
        dotted += steps[i].join->relation;
        indexes.push_back(steps[i].index);
        std::string join = Replaced(std::string(steps[i].join->join), "{a}", "s" + std::to_string(i));
        sql += " " + Replaced(std::move(join), "{b}", "s" + std::to_string(i + 1));
      }
      if (root.soft_deleted) sql += " WHERE s0.deleted_at IS NULL";
      auto rows = conn().Query(Context(), sql, {});
      ASSERT_TRUE(rows.has_value()) << sql << ": " << rows.error().Message();
      // The join's lines, and those of each root record.
      std::vector<std::string> want;
      std::map<std::string, std::vector<std::string>> want_of;
      for (int i = 0; i < rows->size(); ++i) {
        std::string line;
        for (int c = 0; c < rows->columns(); ++c) {
          const Cell cell = rows->Get(i, c);
          if (c) line += " > ";
          line += cell.null ? "-" : std::string(cell.text);
        }
        want.push_back(line);
        want_of[std::string(rows->Get(i, 0).text)].push_back(line);
      }
      std::sort(want.begin(), want.end());
      for (auto& [key, lines] : want_of) std::sort(lines.begin(), lines.end());
      // The path dotted, and each step nested in the modifiers of the one before.
      QueryMod nested = qm::Load(std::string(steps.back().join->relation));
      for (std::size_t i = steps.size() - 1; i-- > 0;) {
        nested = qm::Load(std::string(steps[i].join->relation), {nested});
      }
      const TableDef& t = table_of(root.table);
      for (const bool is_nested : {false, true}) {
        const QueryMod load = is_nested ? nested : qm::Load(dotted);
        SCOPED_TRACE(std::string(root.table) + (root.soft_deleted ? "" : " (every row)") + " " + dotted +
                     (is_nested ? ", nested" : ", dotted"));
        auto all = root.records({load}, false);
        ASSERT_TRUE(all.has_value()) << all.error().Message();
        std::vector<std::string> got;
        for (const auto& rec : *all) JoinLines(t, rec.get(), indexes, "", &got);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << "All";
        for (const auto& [key, lines] : want_of) {
          auto one = root.records({qm::Where("id = ?", key), load}, true);
          ASSERT_TRUE(one.has_value()) << one.error().Message();
          std::vector<std::string> got_one;
          JoinLines(t, (*one)[0].get(), indexes, "", &got_one);
          std::sort(got_one.begin(), got_one.end());
          EXPECT_EQ(got_one, lines) << "One of " << key;
        }
      }
    }
    if (steps.size() == 3) return;
    const std::string_view at = steps.empty() ? root.table : steps.back().join->target;
    for (const JoinOfRelation& j : kJoinsOfRelations) {
      if (j.table != at) continue;
      steps.push_back({&j, index_of(table_of(j.table), j.relation)});
      check(root, steps);
      steps.pop_back();
    }
  };
  for (const Root& root : roots) {
    std::vector<Step> steps;
    check(root, steps);
  }
}

// A many-to-many Remove takes the owner out of a given record's back list
// once for each time the record is given, the first entry of the owner's
// key each time, the last entry moving into its place: the entry that moved
// is looked at again, not passed over.
TEST_F(RelationTest, AManyToManyRemoveTakesTheEntryThatMovedIntoThePlaceOfOneTakenOut) {
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('a'), ('b');
         INSERT INTO dbx_tags (id) VALUES ('t');)");
  auto b = NodeOf("b");
  struct Case {
    const char* name;
    std::vector<char> back;  // the tag's back list: 'a' (the owner), 'A' (another record of its key), 'b'
    int given;               // how many times the tag is given
    std::vector<char> want;
  };
  const Case cases[] = {
      {"the last entry moves into the first's place", {'a', 'b', 'A'}, 2, {'b'}},
      {"two entries of the key", {'a', 'A'}, 2, {}},
      {"the moved entry is another key's", {'a', 'A', 'b'}, 2, {'b'}},
      {"given once", {'A', 'b', 'a'}, 1, {'a', 'b'}},
      {"given more often than listed", {'a', 'b'}, 3, {'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("DELETE FROM dbx_node_tags; INSERT INTO dbx_node_tags VALUES ('a', 't'), ('b', 't');");
    auto a = NodeOf("a"), other_a = NodeOf("a");
    auto t = std::make_shared<DbxTag>();
    t->ID = "t";
    t->R = dbxtest::dbxTagR::NewStruct();
    auto record = [&](char k) { return k == 'a' ? a : k == 'A' ? other_a : b; };
    for (char k : c.back) t->R->Nodes.links().push_back(Link::Weak(record(k)));
    a->R = dbxtest::dbxNodeR::NewStruct();
    for (int i = 0; i < c.given; ++i) a->R->Tags.links().push_back(Link::Owning(t));
    ASSERT_FALSE(a->RemoveTags(Context(), conn(), DbxTagSlice(static_cast<std::size_t>(c.given), t)));
    std::vector<std::pair<const void*, bool>> want;
    for (char k : c.want) want.emplace_back(record(k).get(), false);
    EXPECT_EQ(Entries(t->R->Nodes.links()), want);
    EXPECT_TRUE(a->GetTags().empty());
    EXPECT_EQ(a->Tags().Count(Context(), conn()).value(), 0);
  }
}

// A NULL key pairs with nothing: a record whose key is NULL gets no row,
// also where a row's key is the empty text and a record of that key is
// listed before or after it.
TEST_F(RelationTest, ANullKeyIsNotTheEmptyText) {
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('');)");
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> parents;
  };
  const Case cases[] = {
      {"NULL first", {std::nullopt, ""}},
      {"NULL after the empty text", {"", std::nullopt}},
      {"NULL alone", {std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbxNodeSlice list;
    for (std::size_t i = 0; i < c.parents.size(); ++i) list.push_back(NodeOf("k" + std::to_string(i), c.parents[i]));
    CountingExec exec(conn());
    ASSERT_FALSE(list[0]->L.LoadParent(Context(), exec, false, list));
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto got = list[i]->GetParent();
      if (!c.parents[i]) {
        EXPECT_EQ(got, nullptr) << "record " << i;
        continue;
      }
      ASSERT_NE(got, nullptr) << "record " << i;
      EXPECT_EQ(got->ID, "");
    }
    // A list of NULL keys alone sends nothing.
    EXPECT_EQ(exec.statements, c.parents.size() > 1 ? 1 : 0);
  }
}

// A caller's query with a join changes the rows it selects by their whole
// key: of two probes of one id, the one at the time the query names alone.
TEST_F(RelationTest, AQueryWithAJoinChangesRowsByTheirWholeKey) {
  Sql(R"(INSERT INTO dbx_items (name) VALUES ('p');
         INSERT INTO dbx_probes (id, at) VALUES ('p', '2026-01-01Z'), ('p', '2026-01-02Z'), ('q', '2026-01-01Z');)");
  auto probes = [] {
    return dbxtest::DbxProbes({qm::InnerJoin("dbx_items on dbx_items.name = dbx_probes.id"),
                               qm::Where("dbx_probes.at = ?", Time::FromUnixMicros(1767225600000000))});
  };
  auto rows = [&] {
    auto r = conn().QueryRow(Context(), "SELECT string_agg(id || ' ' || to_char(at AT TIME ZONE 'UTC', 'MM-DD') || "
                                        "' ' || t_text, ', ' ORDER BY id, at) FROM dbx_probes", {});
    return r ? std::string(r->Get(0, 0).text) : r.error().Message();
  };
  auto listed = probes().All(Context(), conn());
  ASSERT_TRUE(listed.has_value()) << listed.error().Message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(probes().UpdateAll(Context(), conn(), {{"t_text", "x"}}).value(), 1);
  EXPECT_EQ(rows(), "p 01-01 x, p 01-02 , q 01-01 ");
  EXPECT_EQ(probes().DeleteAll(Context(), conn(), true).value(), 1);
  EXPECT_EQ(rows(), "p 01-02 , q 01-01 ");
}

// Queries of tags finished by UpdateAll or DeleteAll, run in turn on nodes n1
// (tags t1, t2) and n2 (t2, t3) and a tag t4 linked to none: each call
// changes the rows that the same query's All named just before it, and says
// how many; the other rows stay as they were.
struct TagCall {
  enum Op { kUpdate, kSoftDelete, kHardDelete };
  const char* name;
  std::function<dbxtest::dbxTagQuery()> query;
  Op op;
  std::vector<std::string> changed;  // the tags All names, each once
};

class TagCallsTest : public RelationTest {
 protected:
  // Each sequence on the rows made anew, all through `e`; a label an update
  // writes names the call's place in its sequence ("call 0").
  void RunSequences(Executor& e) {
    const auto n1 = NodeOf("n1"), n2 = NodeOf("n2");
    const auto link = [](std::string node) {
      return qm::InnerJoin("dbx_node_tags on dbx_node_tags.tag_id = dbx_tags.id and dbx_node_tags.node_id = ?",
                           std::move(node));
    };
    const auto links = qm::InnerJoin("dbx_node_tags on dbx_node_tags.tag_id = dbx_tags.id");
    using Op = TagCall::Op;
    const std::vector<std::vector<TagCall>> sequences = {
        {
            {"n1's tags, updated", [&] { return n1->Tags(); }, Op::kUpdate, {"t1", "t2"}},
            {"n1's tag t2, updated", [&] { return n1->Tags({qm::Where("dbx_tags.id = ?", "t2")}); }, Op::kUpdate,
             {"t2"}},
            {"n2's tags, soft-deleted", [&] { return n2->Tags(); }, Op::kSoftDelete, {"t2", "t3"}},
            {"n1's tags, deleted (t2 is soft-deleted now)", [&] { return n1->Tags(); }, Op::kHardDelete, {"t1"}},
        },
        {
            {"n1's last tag, updated",
             [&] { return n1->Tags({qm::OrderBy("dbx_tags.id desc"), qm::Limit(1)}); }, Op::kUpdate, {"t2"}},
            {"n2's tags labelled as t2 now is, updated",
             [&] { return n2->Tags({qm::Where("dbx_tags.label = ?", "call 0")}); }, Op::kUpdate, {"t2"}},
            {"n2's tags past the first, soft-deleted",
             [&] { return n2->Tags({qm::OrderBy("dbx_tags.id"), qm::Offset(1)}); }, Op::kSoftDelete, {"t3"}},
            {"n2's last tag, soft-deleted ones too, deleted",
             [&] { return n2->Tags({qm::WithDeleted(), qm::OrderBy("dbx_tags.id desc"), qm::Limit(1)}); },
             Op::kHardDelete, {"t3"}},
        },
        {
            // t2 comes twice, once for each of its nodes.
            {"linked tags, updated", [&] { return dbxtest::DbxTags({links}); }, Op::kUpdate, {"t1", "t2", "t3"}},
            {"the second and third linked rows, both t2, updated",
             [&] { return dbxtest::DbxTags({links, qm::OrderBy("dbx_tags.id"), qm::Limit(2), qm::Offset(1)}); },
             Op::kUpdate, {"t2"}},
            {"n2's tags, soft-deleted", [&] { return dbxtest::DbxTags({link("n2")}); }, Op::kSoftDelete,
             {"t2", "t3"}},
            {"n1's tags, deleted", [&] { return dbxtest::DbxTags({link("n1"), qm::Where("dbx_tags.id <> ?", "t4")}); },
             Op::kHardDelete, {"t1"}},
        },
    };
    for (const auto& sequence : sequences) {
      for (const char* sql :
           {"DELETE FROM dbx_node_tags", "DELETE FROM dbx_tags", "DELETE FROM dbx_nodes",
            "INSERT INTO dbx_nodes (id) VALUES ('n1'), ('n2')",
            "INSERT INTO dbx_tags (id, label) VALUES ('t1', 'a'), ('t2', 'b'), ('t3', 'c'), ('t4', 'd')",
            "INSERT INTO dbx_node_tags VALUES ('n1', 't1'), ('n1', 't2'), ('n2', 't2'), ('n2', 't3')"}) {
        auto done = e.Exec(Context(), sql, {});
        ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().Message();
      }
      int call = 0;
      for (const TagCall& c : sequence) {
        SCOPED_TRACE(c.name);
        const std::string label = "call " + std::to_string(call++);
        auto listed = c.query().All(Context(), e);
        ASSERT_TRUE(listed.has_value()) << listed.error().Message();
        std::vector<std::string> named = Ids(*listed);
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        ASSERT_EQ(named, c.changed);

        std::map<std::string, std::pair<std::string, bool>> want = Rows(e);
        Result<std::int64_t> n = c.op == TagCall::kUpdate
                                     ? c.query().UpdateAll(Context(), e, {{"label", label}})
                                     : c.query().DeleteAll(Context(), e, c.op == TagCall::kHardDelete);
        ASSERT_TRUE(n.has_value()) << n.error().Message();
        EXPECT_EQ(*n, static_cast<std::int64_t>(named.size()));
        for (const std::string& id : named) {
          switch (c.op) {
            case TagCall::kUpdate:
              want[id].first = label;
              break;
            case TagCall::kSoftDelete:
              want[id].second = true;
              break;
            case TagCall::kHardDelete:
              want.erase(id);
              break;
          }
        }
        EXPECT_EQ(Rows(e), want);
      }
    }
  }

  // Each tag's label and whether it is marked deleted.
  static std::map<std::string, std::pair<std::string, bool>> Rows(Executor& e) {
    std::map<std::string, std::pair<std::string, bool>> out;
    auto rows = e.Query(Context(), "SELECT id, label, deleted_at IS NOT NULL FROM dbx_tags", {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    for (int r = 0; rows && r < rows->size(); ++r) {
      out[std::string(rows->Get(r, 0).text)] = {std::string(rows->Get(r, 1).text), rows->Get(r, 2).text == "t"};
    }
    return out;
  }
};

TEST_F(TagCallsTest, AQueryWithJoinsChangesTheRowsItsAllNames) {
  RunSequences(conn());
}

TEST_F(TagCallsTest, AQueryWithJoinsChangesTheRowsItsAllNamesInATransaction) {
  auto tx = conn().Begin(Context());
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  RunSequences(**tx);
  ASSERT_FALSE((*tx)->Commit(Context()));
}

// Behind the pooler, which runs each statement unnamed and keeps a server
// session for a transaction alone; the transaction names the test's schema.
TEST_F(TagCallsTest, AQueryWithJoinsChangesTheRowsItsAllNamesThroughAPooler) {
  RequirePooler();
  if (HasFatalFailure() || IsSkipped()) return;
  std::unique_ptr<Conn> pooled = Pooled();
  ASSERT_TRUE(pooled);
  auto tx = pooled->Begin(Context());
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  ASSERT_TRUE((*tx)->Exec(Context(), "SET LOCAL search_path TO \"" + schema() + "\"", {}).has_value());
  RunSequences(**tx);
  ASSERT_FALSE((*tx)->Commit(Context()));
}

// The plans the server makes for the statements of a session, as
// auto_explain reports them to it: each run's statement text and plan.
class PlanLog {
 public:
  struct Plan {
    std::string sql;
    std::string plan;
  };

  explicit PlanLog(Conn& conn) : conn_(conn) {
    old_ = PQsetNoticeProcessor(conn_.raw(), &PlanLog::Note, this);
    failed_ = conn_.ExecScript(Context(), "LOAD 'auto_explain'; SET auto_explain.log_min_duration = 0; "
                                          "SET auto_explain.log_level = notice; SET auto_explain.log_verbose = on");
  }
  ~PlanLog() {
    if (conn_.raw() != nullptr) PQsetNoticeProcessor(conn_.raw(), old_, nullptr);
  }
  PlanLog(const PlanLog&) = delete;
  PlanLog& operator=(const PlanLog&) = delete;

  const Error& failed() const { return failed_; }
  // The plans of the runs of `sql` since the last call, in run order.
  std::vector<std::string> Of(const std::string& sql) {
    std::vector<std::string> out;
    for (Plan& p : plans_) {
      if (p.sql == sql) out.push_back(std::move(p.plan));
    }
    plans_.clear();
    return out;
  }

  // Whether a plan refers to a parameter ($1, $2, ...): a plan made without
  // the arguments' values.
  static bool Generic(const std::string& plan) {
    for (std::size_t i = 0; i + 1 < plan.size(); ++i) {
      if (plan[i] == '$' && plan[i + 1] >= '0' && plan[i + 1] <= '9') return true;
    }
    return false;
  }

 private:
  static void Note(void* self, const char* message) {
    const std::string_view m(message);
    constexpr std::string_view kText = "Query Text: ";
    const std::size_t at = m.find(kText);
    if (at == std::string_view::npos) return;
    const std::size_t end = m.find('\n', at);
    if (end == std::string_view::npos) return;
    static_cast<PlanLog*>(self)->plans_.push_back(
        {std::string(m.substr(at + kText.size(), end - at - kText.size())), std::string(m.substr(end + 1))});
  }

  Conn& conn_;
  PQnoticeProcessor old_ = nullptr;
  Error failed_;
  std::vector<Plan> plans_;
};

// How the server is to plan a statement that carries a call's keys.
enum class Plans : std::uint8_t {
  kForKeys,  // planned for its keys at every run, whatever the caller's setting
  kKept,     // as the statements of one record: the caller's setting decides
};

// The statements that carry a call's keys, on the rows and records of the
// two tests below.
class KeyStatementsTest : public RelationTest {
 protected:
  struct Case {
    const char* name;
    std::function<Error(const Context&, Executor&)> run;
    Plans plans;
    bool in_tx = false;
  };

  void SetUp() override {
    RelationTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('heavy'), ('n1'), ('n2'), ('n3');
           UPDATE dbx_nodes SET parent_id = 'heavy' WHERE id <> 'heavy';
           INSERT INTO dbx_tags (id) SELECT 't' || i FROM generate_series(1, 2000) i;
           INSERT INTO dbx_node_tags SELECT 'heavy', id FROM dbx_tags;
           INSERT INTO dbx_notes (id, node_id) VALUES ('note', 'n1');
           INSERT INTO dbx_codes (id, code) VALUES ('c1', 'one'), ('c2', 'two');
           INSERT INTO dbx_code_uses (id, code) VALUES ('u1', 'one'), ('u2', 'two');
           ANALYZE dbx_nodes; ANALYZE dbx_tags; ANALYZE dbx_node_tags; ANALYZE dbx_notes; ANALYZE dbx_codes;)");
    heavy_ = NodeOf("heavy");
    nodes_ = {NodeOf("n1", "heavy"), NodeOf("n2", "heavy"), NodeOf("n3", "heavy")};
    for (int i = 0; i < 17; ++i) {
      seventeen_.push_back(NodeOf("k" + std::to_string(i), "p" + std::to_string(i)));
      if (i < 16) sixteen_.push_back(seventeen_.back());
    }
    for (const char* code : {"one", "two"}) {
      uses_.push_back(std::make_shared<dbxtest::DbxCodeUse>());
      uses_.back()->ID = std::string("u") + code;
      uses_.back()->Code = code;
    }
  }

  // The statements of one key or of a list of up to 16 whose keys each name
  // one row, with no modifier of the caller's: a list's operations by its
  // key, a load and a relationship query of a to-one relation (by the other
  // table's key, or by a unique column of it) and of a one-to-one relation.
  std::vector<Case> Kept() {
    auto parent = [this] { return nodes_[0]->Parent(); };
    return {
        {"to-one load", [this](const Context& x, Executor& e) { return nodes_[0]->L.LoadParent(x, e, false, nodes_); },
         Plans::kKept},
        {"to-one load of one record",
         [this](const Context& x, Executor& e) { return nodes_[0]->L.LoadParent(x, e, true, *nodes_[0]); },
         Plans::kKept},
        {"to-one load of 16 keys",
         [this](const Context& x, Executor& e) { return sixteen_[0]->L.LoadParent(x, e, false, sixteen_); },
         Plans::kKept},
        {"to-one load by a unique column",
         [this](const Context& x, Executor& e) { return uses_[0]->L.LoadUsedCode(x, e, false, uses_); },
         Plans::kKept},
        {"one-to-one load",
         [this](const Context& x, Executor& e) { return nodes_[0]->L.LoadNote(x, e, false, nodes_); }, Plans::kKept},
        {"UpdateAll", [this](const Context& x, Executor& e) { return Ran(nodes_.UpdateAll(x, e, {{"name", "x"}})); },
         Plans::kKept},
        {"ReloadAll of 16 records",
         [this](const Context& x, Executor& e) { return DbxNodeSlice(sixteen_).ReloadAll(x, e); }, Plans::kKept},
        {"DeleteAll", [this](const Context& x, Executor& e) { return Ran(sixteen_.DeleteAll(x, e, false)); },
         Plans::kKept},
        {"a to-one relationship query's One",
         [parent](const Context& x, Executor& e) { return Ran(parent().One(x, e)); }, Plans::kKept},
        {"a to-one relationship query's Count",
         [parent](const Context& x, Executor& e) { return Ran(parent().Count(x, e)); }, Plans::kKept},
        {"a one-to-one relationship query's All",
         [this](const Context& x, Executor& e) { return Ran(nodes_[0]->Note().All(x, e)); }, Plans::kKept},
        {"a to-one relationship query by a unique column",
         [this](const Context& x, Executor& e) { return Ran(uses_[0]->UsedCode().Exists(x, e)); }, Plans::kKept},
        {"to-one load in a transaction",
         [this](const Context& x, Executor& e) { return nodes_[0]->L.LoadParent(x, e, false, nodes_); },
         Plans::kKept, true},
        {"UpdateAll in a transaction",
         [this](const Context& x, Executor& e) { return Ran(nodes_.UpdateAll(x, e, {{"name", "y"}})); },
         Plans::kKept, true},
    };
  }

  // The others: a many-to-many Remove's (the owner's key leads the join
  // table's, beside each of the others), the to-many and many-to-many
  // loads' and relationship queries', the arrays of a list past 16 records
  // or of a load past 65,535 keys, and any load or relationship query with
  // the caller's modifiers.
  std::vector<Case> ForKeys() {
    constexpr int kArray = 65536;
    auto three = std::make_shared<DbxTagSlice>(MakeTags(3)), four = std::make_shared<DbxTagSlice>(MakeTags(4));
    auto array_tags = std::make_shared<DbxTagSlice>(MakeTags(kArray));
    auto array_nodes = std::make_shared<DbxNodeSlice>();
    for (int i = 0; i < kArray; ++i) array_nodes->push_back(NodeOf("m" + std::to_string(i)));
    auto owners = std::make_shared<DbxNodeSlice>(DbxNodeSlice{heavy_, nodes_[0]});
    auto rare = [this] { return heavy_->Tags({qm::Where("dbx_tags.label = ?", "rare")}); };
    auto children = [this](std::string name) {
      return heavy_->ParentChildren({qm::Where("dbx_nodes.name = ?", name)});
    };
    const std::vector<QueryMod> named{qm::Where("dbx_nodes.name <> ?", "none")};
    // The many-to-many relationship query's UpdateAll and DeleteAll, each
    // with a modifier, while the owner has its links.
    auto tags = [this](QueryMod m) { return heavy_->Tags({std::move(m)}); };
    auto label = [](std::string id) { return qm::Where("dbx_tags.id = ?", std::move(id)); };
    const QueryMod ordered = qm::OrderBy("dbx_tags.id");
    const QueryMod rarely = qm::Where("dbx_tags.label = ?", "rare");
    return {
        {"a many-to-many relationship query's UpdateAll",
         [=](const Context& x, Executor& e) { return Ran(tags(rarely).UpdateAll(x, e, {{"label", "x"}})); },
         Plans::kForKeys},
        {"a many-to-many relationship query's UpdateAll of one row",
         [=](const Context& x, Executor& e) { return Ran(tags(label("t2")).UpdateAll(x, e, {{"label", "y"}})); },
         Plans::kForKeys},
        {"a many-to-many relationship query's soft DeleteAll",
         [=](const Context& x, Executor& e) { return Ran(tags(qm::Limit(1)).DeleteAll(x, e, false)); },
         Plans::kForKeys},
        {"a many-to-many relationship query's hard DeleteAll",
         [=](const Context& x, Executor& e) { return Ran(tags(rarely).DeleteAll(x, e, true)); }, Plans::kForKeys},
        {"a many-to-many relationship query's UpdateAll in a transaction",
         [=](const Context& x, Executor& e) { return Ran(tags(ordered).UpdateAll(x, e, {{"label", "x"}})); },
         Plans::kForKeys, true},
        {"a many-to-many relationship query's UpdateAll of one row in a transaction",
         [=](const Context& x, Executor& e) { return Ran(tags(label("t3")).UpdateAll(x, e, {{"label", "y"}})); },
         Plans::kForKeys, true},
        {"a many-to-many relationship query's soft DeleteAll in a transaction",
         [=](const Context& x, Executor& e) { return Ran(tags(ordered).DeleteAll(x, e, false)); }, Plans::kForKeys,
         true},
        {"a many-to-many relationship query's hard DeleteAll in a transaction",
         [=](const Context& x, Executor& e) { return Ran(tags(label("t4")).DeleteAll(x, e, true)); },
         Plans::kForKeys, true},
        {"many-to-many Remove", [=, this](const Context& x, Executor& e) { return heavy_->RemoveTags(x, e, *three); },
         Plans::kForKeys},
        {"many-to-many Remove, an array",
         [=, this](const Context& x, Executor& e) { return heavy_->RemoveTags(x, e, *array_tags); }, Plans::kForKeys},
        {"many-to-many Remove in a transaction",
         [=, this](const Context& x, Executor& e) { return heavy_->RemoveTags(x, e, *four); }, Plans::kForKeys, true},
        {"to-many load",
         [this](const Context& x, Executor& e) { return heavy_->L.LoadParentChildren(x, e, false, nodes_); },
         Plans::kForKeys},
        {"to-many load of one record",
         [this](const Context& x, Executor& e) { return heavy_->L.LoadParentChildren(x, e, true, *heavy_); },
         Plans::kForKeys},
        {"to-one load of 17 keys",
         [this](const Context& x, Executor& e) { return seventeen_[0]->L.LoadParent(x, e, false, seventeen_); },
         Plans::kForKeys},
        {"to-one load with the caller's modifiers",
         [=, this](const Context& x, Executor& e) { return nodes_[0]->L.LoadParent(x, e, false, nodes_, named); },
         Plans::kForKeys},
        {"one-to-one load with the caller's modifiers",
         [this](const Context& x, Executor& e) {
           return nodes_[0]->L.LoadNote(x, e, false, nodes_, {qm::Where("dbx_notes.body = ?", "")});
         },
         Plans::kForKeys},
        {"many-to-many load",
         [=, this](const Context& x, Executor& e) { return heavy_->L.LoadTags(x, e, false, *owners); },
         Plans::kForKeys},
        {"many-to-many load, an array",
         [=, this](const Context& x, Executor& e) { return heavy_->L.LoadTags(x, e, false, *array_nodes); },
         Plans::kForKeys},
        {"many-to-many load in a transaction",
         [this](const Context& x, Executor& e) { return heavy_->L.LoadTags(x, e, true, *heavy_); }, Plans::kForKeys,
         true},
        {"UpdateAll, arrays",
         [this](const Context& x, Executor& e) { return Ran(seventeen_.UpdateAll(x, e, {{"name", "y"}})); },
         Plans::kForKeys},
        {"ReloadAll, arrays",
         [this](const Context& x, Executor& e) { return DbxNodeSlice(seventeen_).ReloadAll(x, e); }, Plans::kForKeys},
        {"DeleteAll, arrays", [this](const Context& x, Executor& e) { return Ran(seventeen_.DeleteAll(x, e, false)); },
         Plans::kForKeys},
        {"a relationship query's All", [=](const Context& x, Executor& e) { return Ran(rare().All(x, e)); },
         Plans::kForKeys},
        {"a relationship query's Count", [=](const Context& x, Executor& e) { return Ran(rare().Count(x, e)); },
         Plans::kForKeys},
        {"a relationship query's Exists", [=](const Context& x, Executor& e) { return Ran(rare().Exists(x, e)); },
         Plans::kForKeys},
        {"a relationship query's One", [=](const Context& x, Executor& e) { return Ran(rare().One(x, e)); },
         Plans::kForKeys},
        {"a relationship query's UpdateAll",
         [=](const Context& x, Executor& e) { return Ran(children("x").UpdateAll(x, e, {{"name", "x"}})); },
         Plans::kForKeys},
        {"a relationship query's DeleteAll",
         [=](const Context& x, Executor& e) { return Ran(children("none").DeleteAll(x, e, false)); },
         Plans::kForKeys},
        {"a to-one relationship query with the caller's modifiers",
         [=, this](const Context& x, Executor& e) { return Ran(nodes_[0]->Parent(named).All(x, e)); },
         Plans::kForKeys},
        {"a relationship query in a transaction", [=](const Context& x, Executor& e) { return Ran(rare().All(x, e)); },
         Plans::kForKeys, true},
    };
  }

  // A call's error; a query that found no row ran as well as one that did.
  template <typename R>
  static Error Ran(const R& r) {
    if (r || r.error() == ErrNoRows()) return {};
    return r.error();
  }

  static std::string Mode(Executor& e) {
    auto r = e.QueryRow(Context(), "SELECT current_setting('plan_cache_mode')", {});
    return r ? std::string(r->Get(0, 0).text) : r.error().Message();
  }

  // "<generic plans>/<custom plans>" of the session's statement of `sql`.
  static std::string Held(Conn& c, const std::string& sql) {
    auto r = c.QueryRow(Context(),
                        "SELECT generic_plans || '/' || custom_plans FROM pg_prepared_statements WHERE statement = $1",
                        std::vector<Value>{Value::Text(sql)});
    return r ? std::string(r->Get(0, 0).text) : r.error().Message();
  }

  // Runs the case kRuns times, on a transaction of its own where it says
  // so (rolled back), the first run traced: the text of its one statement,
  // or nothing when a run failed.
  std::optional<std::string> RunCase(Conn& c, const Case& cs) {
    std::unique_ptr<Tx> tx;
    if (cs.in_tx) tx = std::move(c.Begin(Context()).value());
    Executor& e = tx ? static_cast<Executor&>(*tx) : c;
    ClearTrace();
    Error err = cs.run(Traced(), e);
    EXPECT_FALSE(err) << err.Message();
    const std::vector<Sent> sent = TracedStatements();
    EXPECT_EQ(sent.size(), 1u);
    for (int run = 1; run < kRuns && !err; ++run) {
      err = cs.run(Context(), e);
      EXPECT_FALSE(err) << err.Message();
    }
    if (tx) {
      EXPECT_EQ(Mode(*tx), mode_);
      EXPECT_FALSE(tx->Rollback(Context()));
    }
    if (err || sent.size() != 1) return std::nullopt;
    return sent[0].sql;
  }

  static constexpr int kRuns = 7;  // past the sixth, from which a generic plan may be kept
  std::string mode_ = "auto";      // the caller's setting, which no case changes
  std::shared_ptr<DbxNode> heavy_;
  DbxNodeSlice nodes_, sixteen_, seventeen_;
  dbxtest::DbxCodeUseSlice uses_;
};

// Under the caller's force_generic_plan, on a Conn of the server's own and
// in a transaction on it: the statements whose keys can change their plan
// are planned for their keys at every run, from the sixth run on as before
// it; the others, and the statements of one record (a find by key, an
// insert, an update of one row), run with the caller's setting, a plan made
// without their values.
TEST_F(KeyStatementsTest, OnlyStatementsWhoseKeysCanChangeThePlanArePlannedForThem) {
  auto session = Connect();
  PlanLog log(*session);
  ASSERT_FALSE(log.failed()) << log.failed().Message();
  Conn& c = *session;
  ASSERT_FALSE(c.ExecScript(Context(), "SET plan_cache_mode TO force_generic_plan"));
  mode_ = "force_generic_plan";
  std::vector<Case> cases = ForKeys();
  for (Case& cs : Kept()) cases.push_back(std::move(cs));
  std::map<std::string, int> runs;  // of each text, by the cases so far (some share one)
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    log.Of("");
    const std::optional<std::string> ran = RunCase(c, cs);
    ASSERT_TRUE(ran.has_value());
    const std::string& sql = *ran;
    const std::string n = std::to_string(runs[sql] += kRuns);
    // (In a transaction a query's plan is reported when its portal closes,
    // at the next statement: the last one's at the rollback.)
    const std::vector<std::string> plans = log.Of(sql);
    ASSERT_EQ(plans.size(), static_cast<std::size_t>(kRuns)) << sql;
    for (int run = 0; run < kRuns; ++run) {
      EXPECT_EQ(PlanLog::Generic(plans[static_cast<std::size_t>(run)]), cs.plans == Plans::kKept)
          << "run " << run + 1 << ":\n" << plans[static_cast<std::size_t>(run)];
    }
    // Each run was of the statement the session holds; the caller's
    // setting is as it was.
    EXPECT_EQ(Held(c, sql), cs.plans == Plans::kKept ? n + "/0" : "0/" + n) << sql;
    EXPECT_EQ(Mode(c), mode_);
  }

  // A find by key, an insert and an update of one row run prepared, each
  // run on the statement the session holds.
  ClearTrace();
  for (int run = 0; run < kRuns; ++run) {
    const Context ctx = run == 0 ? Traced() : Context();
    auto found = dbxtest::FindDbxNode(ctx, c, "heavy");
    ASSERT_TRUE(found.has_value()) << found.error().Message();
    auto made = NodeOf("made" + std::to_string(run));
    ASSERT_FALSE(made->Insert(ctx, c, Columns::Infer()));
    (*found)->Name = "z" + std::to_string(run);
    ASSERT_TRUE((*found)->Update(ctx, c, Columns::Infer()).has_value());
  }
  std::vector<Sent> sent = TracedStatements();
  ASSERT_EQ(sent.size(), 3u);
  for (const Sent& one : sent) EXPECT_EQ(Held(c, one.sql), std::to_string(kRuns) + "/0") << one.sql;
}

// At the server's own setting, a statement whose keys each name one row
// runs as a statement of one record does: with no setting of the runtime's
// around it (the session never holds its statements, nor its setting of
// the caller's value), and from its sixth run on with the one plan the
// server keeps for its text.
TEST_F(KeyStatementsTest, StatementsWhoseKeysNameOneRowRunWithNoSettingAroundThem) {
  auto session = Connect();
  Conn& c = *session;
  auto runtime_setting = [&](Executor& e) {
    auto r = e.QueryRow(Context(), "SELECT coalesce(current_setting('corvane_dbx.plan_cache_mode', true), 'none')", {});
    return r ? std::string(r->Get(0, 0).text) : r.error().Message();
  };
  std::map<std::string, int> runs;  // of each text, by the cases so far (some share one)
  for (const Case& cs : Kept()) {
    SCOPED_TRACE(cs.name);
    const std::optional<std::string> ran = RunCase(c, cs);
    ASSERT_TRUE(ran.has_value());
    const std::string& sql = *ran;
    // Five runs planned for their values, then the kept plan.
    EXPECT_EQ(Held(c, sql), std::to_string((runs[sql] += kRuns) - 5) + "/5") << sql;
    EXPECT_EQ(Mode(c), "auto");
  }
  // (The pattern is written so that this statement does not match it.)
  auto setting_statements = c.QueryRow(
      Context(), "SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE '%set_' || 'config%'", {});
  ASSERT_TRUE(setting_statements.has_value()) << setting_statements.error().Message();
  EXPECT_EQ(setting_statements->Get(0, 0).text, "0");
  EXPECT_EQ(runtime_setting(c), "none");
}

TEST_F(RelationTest, AKeyStatementWhoseImplicitCommitFailsReturnsTheServersErrorOnTheSameSession) {
  // Outside a transaction block each key statement's round trip commits at
  // its end, where deferred constraints are checked. What the layers' key
  // statements write, and what their modifiers call, journals a row that
  // the chosen constraint refuses there.
  Sql(R"(CREATE TABLE dbx_commit_refs (id int PRIMARY KEY);
         CREATE TABLE dbx_commit_journal (
           k int, ref int,
           CONSTRAINT dbx_commit_journal_k UNIQUE (k) DEFERRABLE INITIALLY DEFERRED,
           CONSTRAINT dbx_commit_journal_ref FOREIGN KEY (ref) REFERENCES dbx_commit_refs
             DEFERRABLE INITIALLY DEFERRED);
         CREATE TABLE dbx_commit_mode (mode text);
         INSERT INTO dbx_commit_mode VALUES ('none');
         CREATE FUNCTION dbx_commit_fails() RETURNS boolean LANGUAGE plpgsql AS $$
           DECLARE m text := (SELECT mode FROM dbx_commit_mode);
           BEGIN
             IF m = 'unique' THEN INSERT INTO dbx_commit_journal (k) VALUES (1), (1);
             ELSIF m = 'foreign key' THEN INSERT INTO dbx_commit_journal (ref) VALUES (-1);
             ELSIF m = 'trigger' THEN INSERT INTO dbx_commit_journal (k) VALUES (-1);
             END IF;
             RETURN true;
           END$$;
         CREATE FUNCTION dbx_commit_refuse() RETURNS trigger LANGUAGE plpgsql AS $$
           BEGIN
             IF NEW.k = -1 THEN RAISE EXCEPTION 'journal entry refused at commit' USING ERRCODE = 'P0042'; END IF;
             RETURN NULL;
           END$$;
         CREATE CONSTRAINT TRIGGER dbx_commit_refused AFTER INSERT ON dbx_commit_journal
           DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION dbx_commit_refuse();
         CREATE FUNCTION dbx_commit_written() RETURNS trigger LANGUAGE plpgsql AS $$
           BEGIN PERFORM dbx_commit_fails(); RETURN NULL; END$$;
         CREATE TRIGGER dbx_nodes_written AFTER UPDATE OR DELETE ON dbx_nodes
           FOR EACH STATEMENT EXECUTE FUNCTION dbx_commit_written();
         CREATE TRIGGER dbx_node_tags_written AFTER DELETE ON dbx_node_tags
           FOR EACH STATEMENT EXECUTE FUNCTION dbx_commit_written();
         CREATE TRIGGER dbx_tags_written AFTER UPDATE OR DELETE ON dbx_tags
           FOR EACH STATEMENT EXECUTE FUNCTION dbx_commit_written();
         INSERT INTO dbx_nodes (id) VALUES ('heavy'), ('n1'), ('n2'), ('n3');
         UPDATE dbx_nodes SET parent_id = 'heavy' WHERE id <> 'heavy';
         INSERT INTO dbx_tags (id) SELECT 't' || i FROM generate_series(1, 4) i;
         INSERT INTO dbx_node_tags VALUES ('heavy', 't1'), ('heavy', 't2'), ('heavy', 't3'), ('n1', 't1');)");
  struct Failure {
    const char* mode;
    const char* sqlstate;
    const char* error;  // the server's, as the call's error ends
  };
  const Failure failures[] = {
      {"unique", "23505", "duplicate key value violates unique constraint \"dbx_commit_journal_k\" (SQLSTATE 23505)"},
      {"foreign key", "23503",
       "insert or update on table \"dbx_commit_journal\" violates foreign key constraint \"dbx_commit_journal_ref\" "
       "(SQLSTATE 23503)"},
      {"trigger", "P0042", "journal entry refused at commit (SQLSTATE P0042)"},
  };
  auto heavy = NodeOf("heavy");
  const DbxNodeSlice three{NodeOf("n1", "heavy"), NodeOf("n2", "heavy"), NodeOf("n3", "heavy")};
  DbxNodeSlice twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(three[static_cast<std::size_t>(i % 3)]);
  const DbxTagSlice tags = MakeTags(3);
  const std::vector<QueryMod> calls{qm::Where("dbx_commit_fails()")};
  auto count = [](auto r) { return r ? Error() : r.error(); };
  struct Way {
    const char* name;
    std::function<Error(Executor&)> run;
  };
  const Way ways[] = {
      {"ExecPlannedForArgs",
       [&](Executor& e) {
         return count(e.ExecPlannedForArgs(Context(), "UPDATE dbx_nodes SET name = $1 WHERE id = ANY($2::text[])",
                                           std::vector<Value>{Value::Text("x"), Value::Text("{n1,n2}")}));
       }},
      {"QueryPlannedForArgs",
       [&](Executor& e) {
         return count(e.QueryPlannedForArgs(Context(), "SELECT count(*) FROM dbx_nodes WHERE id = $1 AND dbx_commit_fails()",
                                            std::vector<Value>{Value::Text("n1")}));
       }},
      {"a list's UpdateAll", [&](Executor& e) { return count(three.UpdateAll(Context(), e, {{"name", "x"}})); }},
      {"a list's UpdateAll, arrays", [&](Executor& e) { return count(twenty.UpdateAll(Context(), e, {{"name", "x"}})); }},
      {"a list's DeleteAll", [&](Executor& e) { return count(three.DeleteAll(Context(), e, true)); }},
      {"a list's DeleteAll, arrays", [&](Executor& e) { return count(twenty.DeleteAll(Context(), e, false)); }},
      {"a to-one load",
       [&](Executor& e) {
         DbxNodeSlice list = three;
         return list[0]->L.LoadParent(Context(), e, false, list, calls);
       }},
      {"a to-many load", [&](Executor& e) { return heavy->L.LoadParentChildren(Context(), e, true, *heavy, calls); }},
      {"a many-to-many load", [&](Executor& e) { return heavy->L.LoadTags(Context(), e, true, *heavy, calls); }},
      {"a many-to-many Remove", [&](Executor& e) { return heavy->RemoveTags(Context(), e, tags); }},
      {"a relationship query's All", [&](Executor& e) { return count(heavy->Tags(calls).All(Context(), e)); }},
      {"a relationship query's One", [&](Executor& e) { return count(heavy->Tags(calls).One(Context(), e)); }},
      {"a relationship query's Count", [&](Executor& e) { return count(heavy->Tags(calls).Count(Context(), e)); }},
      {"a relationship query's Exists", [&](Executor& e) { return count(heavy->Tags(calls).Exists(Context(), e)); }},
      {"a relationship query's UpdateAll",
       [&](Executor& e) { return count(heavy->ParentChildren().UpdateAll(Context(), e, {{"name", "x"}})); }},
      {"a relationship query's DeleteAll",
       [&](Executor& e) { return count(heavy->ParentChildren().DeleteAll(Context(), e, false)); }},
      {"a many-to-many relationship query's UpdateAll",
       [&](Executor& e) { return count(heavy->Tags().UpdateAll(Context(), e, {{"label", "x"}})); }},
      {"a many-to-many relationship query's DeleteAll",
       [&](Executor& e) { return count(heavy->Tags().DeleteAll(Context(), e, true)); }},
  };
  const std::string kRows =
      "SELECT (SELECT string_agg(id || ':' || coalesce(parent_id, '') || ':' || name || ':' || "
      "(deleted_at IS NULL)::text, ',' ORDER BY id) FROM dbx_nodes) || ' ' || "
      "(SELECT string_agg(node_id || '-' || tag_id, ',' ORDER BY node_id, tag_id) FROM dbx_node_tags) || ' ' || "
      "(SELECT string_agg(id || ':' || label || ':' || (deleted_at IS NULL)::text, ',' ORDER BY id) FROM dbx_tags) || "
      "' ' || "
      "(SELECT count(*) FROM dbx_commit_journal)";
  auto one = [](Executor& e, const std::string& sql) {
    auto r = e.QueryRow(Context(), sql, {});
    return r ? std::string(r->Get(0, 0).text) : "error: " + r.error().Message();
  };
  auto session = Connect();
  Conn& c = *session;
  const std::string pid = one(c, "SELECT pg_backend_pid()");
  const std::string rows = one(c, kRows);
  for (const Way& way : ways) {
    for (const Failure& f : failures) {
      SCOPED_TRACE(std::string(way.name) + ", " + f.mode);
      Sql(std::string("UPDATE dbx_commit_mode SET mode = '") + f.mode + "'");
      for (int run = 1; run <= 2; ++run) {  // the second on the statements the first prepared
        Error err = way.run(c);
        ASSERT_TRUE(err) << "run " << run;
        const PgError* pg = errors::As<PgError>(err);
        ASSERT_NE(pg, nullptr) << err.Message();
        EXPECT_EQ(pg->sqlstate(), f.sqlstate);
        EXPECT_THAT(err.Message(), ::testing::EndsWith(f.error));
        EXPECT_FALSE(c.broken()) << c.broken().Message();
      }
      Sql("UPDATE dbx_commit_mode SET mode = 'none'");
      EXPECT_EQ(one(c, "SELECT pg_backend_pid()"), pid);
      EXPECT_EQ(one(c, kRows), rows);
    }
  }
}

}  // namespace
}  // namespace corvane::lib::dbx
