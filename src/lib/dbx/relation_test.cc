// The relation operations against a real server, on the runtime's probe
// tables: soft-deleted targets, one-to-one and to-many unlinking, ownership
// of linked records (a cyclic graph is freed), the parameter limit, and the
// eager loader's errors.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  int statements = 0;
  std::size_t max_args = 0;

 private:
  void Note(std::span<const Value> args) {
    ++statements;
    max_args = std::max(max_args, args.size());
  }
  Executor& inner_;
};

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
    ASSERT_EQ(a->GetTags().size(), 1u);
    EXPECT_FALSE(a->GetTags()[0]->R->Nodes.links()[0].owning());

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
  EXPECT_EQ(sent[0].sql, R"(SELECT * FROM "dbx_nodes" WHERE ("dbx_nodes"."parent_id" IN (SELECT * FROM unnest($1::text[]))) AND (dbx_nodes.deleted_at is null);)");
  EXPECT_EQ(sent[0].args, '[' + keys + ']');
  EXPECT_EQ(sent[1].sql, R"(SELECT "dbx_tags"."id", "dbx_tags"."label", "dbx_tags"."deleted_at", "a"."node_id" FROM "dbx_tags" INNER JOIN "dbx_node_tags" as "a" on "dbx_tags"."id" = "a"."tag_id" WHERE ("a"."node_id" IN (SELECT * FROM unnest($1::text[]))) AND ("dbx_tags"."deleted_at" is null) AND (label = $2);)");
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
    // Only the last tag's row comes back (the loader pairs each row with its
    // records one by one).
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

TEST_F(RelationTest, LoaderErrors) {
  Sql(R"(INSERT INTO dbx_nodes (id) VALUES ('p');
         INSERT INTO dbx_nodes (id, parent_id) VALUES ('c', 'p');)");
  auto nodes = dbxtest::DbxNodes({qm::Load("Parent.Nope")}).All(Context(), conn());
  ASSERT_FALSE(nodes.has_value());
  EXPECT_EQ(nodes.error().Message(), "could not find LoadNope method for eager loading");

  nodes = dbxtest::DbxNodes({qm::Load("Parent", {qm::Where("no_such_column = 1")})}).All(Context(), conn());
  ASSERT_FALSE(nodes.has_value());
  EXPECT_THAT(nodes.error().Message(),
              HasSubstr("failed to eager load Parent: failed to eager load DbxNode: "));

  DbxNodeSlice list = dbxtest::DbxNodes().All(Context(), conn()).value();
  Error err = list[0]->L.LoadParent(Context(), conn(), true, list);
  EXPECT_EQ(err.Message(), "failed to set DbxNode from embedded struct DbxNodeSlice");
  err = list[0]->L.LoadParent(Context(), conn(), false, *list[0]);
  EXPECT_EQ(err.Message(), "failed to set DbxNodeSlice from embedded struct DbxNode");

  // Loading into an empty list sends nothing.
  DbxNodeSlice none;
  CountingExec exec(conn());
  EXPECT_FALSE(list[0]->L.LoadParent(Context(), exec, false, none));
  EXPECT_EQ(exec.statements, 0);
}

}  // namespace
}  // namespace corvane::lib::dbx
