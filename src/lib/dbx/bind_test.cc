// Which columns of a query's rows fill which fields of its records, against
// a real server: a field only from a column of the query's own table, or
// from a column of no table named as the field, and never two columns into
// one field.
#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/pgtest.h"

namespace corvane::lib::dbx {
namespace {

using dbxtest::DbxNode;

// Nodes n1 (root), n2 under n1, n3 under n2 and marked deleted; each node's
// note; tags t1 (marked deleted) on n1 and n2, t2 on n2 and n3. Every value
// tells its table and row.
constexpr char kRows[] = R"(
DELETE FROM dbx_node_tags; DELETE FROM dbx_notes; DELETE FROM dbx_tags; DELETE FROM dbx_nodes;
INSERT INTO dbx_nodes (id, parent_id, name, deleted_at) VALUES ('n1', NULL, 'node n1', NULL),
  ('n2', 'n1', 'node n2', NULL), ('n3', 'n2', 'node n3', '2026-01-01 00:00:00Z');
INSERT INTO dbx_notes (id, node_id, body) VALUES ('o1', 'n1', 'note o1'), ('o2', 'n2', 'note o2'),
  ('o3', 'n3', 'note o3');
INSERT INTO dbx_tags (id, label, deleted_at) VALUES ('t1', 'tag t1', '2025-06-01 00:00:00Z'), ('t2', 'tag t2', NULL);
INSERT INTO dbx_node_tags VALUES ('n1', 't1'), ('n2', 't1'), ('n2', 't2'), ('n3', 't2');
)";

// The rows of dbx_nodes as kRows makes them.
std::map<std::string, DbxNode> NodeRows() {
  std::map<std::string, DbxNode> rows;
  auto add = [&](std::string id, NullString parent, std::string name, NullTime deleted) {
    DbxNode& n = rows[id];
    n.ID = std::move(id);
    n.ParentID = std::move(parent);
    n.Name = std::move(name);
    n.DeletedAt = deleted;
  };
  add("n1", {}, "node n1", {});
  add("n2", NullString("n1"), "node n2", {});
  add("n3", NullString("n2"), "node n3", NullTime(*Time::Parse("2026-01-01 00:00:00Z")));
  return rows;
}

// A node's fields as text, in the table's column order.
std::string Text(const DbxNode& n) {
  std::ostringstream out;
  out << "id=" << n.ID << " parent_id=" << (n.ParentID.Valid ? n.ParentID.V : "NULL") << " name=" << n.Name
      << " deleted_at=" << (n.DeletedAt.Valid ? n.DeletedAt.V.String() : "NULL");
  return out.str();
}

// The fields named by their columns ("id name") taken from `row`, the
// others zero.
DbxNode Filled(const DbxNode& row, const std::set<std::string>& columns) {
  DbxNode n;
  if (columns.count("id")) n.ID = row.ID;
  if (columns.count("parent_id")) n.ParentID = row.ParentID;
  if (columns.count("name")) n.Name = row.Name;
  if (columns.count("deleted_at")) n.DeletedAt = row.DeletedAt;
  return n;
}

std::set<std::string> Words(const std::string& s) {
  std::set<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

// The ways a query of the nodes reads other rows beside its own; `other`
// is what the select lists write for the other rows' table.
struct Form {
  const char* name;
  const char* other;
  std::vector<QueryMod> joins;
};

const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"no join", "", {}},
      {"a join", "dbx_notes", {qm::InnerJoin("dbx_notes on dbx_notes.node_id = dbx_nodes.id")}},
      {"a second FROM table", "dbx_notes", {qm::From("dbx_notes"), qm::Where("dbx_notes.node_id = dbx_nodes.id")}},
      {"a link-table join",
       "dbx_tags",
       {qm::InnerJoin("dbx_node_tags on dbx_node_tags.node_id = dbx_nodes.id"),
        qm::InnerJoin("dbx_tags on dbx_tags.id = dbx_node_tags.tag_id")}},
      {"a self-join", "p", {qm::InnerJoin("dbx_nodes p on p.id = dbx_nodes.parent_id")}},
  };
  return forms;
}

// A select list, "{o}" standing for the form's other table, and what it
// fills under each form, in the order of Forms(): the columns whose fields
// take the values of the record's row of dbx_nodes ("" none, every other
// field zero), "!<column> <a> <b>" for the refusal that names the column
// and the two columns of the rows that would fill its field, or "-" where
// the select list does not apply.
struct Case {
  const char* name;
  std::vector<QueryMod> (*mods)(const std::string& o);
  const char* fills[5];
};

constexpr const char* kAll = "id parent_id name deleted_at";

std::vector<QueryMod> Mods(std::initializer_list<QueryMod> m) { return m; }

std::string With(std::string text, const std::string& o) {
  for (std::size_t at; (at = text.find("{o}")) != std::string::npos;) text.replace(at, 3, o);
  return text;
}

const Case kCases[] = {
    {"the runtime's own select", [](const std::string&) { return Mods({}); }, {kAll, kAll, kAll, kAll, kAll}},
    {"the table's columns",
     [](const std::string&) { return Mods({qm::Select("dbx_nodes.id", "dbx_nodes.name")}); },
     {"id name", "id name", "id name", "id name", "id name"}},
    {"the table's columns in another order",
     [](const std::string&) { return Mods({qm::Select("dbx_nodes.deleted_at", "dbx_nodes.name", "dbx_nodes.id")}); },
     {"id name deleted_at", "id name deleted_at", "id name deleted_at", "id name deleted_at", "id name deleted_at"}},
    {"unqualified columns",
     [](const std::string&) { return Mods({qm::Select("parent_id", "id")}); },
     {"id parent_id", "-", "-", "-", "-"}},
    {"*", [](const std::string&) { return Mods({qm::Select("*")}); }, {kAll, kAll, kAll, kAll, "!id 1 5"}},
    {"the other table's *",
     [](const std::string& o) { return Mods({qm::Select(With("{o}.*", o))}); },
     {"-", "", "", "", kAll}},
    {"the table's key and the other table's *",
     [](const std::string& o) { return Mods({qm::Select("dbx_nodes.id", With("{o}.*", o))}); },
     {"-", "id", "id", "id", "!id 1 2"}},
    {"the table's * and the other table's *",
     [](const std::string& o) { return Mods({qm::Select("dbx_nodes.*", With("{o}.*", o))}); },
     {"-", kAll, kAll, kAll, "!id 1 5"}},
    {"Distinct of the table's * and the other table's *",
     [](const std::string& o) { return Mods({qm::Distinct(With("dbx_nodes.*, {o}.*", o))}); },
     {"-", kAll, kAll, kAll, "!id 1 5"}},
    {"the other table's key beside the table's",
     [](const std::string& o) { return Mods({qm::Select("dbx_nodes.id", With("{o}.id", o))}); },
     {"-", "id", "id", "id", "id"}},
    {"one string with commas",
     [](const std::string&) { return Mods({qm::Select("dbx_nodes.id, dbx_nodes.name")}); },
     {"id name", "id name", "id name", "id name", "id name"}},
    // One column of one row twice: refused as a self-join's two rows are,
    // since libpq names the column's table, not its instance.
    {"the table's star and one of its columns again",
     [](const std::string&) { return Mods({qm::Select("dbx_nodes.*", "dbx_nodes.name")}); },
     {"!name 3 5", "!name 3 5", "!name 3 5", "!name 3 5", "!name 3 5"}},
    {"one column twice",
     [](const std::string&) { return Mods({qm::Select("dbx_nodes.id", "dbx_nodes.id")}); },
     {"!id 1 2", "!id 1 2", "!id 1 2", "!id 1 2", "!id 1 2"}},
    {"one string with commas and the other table's key",
     [](const std::string& o) { return Mods({qm::Select(With("dbx_nodes.id, {o}.id", o))}); },
     {"-", "id", "id", "id", "!id 1 2"}},
    {"aliases named as the fields",
     [](const std::string&) { return Mods({qm::Select("dbx_nodes.id AS id", "dbx_nodes.parent_id AS parent_id")}); },
     {"id parent_id", "id parent_id", "id parent_id", "id parent_id", "id parent_id"}},
    {"the other table's key aliased as the key",
     [](const std::string& o) { return Mods({qm::Select(With("{o}.id AS id", o))}); },
     {"-", "", "", "", "id"}},
    {"the other table's key aliased as the runtime aliases the table's",
     [](const std::string& o) { return Mods({qm::Select(With("{o}.id AS \"dbx_nodes.id\"", o))}); },
     {"-", "", "", "", "id"}},
    {"expressions named as the fields",
     [](const std::string&) { return Mods({qm::Select("dbx_nodes.id || '' AS id", "dbx_nodes.name || '' AS name")}); },
     {"id name", "id name", "id name", "id name", "id name"}},
    {"names that only begin with the table's",
     [](const std::string&) {
       return Mods({qm::Select("dbx_nodes.id", "dbx_nodes.name AS dbx_nodes_parent_id",
                               "upper(dbx_nodes.name) AS dbx_nodes_name",
                               "upper(dbx_nodes.name) AS \"dbx_nodes.name\"")});
     },
     {"id", "id", "id", "id", "id"}},
    {"an aggregate, grouped",
     [](const std::string&) {
       return Mods({qm::Select("dbx_nodes.id", "max(dbx_nodes.name) AS name"), qm::GroupBy("dbx_nodes.id")});
     },
     {"id name", "id name", "id name", "id name", "id name"}},
    {"an aggregate over all rows",
     [](const std::string&) { return Mods({qm::Select("min(dbx_nodes.id) AS id")}); },
     {"id", "id", "id", "id", "id"}},
    {"a set-returning function",
     [](const std::string&) {
       return Mods({qm::Select("dbx_nodes.id", "unnest(array[dbx_nodes.name, dbx_nodes.name]) AS name")});
     },
     {"id name", "id name", "id name", "id name", "id name"}},
    {"a set-returning function beside the table's *",
     [](const std::string&) { return Mods({qm::Select("dbx_nodes.*", "generate_series(1, 2) AS n")}); },
     {kAll, kAll, kAll, kAll, kAll}},
    {"DISTINCT written in the select",
     [](const std::string&) { return Mods({qm::Select("DISTINCT dbx_nodes.id", "dbx_nodes.name")}); },
     {"id name", "id name", "id name", "id name", "id name"}},
    {"a WITH query of the table's rows",
     [](const std::string&) {
       return Mods(
           {qm::With("chosen AS (SELECT id FROM dbx_nodes)"), qm::Where("dbx_nodes.id IN (SELECT id FROM chosen)")});
     },
     {kAll, kAll, kAll, kAll, kAll}},
    {"a WITH query of another table's rows, named as the table",
     [](const std::string&) { return Mods({qm::With("dbx_nodes AS (SELECT * FROM dbx_tags)")}); },
     {"", "-", "-", "-", "-"}},
    {"Distinct of the table's columns",
     [](const std::string&) { return Mods({qm::Distinct("dbx_nodes.id, dbx_nodes.parent_id")}); },
     {"id parent_id", "id parent_id", "id parent_id", "id parent_id", "id parent_id"}},
};

// Where a case runs: on the fixture's Conn, in a transaction on it, or in a
// transaction through the pooler.
enum class Place { kConn, kTx, kPooledTx };

class BindTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return dbxtest::SchemaDDL(); }

  void SetUp() override {
    PgTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Error err = conn().ExecScript(Context(), kRows);
    ASSERT_FALSE(err) << err.Message();
  }

  // Runs every case of every form, One and All, at `place`.
  void RunTable(Place place);

  // Checks what All and One of `mods` fill against `fills`.
  void Check(Executor& e, const std::vector<QueryMod>& mods, const std::string& fills);
};

void BindTest::Check(Executor& e, const std::vector<QueryMod>& mods, const std::string& fills) {
  static const std::map<std::string, DbxNode> rows = NodeRows();
  std::vector<QueryMod> all = mods;
  all.push_back(qm::WithDeleted());
  auto listed = dbxtest::DbxNodes(all).All(Context(), e);
  auto one = dbxtest::DbxNodes(all).One(Context(), e);
  if (fills[0] == '!') {
    std::istringstream in(fills.substr(1));
    std::string column, a, b;
    in >> column >> a >> b;
    const std::string cause = "failed to bind pointers to obj: column " + column + ": columns " + a + " and " + b +
                              " of the rows would both fill its field";
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().Message(), "models: failed to assign all query results to DbxNode slice: " + cause);
    ASSERT_FALSE(one.has_value());
    EXPECT_EQ(one.error().Message(), "models: failed to execute a one query for dbx_nodes: " + cause);
    return;
  }
  const std::set<std::string> columns = Words(fills);
  auto check = [&](const DbxNode& got) {
    if (!columns.count("id")) {
      EXPECT_EQ(Text(got), Text(DbxNode()));
      return;
    }
    auto row = rows.find(got.ID);
    ASSERT_TRUE(row != rows.end()) << "no node " << got.ID << ": " << Text(got);
    EXPECT_EQ(Text(got), Text(Filled(row->second, columns)));
  };
  ASSERT_TRUE(listed.has_value()) << listed.error().Message();
  EXPECT_FALSE(listed->empty());
  for (const auto& n : *listed) check(*n);
  ASSERT_TRUE(one.has_value()) << one.error().Message();
  check(**one);
}

void BindTest::RunTable(Place place) {
  std::unique_ptr<Conn> pooled;
  std::unique_ptr<Tx> tx;
  Executor* e = &conn();
  if (place != Place::kConn) {
    if (place == Place::kPooledTx) {
      pooled = Pooled();
      ASSERT_TRUE(pooled);
    }
    auto begun = (pooled ? *pooled : conn()).Begin(Context());
    ASSERT_TRUE(begun.has_value()) << begun.error().Message();
    tx = std::move(*begun);
    if (pooled) {
      auto set = tx->Exec(Context(), "SET LOCAL search_path TO \"" + schema() + "\"", {});
      ASSERT_TRUE(set.has_value()) << set.error().Message();
    }
    e = tx.get();
  }
  for (const Case& c : kCases) {
    for (std::size_t f = 0; f < Forms().size(); ++f) {
      const Form& form = Forms()[f];
      if (std::string(c.fills[f]) == "-") continue;
      SCOPED_TRACE(std::string(c.name) + ", " + form.name);
      std::vector<QueryMod> mods = form.joins;
      for (QueryMod& m : c.mods(form.other)) mods.push_back(std::move(m));
      Check(*e, mods, c.fills[f]);
    }
  }
  // A refused call leaves the transaction usable: it commits.
  if (tx) {
    EXPECT_FALSE(tx->Commit(Context()));
  }
}

TEST_F(BindTest, EachSelectListOfEachFormFillsFieldsFromItsOwnTable) { RunTable(Place::kConn); }

TEST_F(BindTest, EachSelectListOfEachFormFillsFieldsFromItsOwnTableInATransaction) { RunTable(Place::kTx); }

TEST_F(BindTest, EachSelectListOfEachFormFillsFieldsFromItsOwnTableThroughThePooler) {
  RequirePooler();
  if (HasFatalFailure() || IsSkipped()) return;
  RunTable(Place::kPooledTx);
}

// The query's own table is the one its name names in the statement that
// reads the rows, whatever another session commits between statements:
// while it swaps the names of dbx_nodes and a twin of the same columns, or
// makes dbx_nodes anew (a reload by swap), each call outside a transaction
// fills every record from the node's own row of the table its statement
// read, and no field from the twin; a call the server refuses fails.
TEST_F(BindTest, TheRowsNameTheirTableInTheirOwnStatementWhileAnotherSessionRenamesIt) {
  constexpr char kTwin[] = R"(
CREATE TABLE dbx_twin (LIKE dbx_nodes INCLUDING ALL);
INSERT INTO dbx_twin (id, parent_id, name, deleted_at) SELECT id, parent_id, 'twin ' || id, NULL FROM dbx_nodes;
)";
  struct Case {
    const char* name;
    const char* ddl;  // what the other session commits, again and again
    std::vector<QueryMod> mods;
    const char* fills;  // the node's fields each record holds
  };
  const Case cases[] = {
      {"the names swapped",
       "BEGIN; ALTER TABLE dbx_nodes RENAME TO dbx_swap; ALTER TABLE dbx_twin RENAME TO dbx_nodes; "
       "ALTER TABLE dbx_swap RENAME TO dbx_twin; COMMIT;",
       {qm::Select("dbx_nodes.id", "dbx_twin.name AS name"), qm::InnerJoin("dbx_twin ON dbx_twin.id = dbx_nodes.id")},
       "id"},
      {"the table made anew",
       "BEGIN; CREATE TABLE dbx_anew (LIKE dbx_nodes INCLUDING ALL); INSERT INTO dbx_anew SELECT * FROM dbx_nodes; "
       "DROP TABLE dbx_nodes CASCADE; ALTER TABLE dbx_anew RENAME TO dbx_nodes; COMMIT;",
       {qm::Select("*"), qm::InnerJoin("dbx_twin ON dbx_twin.id = dbx_nodes.id")},
       "id parent_id name deleted_at"},
  };
  constexpr int kCalls = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* script : {"DROP TABLE IF EXISTS dbx_twin CASCADE", kRows, kTwin}) {
      Error e = conn().ExecScript(Context(), script);
      ASSERT_FALSE(e) << e.Message();
    }
    auto other = Connect();
    ASSERT_TRUE(other);
    std::atomic<int> commits = 0;
    std::atomic<bool> done = false;
    std::jthread ddl([&] {
      while (!done.load()) {
        // The server may end a deadlock with the calls' locks by ending
        // this transaction: it is rolled back and made again.
        if (Error e = other->ExecScript(Context(), c.ddl)) {
          const auto* pg = errors::As<PgError>(e);
          if (!pg || pg->sqlstate() != "40P01" || other->ExecScript(Context(), "ROLLBACK")) {
            ADD_FAILURE() << e.Message();
            return;
          }
          continue;
        }
        commits.fetch_add(1);
      }
    });
    while (commits.load() == 0 && !other->broken()) std::this_thread::yield();
    std::vector<QueryMod> mods = c.mods;
    mods.push_back(qm::WithDeleted());
    const std::set<std::string> columns = Words(c.fills);
    const std::map<std::string, DbxNode> rows = NodeRows();
    int misbound = 0, listed_ok = 0;
    for (int i = 0; i < kCalls; ++i) {
      auto listed = dbxtest::DbxNodes(mods).All(Context(), conn());
      if (!listed) {
        EXPECT_TRUE(errors::As<PgError>(listed.error())) << listed.error().Message();
        continue;
      }
      ++listed_ok;
      EXPECT_EQ(listed->size(), rows.size());
      for (const auto& n : *listed) {
        auto row = rows.find(n->ID);
        misbound += row == rows.end() || Text(*n) != Text(Filled(row->second, columns));
      }
    }
    done = true;
    ddl.join();
    EXPECT_EQ(misbound, 0);
    EXPECT_GT(listed_ok, 0);
    EXPECT_FALSE(conn().broken()) << conn().broken().Message();
  }
}

// Through a transaction-mode pooler, outside a transaction, each statement
// may reach another server session: here two on the test's schema and one
// on a second schema whose dbx_nodes holds other names. Each call's records
// are one schema's rows, filled from the table its statement read: never a
// field of the other table, never one left empty.
TEST_F(BindTest, TheRowsNameTheirTableOnTheirOwnServerSessionThroughThePooler) {
  RequirePooler();
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string own = "\"" + schema() + "\"";
  const std::string second = "\"" + schema() + "_b\"";
  Error made = conn().ExecScript(
      Context(), "CREATE SCHEMA " + second + "; CREATE TABLE " + second + ".dbx_nodes (LIKE dbx_nodes INCLUDING ALL); " +
                     "INSERT INTO " + second + ".dbx_nodes SELECT id, parent_id, 'b ' || name, deleted_at FROM dbx_nodes; " +
                     "CREATE TABLE " + second + ".dbx_notes (LIKE dbx_notes INCLUDING ALL); INSERT INTO " + second +
                     ".dbx_notes SELECT * FROM dbx_notes;");
  ASSERT_FALSE(made) << made.Message();
  // However the test ends, the pool's three sessions get their search_path
  // back and the second schema goes (once the other clients below have
  // stopped).
  testing::AtExit restore{[&] {
    SetPoolSearchPaths({"", "", ""});
    EXPECT_FALSE(conn().ExecScript(Context(), "DROP SCHEMA " + second + " CASCADE"));
  }};
  SetPoolSearchPaths({own, own, second});
  if (HasFatalFailure()) return;
  auto pooled = Pooled();
  ASSERT_TRUE(pooled);
  std::map<std::string, DbxNode> a = NodeRows(), b = NodeRows();
  for (auto& [id, n] : b) n.Name = "b " + n.Name;
  const std::vector<QueryMod> mods = {qm::InnerJoin("dbx_notes ON dbx_notes.node_id = dbx_nodes.id"),
                                      qm::Select("dbx_nodes.*", "dbx_notes.*"), qm::OrderBy("dbx_nodes.id"),
                                      qm::WithDeleted()};
  // Two other clients of the pool keep its sessions in turn, so that the
  // calls' statements reach one session or another.
  std::vector<std::unique_ptr<Conn>> clients;
  for (int i = 0; i < 2; ++i) clients.push_back(Pooled());
  testing::PoolChurn others(std::move(clients), "SELECT pg_sleep(0.0005)");
  int of_a = 0, of_b = 0;
  for (int i = 0; i < 300; ++i) {
    auto listed = dbxtest::DbxNodes(mods).All(Context(), *pooled);
    ASSERT_TRUE(listed.has_value()) << listed.error().Message();
    ASSERT_EQ(listed->size(), 3u);
    const bool in_b = (*listed)[0]->Name.starts_with("b ");
    (in_b ? of_b : of_a)++;
    for (const auto& n : *listed) {
      const auto& rows = in_b ? b : a;
      ASSERT_TRUE(rows.contains(n->ID)) << Text(*n);
      EXPECT_EQ(Text(*n), Text(rows.at(n->ID)));
    }
  }
  // How the pooler spread the calls, for the log.
  std::cout << "calls on the test's schema: " << of_a << ", on the second: " << of_b << "\n";
}

// A select entry that sets the search_path as the rows are read (here to
// one where no dbx_nodes is, in the transaction's remainder) changes
// nothing of the binding: the table was named when the statement was read.
TEST_F(BindTest, AnEntryThatSetsTheSearchPathLeavesTheBindingAsTheStatementWasRead) {
  auto tx = conn().Begin(Context());
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  auto listed = dbxtest::DbxNodes({qm::InnerJoin("dbx_notes ON dbx_notes.node_id = dbx_nodes.id"),
                                   qm::Select("dbx_nodes.*", "set_config('search_path', 'pg_catalog', true) AS sp"),
                                   qm::OrderBy("dbx_nodes.id"), qm::WithDeleted()})
                    .All(Context(), **tx);
  ASSERT_TRUE(listed.has_value()) << listed.error().Message();
  const std::map<std::string, DbxNode> rows = NodeRows();
  ASSERT_EQ(listed->size(), rows.size());
  for (const auto& n : *listed) {
    ASSERT_TRUE(rows.contains(n->ID)) << Text(*n);
    EXPECT_EQ(Text(*n), Text(rows.at(n->ID)));
  }
  EXPECT_FALSE((*tx)->Rollback(Context()));
}

// A self-join's two rows would fill one field whether or not rows come:
// One of no row is refused as All is, not "no rows".
TEST_F(BindTest, ASelfJoinOfNoRowIsRefused) {
  const std::vector<QueryMod> mods = {qm::InnerJoin("dbx_nodes AS p ON p.id = dbx_nodes.parent_id"),
                                      qm::Select("dbx_nodes.*", "p.*"), qm::Where("false")};
  const std::string cause = "failed to bind pointers to obj: column id: columns 1 and 5 of the rows would both fill its field";
  auto one = dbxtest::DbxNodes(mods).One(Context(), conn());
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error().Message(), "models: failed to execute a one query for dbx_nodes: " + cause);
  auto listed = dbxtest::DbxNodes(mods).All(Context(), conn());
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().Message(), "models: failed to assign all query results to DbxNode slice: " + cause);
}

// A joined select entry qualified by the schema goes out aliased as
// "<schema>.<table>.<column>", which fills the field of the column.
TEST_F(BindTest, AJoinedEntryQualifiedByTheSchemaFillsItsField) {
  const std::string own = "\"" + schema() + "\".dbx_nodes";
  auto listed = dbxtest::DbxNodes({qm::InnerJoin("dbx_notes ON dbx_notes.node_id = dbx_nodes.id"),
                                   qm::Select(own + ".id", own + ".name", "dbx_notes.id"),
                                   qm::OrderBy("dbx_nodes.id"), qm::WithDeleted()})
                    .All(Context(), conn());
  ASSERT_TRUE(listed.has_value()) << listed.error().Message();
  ASSERT_EQ(listed->size(), 3u);
  const std::map<std::string, DbxNode> rows = NodeRows();
  for (const auto& n : *listed) {
    ASSERT_TRUE(rows.contains(n->ID)) << Text(*n);
    EXPECT_EQ(Text(*n), Text(Filled(rows.at(n->ID), {"id", "name"})));
  }
}

// A query given as SQL may read any table: its rows fill the fields as a
// table query's do.
TEST_F(BindTest, AQueryGivenAsSqlFillsFieldsFromItsOwnTable) {
  const std::map<std::string, DbxNode> rows = NodeRows();
  struct SqlCase {
    const char* sql;
    std::vector<std::string> want;  // the records, as Text gives them, in order
    const char* refused = nullptr;  // the cause of All's refusal
  };
  const SqlCase cases[] = {
      {"SELECT * FROM dbx_nodes ORDER BY id", {Text(rows.at("n1")), Text(rows.at("n2")), Text(rows.at("n3"))}},
      {"SELECT n.*, o.* FROM dbx_nodes n JOIN dbx_notes o ON o.node_id = n.id WHERE n.id <> 'n3' ORDER BY n.id",
       {Text(rows.at("n1")), Text(rows.at("n2"))}},
      {"SELECT o.*, t.* FROM dbx_nodes n JOIN dbx_notes o ON o.node_id = n.id JOIN dbx_node_tags l ON "
       "l.node_id = n.id JOIN dbx_tags t ON t.id = l.tag_id WHERE n.id = 'n1'",
       {Text(DbxNode())}},
      {"SELECT 'n9' AS id, upper('x') AS name", {"id=n9 parent_id=NULL name=X deleted_at=NULL"}},
      {"SELECT c.*, p.* FROM dbx_nodes c JOIN dbx_nodes p ON p.id = c.parent_id",
       {},
       "failed to bind pointers to obj: column id: columns 1 and 5 of the rows would both fill its field"},
  };
  for (const SqlCase& c : cases) {
    SCOPED_TRACE(c.sql);
    auto listed = dbxtest::DbxNodes({qm::SQL(c.sql)}).All(Context(), conn());
    if (c.refused) {
      ASSERT_FALSE(listed.has_value());
      EXPECT_EQ(listed.error().Message(),
                std::string("models: failed to assign all query results to DbxNode slice: ") + c.refused);
      continue;
    }
    ASSERT_TRUE(listed.has_value()) << listed.error().Message();
    std::vector<std::string> got;
    for (const auto& n : *listed) got.push_back(Text(*n));
    EXPECT_EQ(got, c.want);
  }
}

// Where the session names no table by the query's table name, the rows'
// columns of a table cannot be told apart: the call is refused.
TEST_F(BindTest, RowsOfATableTheSessionCannotNameAreRefused) {
  auto tx = conn().Begin(Context());
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  auto set = (*tx)->Exec(Context(), "SET LOCAL search_path TO pg_catalog", {});
  ASSERT_TRUE(set.has_value()) << set.error().Message();
  const std::string sql = "SELECT * FROM \"" + schema() + "\".dbx_nodes";
  auto listed = dbxtest::DbxNodes({qm::SQL(sql)}).All(Context(), **tx);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().Message(),
            "models: failed to assign all query results to DbxNode slice: failed to bind pointers to obj: looking up "
            "table dbx_nodes: the session knows no such table");
  // An expression's column needs no table.
  auto named = dbxtest::DbxNodes({qm::SQL("SELECT 'n9' AS id")}).One(Context(), **tx);
  ASSERT_TRUE(named.has_value()) << named.error().Message();
  EXPECT_EQ((*named)->ID, "n9");
  EXPECT_FALSE((*tx)->Commit(Context()));
}

// The runtime's own statements read one table, or select its columns
// alone: their rows fill every field with nothing asked of the server, in
// relationship queries (joins of the link table too), loads and reloads. A
// caller's select beside a join asks nothing either: the statement that
// reads the rows carries the mark of the table.
TEST_F(BindTest, TheRuntimesOwnStatementsFillEveryFieldAndAskNothingMore) {
  auto n2 = dbxtest::FindDbxNode(Context(), conn(), "n2");
  ASSERT_TRUE(n2.has_value()) << n2.error().Message();
  ClearTrace();
  auto tags = (*n2)->Tags({qm::WithDeleted(), qm::OrderBy("dbx_tags.id")}).All(Traced(), conn());
  ASSERT_TRUE(tags.has_value()) << tags.error().Message();
  ASSERT_EQ(tags->size(), 2u);
  EXPECT_EQ((*tags)[0]->ID, "t1");
  EXPECT_EQ((*tags)[0]->Label, "tag t1");
  EXPECT_TRUE((*tags)[0]->DeletedAt.Valid);
  EXPECT_EQ((*tags)[1]->Label, "tag t2");
  auto parent = (*n2)->Parent().One(Traced(), conn());
  ASSERT_TRUE(parent.has_value()) << parent.error().Message();
  EXPECT_EQ(Text(**parent), Text(NodeRows().at("n1")));
  auto loaded = dbxtest::DbxNodes({qm::WithDeleted(), qm::OrderBy("id"), qm::Load("Note"), qm::Load("Parent"),
                                   qm::Load("ParentChildren", {qm::WithDeleted()}), qm::Load("Tags")})
                    .All(Traced(), conn());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Message();
  ASSERT_EQ(loaded->size(), 3u);
  const DbxNode& b = *(*loaded)[1];
  EXPECT_EQ(Text(b), Text(NodeRows().at("n2")));
  ASSERT_TRUE(b.GetNote());
  EXPECT_EQ(b.GetNote()->Body, "note o2");
  ASSERT_TRUE(b.GetParent());
  EXPECT_EQ(b.GetParent()->Name, "node n1");
  ASSERT_EQ(b.GetParentChildren().size(), 1u);
  EXPECT_EQ(Text(*b.GetParentChildren()[0]), Text(NodeRows().at("n3")));
  EXPECT_EQ(b.GetTags().size(), 1u);  // t1 is marked deleted
  DbxNode reloaded;
  reloaded.ID = "n2";
  ASSERT_FALSE(reloaded.Reload(Traced(), conn()));
  EXPECT_EQ(Text(reloaded), Text(NodeRows().at("n2")));
  for (const std::string& sql : TracedSqls()) EXPECT_EQ(sql.find("to_regclass"), std::string::npos) << sql;

  // A load whose modifiers join another table and select beside it.
  ClearTrace();
  auto joined = dbxtest::DbxNodes({qm::Where("dbx_nodes.id = ?", "n1"),
                                   qm::Load("ParentChildren",
                                            {qm::InnerJoin("dbx_notes on dbx_notes.node_id = dbx_nodes.id"),
                                             qm::Select("dbx_nodes.*", "dbx_notes.*")})})
                    .All(Traced(), conn());
  ASSERT_TRUE(joined.has_value()) << joined.error().Message();
  ASSERT_EQ(joined->size(), 1u);
  ASSERT_EQ((*joined)[0]->GetParentChildren().size(), 1u);
  EXPECT_EQ(Text(*(*joined)[0]->GetParentChildren()[0]), Text(NodeRows().at("n2")));
  // And one whose columns of a table fill no field asks nothing.
  auto bodies = dbxtest::DbxNodes({qm::InnerJoin("dbx_notes on dbx_notes.node_id = dbx_nodes.id"),
                                   qm::Select("dbx_notes.body", "dbx_nodes.id || '' AS id"), qm::OrderBy("id")})
                    .All(Traced(), conn());
  ASSERT_TRUE(bodies.has_value()) << bodies.error().Message();
  ASSERT_EQ(bodies->size(), 2u);
  EXPECT_EQ((*bodies)[1]->ID, "n2");
  const std::vector<std::string> sent = TracedSqls();
  ASSERT_EQ(sent.size(), 3u);  // the nodes, their children, the bodies
  for (const std::string& sql : sent) EXPECT_EQ(sql.find("to_regclass"), std::string::npos) << sql;
  constexpr char kMarked[] =
      R"(WITH "dbx own" AS (SELECT "o"."id" FROM (VALUES (1)) AS "v" LEFT JOIN "dbx_nodes" AS "o" ON false) )"
      R"(SELECT "q".*, "dbx own"."id" FROM ()";
  EXPECT_THAT(sent[1], ::testing::StartsWith(kMarked));
  EXPECT_THAT(sent[2], ::testing::StartsWith(kMarked));
  EXPECT_THAT(sent[2], ::testing::EndsWith(R"() AS "q", "dbx own";)"));
}

}  // namespace
}  // namespace corvane::lib::dbx
