// What a Conn is after an exception out of one of its calls. Each
// allocation that a call makes on the caller's thread fails in turn
// (std::bad_alloc), as a caller who catches it and goes on would meet it;
// then the same Conn is either usable (a different query returns its own
// row, an insert and a transaction succeed) or broken, every later call
// failing with its reason, and the server holds the rows the caller was
// told of, once the Conn is closed: none that a rollback, a failed or
// unsent commit or a statement that threw in the transaction has undone,
// and every one a success reported. An exception out of a call that had
// sent nothing, outside a transaction, leaves the Conn as it was, on its
// session; any other leaves it broken.
//
// This binary replaces the global operator new
// (testing/failing_allocation.h).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include "lib/dbx/conn.h"
#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/failing_allocation.h"
#include "lib/dbx/testing/fault_proxy.h"
#include "lib/dbx/testing/pgtest.h"

namespace corvane::lib::dbx {
namespace {

using testing::FailingAllocation;
using testing::Returns;
using ::testing::Contains;
using ::testing::StartsWith;

// The dbxtest layer's rows, by name.
constexpr char kItems[] = "select coalesce(string_agg(name, ',' order by name), '') from dbx_items";

constexpr char kAbandoned[] =
    "database connection closed: a call ended by an exception, which left the session's state unknown";

// What a call did.
struct Outcome {
  bool ran = false;       // the call was made
  bool threw = false;     // std::bad_alloc came out of it
  Error error = {};       // else what it returned
  std::string rows = {};  // a query's rows, their first column joined by ","

  bool ok() const { return ran && !threw && !error; }
  // Whether the call's effect may or may not have happened: an error that
  // says so, or an exception out of a Conn it broke.
  bool unknown(bool broken) const {
    return (threw && broken) || errors::Is(error, ErrOutcomeUnknown()) || errors::Is(error, ErrCommitUnknown());
  }
};

std::string Joined(const Rows& rows) {
  std::string out;
  for (int i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    out += rows.Get(i, 0).text;
  }
  return out;
}

Outcome Of(const Result<Rows>& r) {
  Outcome o{.ran = true};
  if (r) {
    o.rows = Joined(*r);
  } else {
    o.error = r.error();
  }
  return o;
}
Outcome Of(const Result<ExecResult>& r) { return {.ran = true, .error = r ? Error() : r.error()}; }
Outcome Of(const Result<std::int64_t>& r) { return {.ran = true, .error = r ? Error() : r.error()}; }
Outcome Of(const Error& e) { return {.ran = true, .error = e}; }

// The statements of the cases on the test's table k, made before any
// allocation fails. Behind a pooler they name its schema: the pooler's
// sessions have no search_path of the test's.
struct Texts {
  explicit Texts(const std::string& k)
      : insert1(fmt::format("insert into {} values (1)", k)),
        insert2(fmt::format("insert into {} values (2)", k)),
        insert_arg(fmt::format("insert into {} values ($1)", k)),
        insert_two(fmt::format("insert into {0} values (1); insert into {0} values (2)", k)),
        insert_slept(fmt::format("insert into {} select 1 from pg_sleep(3600)", k)),
        insert_text(fmt::format("insert into {} (id, v) values ($1, $2)", k)),
        select_arg(fmt::format("select id from {} where id = $1", k)),
        insert100(fmt::format("insert into {} values (100)", k)),
        insert101(fmt::format("insert into {} values (101)", k)) {}
  std::string insert1, insert2, insert_arg, insert_two, insert_slept, insert_text, select_arg, insert100,
      insert101;
};

// What a case's set-up leaves for its call.
struct State {
  const Texts& sql;
  std::unique_ptr<Tx> tx = nullptr;
  // One committed before `tx` began.
  std::unique_ptr<Tx> finished = nullptr;
  // A layer's record to write, made before any allocation fails.
  std::shared_ptr<dbxtest::DbxItem> item = nullptr;
  // A layer's list, and the columns its UpdateAll sets, made alike.
  dbxtest::DbxItemSlice items = {};
  M cols = {};
  // A layer's query, built before any allocation fails.
  dbxtest::dbxItemQuery query = {};
  // A layer's note, made alike.
  std::shared_ptr<dbxtest::DbxNote> note = nullptr;
  // A node to link the note to, or one linked to tags as a load leaves it.
  std::shared_ptr<dbxtest::DbxNode> node = nullptr;
  // The tags to take out of the node's.
  dbxtest::DbxTagSlice tags = {};
};

// The rows the server may hold after a case (the ids below 50, joined by
// ","): one set, or two when the outcome is unknown.
using Allowed = std::set<std::string>;

// What `o` added, of `rows` that it adds when it takes effect.
Allowed Adds(const std::string& rows, const Outcome& o, bool broken) {
  if (o.ok()) return {rows};
  if (o.unknown(broken)) return {"", rows};
  return {""};
}

using AllowedFn = std::function<Allowed(const Outcome& call, const Outcome& then, bool broken)>;

// A call that adds `rows` when it takes effect (autocommit).
AllowedFn AddedByTheCall(std::string rows) {
  return [rows](const Outcome& call, const Outcome&, bool broken) { return Adds(rows, call, broken); };
}

// A transaction the call opened, or wrote `rows` in, that `then` commits.
AllowedFn AddedByThen(std::string rows) {
  return [rows](const Outcome& call, const Outcome& then, bool broken) -> Allowed {
    if (!call.ok()) return {""};
    return Adds(rows, then, broken);
  };
}

struct Case {
  const char* name;
  // Runs first, before any allocation fails; a failure ends the test.
  std::function<Error(Conn&, State&, Conn& fixture)> setup = nullptr;
  // The call whose allocations fail.
  std::function<Outcome(Conn&, State&)> call;
  // A query's rows on success; empty for a call that reads none.
  const char* reads = "";
  // What follows on the same Conn, unless it is broken, once allocations no
  // longer fail: in a transaction, its Commit.
  std::function<Outcome(Conn&, State&)> then = nullptr;
  // The rows the server may hold, given what the call and `then` did.
  AllowedFn allowed;
  // A call whose session must be closed whatever the allocations do.
  bool breaks = false;
  // What the call returns when no allocation fails; empty: a success.
  const char* returns = "";
  // The server's rows a case reads, joined by ","; empty: those of k below 50.
  const char* rows = "";
  // A case run in a process of its own, where nothing made once in a
  // process (a sentinel error, say) was made by another case before.
  bool own_process = false;
  // A case run on the test server alone: of a statement the Conn prepares,
  // which it does on a session of its own only, or of a layer's call, whose
  // statements name no schema (the pooler's sessions have no search_path of
  // the test's).
  bool direct = false;
};

Context Within(std::chrono::milliseconds d) { return Context().WithTimeout(d); }
Context Far() { return Within(std::chrono::minutes(2)); }

Value Int(int i) { return Value::Text(std::to_string(i)); }

// A transaction, empty or with row 1 in it.
Error OpenTx(Conn& c, State& s, Conn&) {
  auto tx = c.Begin(Far());
  if (!tx) return tx.error();
  s.tx = std::move(*tx);
  return {};
}
Error OpenWithRow(Conn& c, State& s, Conn& fixture) {
  if (Error e = OpenTx(c, s, fixture)) return e;
  auto r = s.tx->Exec(Far(), s.sql.insert1, {});
  return r ? Error() : r.error();
}
// One committed, and then another with row 1 in it.
Error CommitOneAndOpenWithRow(Conn& c, State& s, Conn& fixture) {
  if (Error e = OpenTx(c, s, fixture)) return e;
  if (Error e = s.tx->Commit(Far())) return e;
  s.finished = std::move(s.tx);
  return OpenWithRow(c, s, fixture);
}
// A transaction with the layer's row "zero" in it.
Error OpenWithItem(Conn& c, State& s, Conn& fixture) {
  if (Error e = OpenTx(c, s, fixture)) return e;
  auto r = s.tx->Exec(Far(), "insert into dbx_items (id, name) values ('i0', 'zero')", {});
  return r ? Error() : r.error();
}

// And a list of that row's record.
Error OpenWithItemListed(Conn& c, State& s, Conn& fixture) {
  if (Error e = OpenWithItem(c, s, fixture)) return e;
  auto rec = std::make_shared<dbxtest::DbxItem>();
  rec->ID = "i0";
  s.items = {rec};
  s.cols = {{"name", "uno"}};
  return {};
}

// And the layer's note "n0", which a to-one Set links to a new node.
Error OpenWithItemAndNote(Conn& c, State& s, Conn& fixture) {
  if (Error e = OpenWithItem(c, s, fixture)) return e;
  auto r = s.tx->Exec(Far(), "insert into dbx_notes (id) values ('n0')", {});
  if (!r) return r.error();
  s.note = std::make_shared<dbxtest::DbxNote>();
  s.note->ID = "n0";
  s.node = std::make_shared<dbxtest::DbxNode>();
  s.node->ID = "x";
  return {};
}

Outcome CommitTx(Conn&, State& s) {
  if (!s.tx) return {};
  return Of(s.tx->Commit(Far()));
}

// What a transaction holding `held` leaves when `then` committed it after
// the call, which makes it hold `with_the_call` on success.
AllowedFn CommittedAfter(std::string held, std::string with_the_call) {
  return [held, with_the_call](const Outcome& call, const Outcome& then, bool broken) -> Allowed {
    if (call.threw) return {""};  // never committed, by then or any later call
    const std::string rows = call.ok() ? with_the_call : held;
    if (then.ok()) return {rows};
    if (then.unknown(broken)) return {"", rows};
    return {""};
  };
}

Allowed Never(const Outcome&, const Outcome&, bool) { return {""}; }

// A layer's row "big", whose note is past the size sent in libpq's blocking
// mode.
std::shared_ptr<dbxtest::DbxItem> BigItem() {
  auto item = std::make_shared<dbxtest::DbxItem>();
  item->Name = "big";
  item->Note = std::string(std::size_t{1} << 20, 'x');
  return item;
}
// A row "big" to write, by a statement the Conn has prepared already: the
// large message is the only one the call sends.
Error MakeBigItem(Conn& c, State& s, Conn&) {
  if (Error e = BigItem()->Insert(Far(), c, Columns::Infer())) return e;
  auto r = c.Exec(Far(), "delete from dbx_items", {});
  if (!r) return r.error();
  s.item = BigItem();
  return {};
}
// And a transaction with the row "zero" in it.
Error MakeBigItemAndOpenWithItem(Conn& c, State& s, Conn& fixture) {
  if (Error e = MakeBigItem(c, s, fixture)) return e;
  return OpenWithItem(c, s, fixture);
}

const Case kCases[] = {
    {.name = "Exec",
     .call = [](Conn& c, State& s) { return Of(c.Exec(Far(), s.sql.insert1, {})); },
     .allowed = AddedByTheCall("1")},
    {.name = "ExecOfAPreparedText",
     .setup = [](Conn& c, State& s, Conn&) -> Error {
       const Value arg[] = {Int(51)};
       auto r = c.Exec(Far(), s.sql.insert_arg, arg);
       return r ? Error() : r.error();
     },
     .call = [](Conn& c, State& s) {
       const Value arg[] = {Int(1)};
       return Of(c.Exec(Far(), s.sql.insert_arg, arg));
     },
     .allowed = AddedByTheCall("1")},
    {.name = "Query",
     .call = [](Conn& c, State& s) {
       const Value arg[] = {Int(50)};
       return Of(c.Query(Far(), s.sql.select_arg, arg));
     },
     .reads = "50",
     .allowed = Never},
    {.name = "ExecScript",
     .call = [](Conn& c, State& s) { return Of(c.ExecScript(Far(), s.sql.insert_two)); },
     .allowed = AddedByTheCall("1,2")},
    {.name = "Begin",
     .call = [](Conn& c, State& s) {
       auto tx = c.Begin(Far());
       if (!tx) return Of(tx.error());
       s.tx = std::move(*tx);
       return Outcome{.ran = true};
     },
     .then = [](Conn&, State& s) {
       if (!s.tx) return Outcome{};
       if (auto r = s.tx->Exec(Far(), s.sql.insert1, {}); !r) return Of(r);
       return Of(s.tx->Commit(Far()));
     },
     .allowed = AddedByThen("1")},
    {.name = "ExecInATransaction",
     .setup = OpenWithRow,
     .call = [](Conn&, State& s) { return Of(s.tx->Exec(Far(), s.sql.insert2, {})); },
     .then = CommitTx,
     .allowed = CommittedAfter("1", "1,2")},
    {.name = "QueryInATransaction",
     .setup = OpenWithRow,
     .call = [](Conn&, State& s) {
       const Value arg[] = {Int(50)};
       return Of(s.tx->Query(Far(), s.sql.select_arg, arg));
     },
     .reads = "50",
     .then = CommitTx,
     .allowed = CommittedAfter("1", "1")},
    {.name = "ExecOnAFinishedTransactionWhileAnotherIsOpen",
     .setup = CommitOneAndOpenWithRow,
     .call = [](Conn&, State& s) { return Of(s.finished->Exec(Far(), s.sql.insert2, {})); },
     .then = CommitTx,
     .allowed = CommittedAfter("1", "1"),
     .returns = "transaction has already been committed or rolled back"},
    // The first "no rows" answer of the process.
    {.name = "QueryRowOfNoRowsInATransaction",
     .setup = OpenWithRow,
     .call = [](Conn&, State& s) {
       const Value arg[] = {Int(49)};
       return Of(s.tx->QueryRow(Far(), s.sql.select_arg, arg));
     },
     .then = CommitTx,
     .allowed = CommittedAfter("1", "1"),
     .returns = "no rows in result set",
     .own_process = true},
    {.name = "Commit",
     .setup = OpenWithRow,
     .call = CommitTx,
     .allowed = AddedByTheCall("1")},
    {.name = "Rollback",
     .setup = OpenWithRow,
     .call = [](Conn&, State& s) { return Of(s.tx->Rollback(Far())); },
     .then = CommitTx,
     .allowed = Never},
    {.name = "CommitOnAnEndedContext",
     .setup = OpenWithRow,
     .call = [](Conn&, State& s) { return Of(s.tx->Commit(Within(std::chrono::milliseconds(0)))); },
     .then = CommitTx,
     .allowed = Never,
     .breaks = true,
     .returns = "context deadline exceeded"},
    {.name = "RollbackOnAnEndedContext",
     .setup = OpenWithRow,
     .call = [](Conn&, State& s) { return Of(s.tx->Rollback(Within(std::chrono::milliseconds(0)))); },
     .then = CommitTx,
     .allowed = Never,
     .breaks = true,
     .returns = "context deadline exceeded"},
    {.name = "ADroppedTransaction",
     .setup = OpenWithRow,
     .call = [](Conn&, State& s) {
       s.tx.reset();
       return Outcome{.ran = true};
     },
     .allowed = Never},
    {.name = "AStatementCutByItsContext",
     .call = [](Conn& c, State& s) {
       return Of(c.Exec(Within(std::chrono::milliseconds(50)), s.sql.insert_slept, {}));
     },
     .allowed = AddedByTheCall("1"),
     .returns = "context deadline exceeded"},
    {.name = "AStatementAfterItsSettingsWereReset",
     .setup = [](Conn& c, State&, Conn&) { return c.ExecScript(Far(), "RESET ALL"); },
     .call = [](Conn& c, State& s) { return Of(c.Exec(Far(), s.sql.insert1, {})); },
     .allowed = AddedByTheCall("1")},
    {.name = "AStatementDeallocatedBehindItsBack",
     .setup = [](Conn& c, State&, Conn&) -> Error {
       const Value arg[] = {Int(51)};
       if (auto r = c.Exec(Far(), "insert into k values ($1)", arg); !r) return r.error();
       auto name = c.QueryRow(Far(), "select name from pg_prepared_statements where statement = 'insert into k values ($1)'", {});
       if (!name) return name.error();
       // A DEALLOCATE of one name, which the Conn does not see.
       return c.ExecScript(Far(), "DEALLOCATE " + std::string(name->Get(0, 0).text));
     },
     .call = [](Conn& c, State&) {
       const Value arg[] = {Int(1)};
       return Of(c.Exec(Far(), "insert into k values ($1)", arg));
     },
     .allowed = AddedByTheCall("1"),
     .direct = true},
    {.name = "ALargeStatement",
     .call = [](Conn& c, State& s) {
       // Past the size sent in libpq's blocking mode, under a watch.
       const Value args[] = {Int(1), Value::Text(std::string(std::size_t{1} << 20, 'x'))};
       return Of(c.Exec(Far(), s.sql.insert_text, args));
     },
     .allowed = AddedByTheCall("1")},
    {.name = "AQueryWhosePlanWentStale",
     .setup = [](Conn& c, State&, Conn& fixture) -> Error {
       if (Error e = fixture.ExecScript(Far(), "drop table if exists s; create table s (id int); insert into s values (50)")) {
         return e;
       }
       if (auto r = c.Query(Far(), "select * from s", {}); !r) return r.error();
       return fixture.ExecScript(Far(), "alter table s add column w int");
     },
     .call = [](Conn& c, State&) { return Of(c.Query(Far(), "select * from s", {})); },
     .reads = "50",
     .allowed = Never,
     .direct = true},
    // A layer's write reads the row its statement returns into the record,
    // after the statement ran.
    {.name = "ALayersInsert",
     .call = [](Conn& c, State&) {
       dbxtest::DbxItem item;
       item.Name = "one";
       return Of(item.Insert(Far(), c, Columns::Infer()));
     },
     .allowed = AddedByTheCall("one"),
     .rows = kItems,
     .direct = true},
    {.name = "ALayersInsertInATransaction",
     .setup = OpenTx,
     .call = [](Conn&, State& s) {
       dbxtest::DbxItem item;
       item.Name = "one";
       return Of(item.Insert(Far(), *s.tx, Columns::Infer()));
     },
     .then = CommitTx,
     .allowed = AddedByThen("one"),
     .rows = kItems,
     .direct = true},
    {.name = "ALayersUpsert",
     .call = [](Conn& c, State&) {
       dbxtest::DbxItem item;
       item.Name = "one";
       return Of(item.Upsert(Far(), c, true, {}, Columns::Infer(), Columns::Infer()));
     },
     .allowed = AddedByTheCall("one"),
     .rows = kItems,
     .direct = true},
    {.name = "ALayersFind",
     .setup = [](Conn&, State&, Conn& fixture) {
       return fixture.ExecScript(Far(), "insert into dbx_items (id, name) values ('i1', 'found')");
     },
     .call = [](Conn& c, State&) {
       auto found = dbxtest::FindDbxItem(Far(), c, "i1");
       if (!found) return Of(found.error());
       return Outcome{.ran = true, .rows = (*found)->Name};
     },
     .reads = "found",
     .allowed = [](const Outcome&, const Outcome&, bool) -> Allowed { return {"found"}; },
     .rows = kItems,
     .direct = true},
    // A layer's eager load of a list (its keys, its rows read into records
    // and linked to the list's).
    {.name = "ALayersLoadOfAList",
     .setup = [](Conn&, State&, Conn& fixture) {
       return fixture.ExecScript(Far(), "delete from dbx_node_tags; delete from dbx_tags; delete from dbx_nodes;"
                                        "insert into dbx_nodes (id) values ('a'), ('b');"
                                        "insert into dbx_tags (id) values ('t1'), ('t2');"
                                        "insert into dbx_node_tags values ('a', 't1'), ('b', 't2'), ('a', 't2')");
     },
     .call = [](Conn& c, State&) {
       dbxtest::DbxNodeSlice list;
       for (const char* id : {"a", "b", "a"}) {
         list.push_back(std::make_shared<dbxtest::DbxNode>());
         list.back()->ID = id;
       }
       if (Error e = list[0]->L.LoadTags(Far(), c, false, list, {qm::OrderBy(R"("dbx_tags"."id")")})) return Of(e);
       // What was linked, read without allocating (a short text): only the
       // call's own allocations fail.
       std::string got;
       for (const auto& n : list) {
         got += n->ID;
         got += ':';
         for (const Link& l : n->R->Tags.links()) got += static_cast<const dbxtest::DbxTag*>(l.lock().get())->ID;
       }
       return Outcome{.ran = true, .rows = got};
     },
     .reads = "a:t1t2b:t2a:",
     .allowed = [](const Outcome&, const Outcome&, bool) -> Allowed { return {"a,b"}; },
     .rows = "select string_agg(id, ',' order by id) from dbx_nodes",
     .direct = true},
    // A layer's many-to-many Remove of some of a node's tags (one of them
    // twice, one not linked): its statement, and the lists taken apart.
    {.name = "ALayersRemoveFromAList",
     .setup = [](Conn&, State& s, Conn& fixture) {
       if (Error e = fixture.ExecScript(Far(), "delete from dbx_node_tags; delete from dbx_tags; delete from dbx_nodes;"
                                               "insert into dbx_nodes (id) values ('a');"
                                               "insert into dbx_tags (id) values ('t1'), ('t2'), ('t3'), ('t4');"
                                               "insert into dbx_node_tags values ('a', 't1'), ('a', 't2'), ('a', 't3')")) {
         return e;
       }
       s.node = std::make_shared<dbxtest::DbxNode>();
       s.node->ID = "a";
       s.node->R = dbxtest::dbxNodeR::NewStruct();
       for (const char* id : {"t1", "t2", "t3", "t4"}) {
         auto t = std::make_shared<dbxtest::DbxTag>();
         t->ID = id;
         t->R = dbxtest::dbxTagR::NewStruct();
         t->R->Nodes.links().push_back(Link::Weak(s.node));
         s.node->R->Tags.links().push_back(Link::Owning(t));
         s.tags.push_back(std::move(t));
       }
       s.tags = {s.tags[2], s.tags[0], s.tags[2], s.tags[3]};
       return Error();
     },
     .call = [](Conn& c, State& s) {
       if (Error e = s.node->RemoveTags(Far(), c, s.tags)) return Of(e);
       // What is left, read without allocating.
       std::string left;
       for (const Link& l : s.node->R->Tags.links()) left += static_cast<const dbxtest::DbxTag*>(l.lock().get())->ID;
       return Outcome{.ran = true, .rows = left};
     },
     .reads = "t2",
     .allowed = [](const Outcome& call, const Outcome&, bool broken) -> Allowed {
       if (call.ok()) return {"t2"};
       if (call.unknown(broken)) return {"t1,t2,t3", "t2"};
       return {"t1,t2,t3"};
     },
     .rows = "select coalesce(string_agg(tag_id, ',' order by tag_id), '') from dbx_node_tags",
     .direct = true},
    // In a transaction that holds a row already, a layer's call throwing
    // before its first statement (making its text or arguments), or after
    // one ran (reading the rows into records), leaves nothing to commit.
    {.name = "ALayersInsertInATransactionHoldingARow",
     .setup = OpenWithItem,
     .call = [](Conn&, State& s) {
       dbxtest::DbxItem item;
       item.Name = "one";
       return Of(item.Insert(Far(), *s.tx, Columns::Infer()));
     },
     .then = CommitTx,
     .allowed = CommittedAfter("zero", "one,zero"),
     .rows = kItems,
     .direct = true},
    {.name = "ALayersFindInATransactionHoldingARow",
     .setup = OpenWithItem,
     .call = [](Conn&, State& s) {
       auto found = dbxtest::FindDbxItem(Far(), *s.tx, "i0");
       if (!found) return Of(found.error());
       return Outcome{.ran = true, .rows = (*found)->Name};
     },
     .reads = "zero",
     .then = CommitTx,
     .allowed = CommittedAfter("zero", "zero"),
     .rows = kItems,
     .direct = true},
    // Each wrapper of the layer as the first call of its process, whose
    // first allocations make the table's description: its guard is open
    // before them.
    {.name = "ALayersFirstInsertInATransactionHoldingARow",
     .setup = OpenWithItem,
     .call = [](Conn&, State& s) {
       dbxtest::DbxItem item;
       item.Name = "one";
       return Of(item.Insert(Far(), *s.tx, Columns::Infer()));
     },
     .then = CommitTx,
     .allowed = CommittedAfter("zero", "one,zero"),
     .rows = kItems,
     .own_process = true,
     .direct = true},
    {.name = "ALayersFirstUpdateInATransactionHoldingARow",
     .setup = OpenWithItem,
     .call = [](Conn&, State& s) {
       dbxtest::DbxItem item;
       item.ID = "i0";
       item.Name = "uno";
       return Of(item.Update(Far(), *s.tx, Columns::Infer()));
     },
     .then = CommitTx,
     .allowed = CommittedAfter("zero", "uno"),
     .rows = kItems,
     .own_process = true,
     .direct = true},
    {.name = "ALayersFirstUpsertInATransactionHoldingARow",
     .setup = OpenWithItem,
     .call = [](Conn&, State& s) {
       dbxtest::DbxItem item;
       item.Name = "one";
       return Of(item.Upsert(Far(), *s.tx, true, {}, Columns::Infer(), Columns::Infer()));
     },
     .then = CommitTx,
     .allowed = CommittedAfter("zero", "one,zero"),
     .rows = kItems,
     .own_process = true,
     .direct = true},
    {.name = "ALayersFirstDeleteInATransactionHoldingARow",
     .setup = OpenWithItem,
     .call = [](Conn&, State& s) {
       dbxtest::DbxItem item;
       item.ID = "i0";
       return Of(item.Delete(Far(), *s.tx));
     },
     .then = CommitTx,
     .allowed = CommittedAfter("zero", ""),
     .rows = kItems,
     .own_process = true,
     .direct = true},
    {.name = "ALayersFirstToOneSetInATransactionHoldingARow",
     .setup = OpenWithItemAndNote,
     .call = [](Conn&, State& s) { return Of(s.note->SetNode(Far(), *s.tx, true, s.node)); },
     .then = CommitTx,
     .allowed = CommittedAfter("zero", "zero"),
     .rows = kItems,
     .own_process = true,
     .direct = true},
    // A query's first run makes its table's description once the query is
    // built (the builder has no executor to guard); its run's guard is open
    // before anything of the run.
    {.name = "ALayersFirstQueryInATransactionHoldingARow",
     .setup = [](Conn& c, State& s, Conn& fixture) -> Error {
       if (Error e = OpenWithItem(c, s, fixture)) return e;
       s.query = dbxtest::DbxItems();
       return {};
     },
     .call = [](Conn&, State& s) {
       auto all = s.query.All(Far(), *s.tx);
       if (!all) return Of(all.error());
       return Outcome{.ran = true, .rows = all->size() == 1 ? (*all)[0]->Name : "?"};
     },
     .reads = "zero",
     .then = CommitTx,
     .allowed = CommittedAfter("zero", "zero"),
     .rows = kItems,
     .own_process = true,
     .direct = true},
    // A list's operations alike, the read among them.
    {.name = "ALayersUpdateAllInATransactionHoldingARow",
     .setup = OpenWithItemListed,
     .call = [](Conn&, State& s) { return Of(s.items.UpdateAll(Far(), *s.tx, s.cols)); },
     .then = CommitTx,
     .allowed = CommittedAfter("zero", "uno"),
     .rows = kItems,
     .direct = true},
    {.name = "ALayersDeleteAllInATransactionHoldingARow",
     .setup = OpenWithItemListed,
     .call = [](Conn&, State& s) { return Of(s.items.DeleteAll(Far(), *s.tx)); },
     .then = CommitTx,
     .allowed = CommittedAfter("zero", ""),
     .rows = kItems,
     .direct = true},
    {.name = "ALayersReloadAllInATransactionHoldingARow",
     .setup = OpenWithItemListed,
     .call = [](Conn&, State& s) {
       if (Error e = s.items.ReloadAll(Far(), *s.tx)) return Of(e);
       return Outcome{.ran = true, .rows = s.items.size() == 1 ? s.items[0]->Name : "?"};
     },
     .reads = "zero",
     .then = CommitTx,
     .allowed = CommittedAfter("zero", "zero"),
     .rows = kItems,
     .direct = true},
    // A large statement is a message sent like any other.
    {.name = "ALayersLargeInsert",
     .setup = MakeBigItem,
     .call = [](Conn& c, State& s) { return Of(s.item->Insert(Far(), c, Columns::Infer())); },
     .allowed = AddedByTheCall("big"),
     .rows = kItems,
     .direct = true},
    {.name = "ALayersLargeInsertInATransactionHoldingARow",
     .setup = MakeBigItemAndOpenWithItem,
     .call = [](Conn&, State& s) { return Of(s.item->Insert(Far(), *s.tx, Columns::Infer())); },
     .then = CommitTx,
     .allowed = CommittedAfter("zero", "big,zero"),
     .rows = kItems,
     .direct = true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A fixture whose cases may run in a process of their own.
class FaultsTest : public testing::PgTest {
 protected:
  // Waits until no session runs `sql` (a hang fails the test).
  void AwaitNoneRunning(const std::string& sql) {
    EXPECT_TRUE(Returns([&] {
      const Value arg[] = {Value::Text(sql)};
      while (true) {
        auto r = conn().QueryRow(Far(), "select count(*) from pg_stat_activity where state = 'active' and query = $1",
                                 arg);
        if (r && r->Get(0, 0).text == "0") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }));
  }

  // Runs `body` in a process of its own, a death test's child, whose
  // failures reach the test by its standard error and its status. The
  // child runs SetUp and then ends with no TearDown: it names the schema
  // its SetUp made in a file, and the schema is dropped here.
  void InAProcessOfItsOwn(const std::function<void()>& body);
};

constexpr char kChildSchemaFile[] = "CORVANE_CHILD_SCHEMA_FILE";

void FaultsTest::InAProcessOfItsOwn(const std::function<void()>& body) {
  // The child runs this too, and finds the parent's file.
  std::string file;
  if (const char* inherited = std::getenv(kChildSchemaFile)) {
    file = inherited;
  } else {
    char path[] = "/tmp/dbx-child-schema.XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0) << "no file for the child's schema";
    close(fd);
    file = path;
    setenv(kChildSchemaFile, path, 1);
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (std::FILE* f = std::fopen(file.c_str(), "w")) {
          std::fputs(schema().c_str(), f);
          std::fclose(f);
        }
        body();
        testing::ExitWithFailures();
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv(kChildSchemaFile);
  std::string child;
  if (std::FILE* f = std::fopen(file.c_str(), "r")) {
    char buf[256];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    child.assign(buf, n);
    std::fclose(f);
  }
  std::remove(file.c_str());
  ASSERT_FALSE(child.empty()) << "the child named no schema";
  ASSERT_NE(child, schema());
  Error e = conn().ExecScript(Far(), "DROP SCHEMA IF EXISTS \"" + child + "\" CASCADE");
  EXPECT_FALSE(e) << e.Message();
}

class CallFaultsTest : public FaultsTest, public ::testing::WithParamInterface<Case> {
 public:
  std::string_view Ddl() const override {
    static const std::string ddl =
        std::string(dbxtest::SchemaDDL()) + "CREATE TABLE k (id int PRIMARY KEY, v text); INSERT INTO k VALUES (50);";
    return ddl;
  }

 protected:
  // The Conn whose call fails, and how its statements name the table.
  virtual std::unique_ptr<Conn> Open() { return Connect(); }
  virtual std::string Table() const { return "k"; }

  void Run(const Case& tc);
  // Each allocation of the case's call fails in turn, on a Conn of its own.
  void FailEachAllocation(const Case& tc);

 private:
  // The server's rows that a case reads, on the fixture's own session.
  std::string ServerRows(const Case& tc) {
    const std::string sql = *tc.rows ? tc.rows : "select coalesce(string_agg(id::text, ',' order by id), '') from k where id < 50";
    auto r = conn().QueryRow(Far(), sql, {});
    return r ? std::string(r->Get(0, 0).text) : "error: " + r.error().Message();
  }
  bool Has(int id) {
    const Value arg[] = {Int(id)};
    auto r = conn().Query(Far(), "select id from k where id = $1", arg);
    return r && r->size() == 1;
  }
};

void CallFaultsTest::FailEachAllocation(const Case& tc) {
  const Texts sql(Table());
  std::set<std::string> reasons;  // why the Conns an exception broke were broken
  for (long n = 1;; ++n) {
    SCOPED_TRACE(fmt::format("allocation {}", n));
    ASSERT_FALSE(conn().ExecScript(Far(), "delete from k where id <> 50; delete from dbx_items; delete from dbx_notes; delete from dbx_nodes"));
    std::unique_ptr<Conn> c = Open();
    ASSERT_TRUE(c);
    State state{sql};
    if (tc.setup) {
      Error e = tc.setup(*c, state, conn());
      ASSERT_FALSE(e) << "setting up: " << e.Message();
    }
    // What the Conn was before the call.
    const bool in_tx = state.tx != nullptr;
    const std::uint64_t sends = c->sends();
    const int pid = PQbackendPID(c->raw());
    Outcome call;
    bool reached = false;
    {
      FailingAllocation fail(n);
      try {
        call = tc.call(*c, state);
      } catch (const std::bad_alloc&) {
        call = {.ran = true, .threw = true};
      }
      reached = fail.reached();
    }
    if (!reached) {
      // The call made fewer than n allocations: each has failed once.
      ASSERT_FALSE(call.threw);
      EXPECT_EQ(call.error.Message(), tc.returns);
      EXPECT_GT(n, 1);
      break;
    }
    if (call.ok()) {
      EXPECT_EQ(call.rows, tc.reads);
    }
    if (call.threw) {
      EXPECT_EQ(static_cast<bool>(c->broken()), in_tx || c->sends() != sends)
          << (in_tx ? "in a transaction" : "outside a transaction") << ", "
          << (c->sends() != sends ? "something sent" : "nothing sent");
    }
    const Outcome then = tc.then && !c->broken() ? tc.then(*c, state) : Outcome{};
    const bool broken = static_cast<bool>(c->broken());
    if (tc.breaks) {
      EXPECT_TRUE(broken);
    }
    if (broken) {
      // Broken for good, and says why.
      const std::string reason = c->broken().Message();
      EXPECT_THAT(reason, StartsWith("database connection closed: "));
      EXPECT_EQ(c->raw(), nullptr);
      auto again = c->Exec(Far(), sql.insert100, {});
      ASSERT_FALSE(again.has_value());
      EXPECT_EQ(again.error().Message(), reason);
      if (state.tx) {
        EXPECT_EQ(state.tx->Commit(Far()).Message(), reason);
      }
      if (call.threw) reasons.insert(reason);
    } else {
      // Usable: its settings are the Conn's own, and an insert and a
      // transaction reach the server.
      auto tz = c->Query(Far(), "select current_setting('TimeZone')", {});
      ASSERT_TRUE(tz.has_value()) << tz.error().Message();
      EXPECT_EQ(Joined(*tz), "UTC");
      EXPECT_EQ(PQbackendPID(c->raw()), pid) << "not the session the Conn had";
      auto in = c->Exec(Far(), sql.insert100, {});
      ASSERT_TRUE(in.has_value()) << in.error().Message();
      state.tx.reset();
      auto tx = c->Begin(Far());
      ASSERT_TRUE(tx.has_value()) << tx.error().Message();
      auto in_tx = (*tx)->Exec(Far(), sql.insert101, {});
      ASSERT_TRUE(in_tx.has_value()) << in_tx.error().Message();
      Error committed = (*tx)->Commit(Far());
      ASSERT_FALSE(committed) << committed.Message();
    }
    // Closing the session rolls back whatever it had left open, and what
    // the call left running is stopped.
    state.tx.reset();
    c.reset();
    AwaitNoneRunning(sql.insert_slept);
    EXPECT_THAT(tc.allowed(call, then, broken), Contains(ServerRows(tc)))
        << (call.threw ? "threw" : call.error ? call.error.Message() : "succeeded") << "; then "
        << (!then.ran ? "nothing" : then.threw ? "threw" : then.error ? then.error.Message() : "succeeded");
    EXPECT_EQ(Has(100), !broken);
    EXPECT_EQ(Has(101), !broken);
  }
  // A Conn that an exception broke says so in its own words, made before
  // any allocation failed.
  for (const std::string& r : reasons) {
    if (r != kAbandoned) ADD_FAILURE() << "broken by an exception for another reason: " << r;
  }
}

// Each allocation of the case's call fails in turn, in a process of its own
// for a case that asks for one.
void CallFaultsTest::Run(const Case& tc) {
  if (!tc.own_process) {
    FailEachAllocation(tc);
    return;
  }
  InAProcessOfItsOwn([&] { FailEachAllocation(tc); });
}

TEST_P(CallFaultsTest, AnExceptionLeavesTheConnUsableOrBrokenAndTheRowsAsTheCallerWasTold) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Calls, CallFaultsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same through the transaction-mode pooler of scripts/test.sh
// (CORVANE_TEST_PGBOUNCER), where a closed client session must still roll
// back what its server session had open.
class CallFaultsThroughAPoolerTest : public CallFaultsTest {
 protected:
  void SetUp() override {
    CallFaultsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    RequirePooler();
  }
  std::unique_ptr<Conn> Open() override { return Pooled(); }
  std::string Table() const override { return fmt::format("\"{}\".k", schema()); }
};

TEST_P(CallFaultsThroughAPoolerTest, AnExceptionLeavesTheConnUsableOrBrokenAndTheRowsAsTheCallerWasTold) {
  Run(GetParam());
}

std::vector<Case> Pooled() {
  std::vector<Case> cases;
  for (const Case& c : kCases) {
    if (!c.direct) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, CallFaultsThroughAPoolerTest, ::testing::ValuesIn(Pooled()),
                         [](const auto& info) { return std::string(info.param.name); });

class BrokenByAnExceptionTest : public FaultsTest {
 public:
  std::string_view Ddl() const override { return ""; }
};

// Breaking a Conn allocates nothing, where nothing may throw: its reason is
// made by Open. In a process of its own, whose Conns none has broken yet, a
// call that meets no allocation left to make breaks its Conn.
TEST_F(BrokenByAnExceptionTest, SaysSoInAReasonMadeBeforehand) {
  InAProcessOfItsOwn([&] {
    std::unique_ptr<Conn> c = Connect();
    auto tx = c->Begin(Far());
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    const Context ctx = Far();
    bool threw = false;
    {
      FailingAllocation fail(1, FailingAllocation::kAndEveryLater);
      try {
        (void)(*tx)->Exec(ctx, "select 1", {});
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(c->broken().Message(), kAbandoned);
  });
}

// The texts a call returns before it sends anything are made by Open, so
// that the first call of a process, in a transaction holding a row, makes
// none of them: with every allocation failing it returns its text, the Conn
// is not broken and the transaction commits its row. (QueryRow's "no rows",
// which follows a statement, is QueryRowOfNoRowsInATransaction's.)
struct Ahead {
  const char* name;
  std::function<Outcome(Tx&, const Context& ended)> call;
  const char* returns;
};

void PrintTo(const Ahead& a, std::ostream* os) { *os << a.name; }

const Ahead kAheads[] = {
    {"AnEndedContext", [](Tx& tx, const Context& ended) { return Of(tx.Exec(ended, "select 1", {})); },
     "context canceled"},
    {"APassedDeadline",
     [](Tx& tx, const Context&) { return Of(tx.Exec(Within(std::chrono::milliseconds(0)), "select 1", {})); },
     "context deadline exceeded"},
    {"ATextHoldingANul",
     [](Tx& tx, const Context&) {
       static const Value arg[] = {Value::Text(std::string("a\0b", 3))};
       return Of(tx.Exec(Far(), "select $1::text", arg));
     },
     "text value holds a NUL byte"},
};

class AheadTextsTest : public FaultsTest, public ::testing::WithParamInterface<Ahead> {
 public:
  std::string_view Ddl() const override { return "CREATE TABLE k (id int PRIMARY KEY);"; }
};

TEST_P(AheadTextsTest, AFirstCallReturnsTheTextsOpenMadeAhead) {
  const Ahead& a = GetParam();
  InAProcessOfItsOwn([&] {
    std::unique_ptr<Conn> c = Connect();
    auto tx = c->Begin(Far());
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    ASSERT_TRUE((*tx)->Exec(Far(), "insert into k values (1)", {}).has_value());
    std::stop_source stop;
    stop.request_stop();
    const Context ended = Far().WithStopToken(stop.get_token());
    Outcome call;
    {
      FailingAllocation fail(1, FailingAllocation::kAndEveryLater);
      try {
        call = a.call(**tx, ended);
      } catch (const std::bad_alloc&) {
        call.threw = true;
      }
    }
    EXPECT_FALSE(call.threw);
    EXPECT_EQ(call.error.Message(), a.returns);
    EXPECT_FALSE(c->broken()) << c->broken().Message();
    EXPECT_FALSE((*tx)->Commit(Far()));
    auto rows = conn().QueryRow(Far(), "select count(*) from k", {});
    ASSERT_TRUE(rows.has_value()) << rows.error().Message();
    EXPECT_EQ(rows->Get(0, 0).text, "1");
  });
}

INSTANTIATE_TEST_SUITE_P(Texts, AheadTextsTest, ::testing::ValuesIn(kAheads),
                         [](const auto& info) { return std::string(info.param.name); });

// An exception out of a call whose statement runs on the server (memory
// that runs out while the call waits for its answer) closes the Conn, and
// the server stops the statement first: no session goes on running it, and
// what it would have written is never written. Directly and through the
// pooler, whose client session must still be open when the request comes.
// A peer that takes the request and never answers holds the close no
// longer than its bound.
enum class Via { kDirect, kPooler, kSilentCancels };

class StoppedByAnExceptionTest : public FaultsTest, public ::testing::WithParamInterface<Via> {
 public:
  std::string_view Ddl() const override { return "CREATE TABLE k (id int PRIMARY KEY);"; }

 protected:
  void SetUp() override {
    FaultsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    if (GetParam() == Via::kPooler) RequirePooler();
    if (GetParam() == Via::kSilentCancels) {
      auto proxy = testing::FaultProxy::Start(conninfo());
      ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
      proxy_ = std::move(*proxy);
    }
  }
  void TearDown() override {
    proxy_.reset();
    FaultsTest::TearDown();
  }
  std::unique_ptr<Conn> Open() {
    switch (GetParam()) {
      case Via::kDirect:
        return Connect();
      case Via::kPooler:
        return Pooled();
      case Via::kSilentCancels:
        break;
    }
    auto c = Conn::Open(Far(), proxy_->conninfo(), server_options());
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    return c ? std::move(*c) : nullptr;
  }

  std::unique_ptr<testing::FaultProxy> proxy_;
};

TEST_P(StoppedByAnExceptionTest, WhileItsStatementRunsHasTheServerStopIt) {
  const std::string sql = fmt::format("insert into \"{}\".k select 1 from pg_sleep(3600)", schema());
  // Every allocation fails from the nth on; the first n at which the
  // statement went out before one failed is an exception in the wait (the
  // first that allocates is where the wait gives up past its grace). The
  // Conn has run the text once, so it sends nothing else before it.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(fmt::format("allocation {}", n));
    std::unique_ptr<Conn> c = Open();
    ASSERT_TRUE(c);
    auto once = c->Exec(Within(std::chrono::milliseconds(10)), sql, {});
    ASSERT_FALSE(once.has_value());
    ASSERT_EQ(once.error().Message(), "context deadline exceeded");
    if (proxy_) proxy_->SetCancels(testing::FaultProxy::Cancels::kHold);
    const std::uint64_t sends = c->sends();
    // On a thread of its own, so that a close that never ends fails the
    // test.
    const bool threw = Returns([&] {
      FailingAllocation fail(n, FailingAllocation::kAndEveryLater);
      try {
        (void)c->Exec(Within(std::chrono::milliseconds(100)), sql, {});
      } catch (const std::bad_alloc&) {
        EXPECT_TRUE(fail.reached());
        return true;
      }
      return false;
    });
    ASSERT_TRUE(threw) << "the call ended with no allocation failed";
    if (c->sends() == sends) {
      EXPECT_FALSE(c->broken()) << c->broken().Message();
      if (proxy_) proxy_->SetCancels(testing::FaultProxy::Cancels::kPass);
      continue;
    }
    EXPECT_EQ(c->broken().Message(), kAbandoned);
    c.reset();
    if (GetParam() == Via::kSilentCancels) {
      // No request reached the server: the statement runs on, and is
      // ended here.
      auto ended = conn().Exec(Far(), "select pg_terminate_backend(pid) from pg_stat_activity where query = $1",
                               std::vector<Value>{Value::Text(sql)});
      ASSERT_TRUE(ended.has_value()) << ended.error().Message();
    }
    // Stopped, not left to run its hour.
    AwaitNoneRunning(sql);
    auto rows = conn().QueryRow(Far(), "select count(*) from k", {});
    ASSERT_TRUE(rows.has_value()) << rows.error().Message();
    EXPECT_EQ(rows->Get(0, 0).text, "0");
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, StoppedByAnExceptionTest,
                         ::testing::Values(Via::kDirect, Via::kPooler, Via::kSilentCancels),
                         [](const auto& info) {
                           switch (info.param) {
                             case Via::kDirect:
                               return "Direct";
                             case Via::kPooler:
                               return "ThroughAPooler";
                             case Via::kSilentCancels:
                               break;
                           }
                           return "ToAPeerThatHoldsTheCancel";
                         });

}  // namespace
}  // namespace corvane::lib::dbx
