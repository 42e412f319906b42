// Inserts and finds through the data-access runtime against the same
// statements through plain libpq prepared statements, on one connection to
// the server named by CORVANE_TEST_PG (start one with scripts/pg.sh); and one
// large argument (in MB) through the runtime, with and without a deadline,
// against plain libpq in its blocking mode on a connection of its own; the
// cost of opening a session, and of a host name's lookup; and a list's
// UpdateAll, DeleteAll and ReloadAll of 1,024, 65,536 and 100,000 records of a
// 1,000,000-row table, whose "per_record" counters are the cost of one
// record, and the two forms of their key condition side by side at 1 to 256
// records (the *Forms rows, see README.md), and the array argument's text
// and binary forms side by side at 17 to 1,024 records (the *ArrayArgs
// rows); and the relations' eager loaders (to-many, many-to-many, to-one)
// and a many-to-many Remove of half the related records, on lists of 1,024,
// 65,536 and 100,000 records, whose "client_per_record" counters are the
// call's time outside the statements for one record, elapsed and in
// processor time (the BM_Link* rows), and ten runs on one Conn of one
// many-to-many Remove of 512 of an owner's 100,000 links, the sixth to tenth
// beside the first five; and a fork of the process, whose
// child ends at once, with the runtime's threads running and with 3,000
// more statement caches (those of 1,000 tables) made; 2,000 calls each of
// the small calls that carry keys (the BM_SmallCall rows: a to-one,
// to-many and many-to-many load of 1 to 3 keys, a many-to-many Remove of 2
// keys, an UpdateAll of 17 records), and ten runs of each of them and of a
// list's UpdateAll, DeleteAll and ReloadAll of 3 and of 17 records on new
// sessions, outside and inside a transaction, the sixth to tenth beside
// the first five (the BM_SmallCallRuns rows); and 300 calls of one
// UPDATE of 17 records on a session of their own, with and without an
// earlier call of the same text whose argument was an untyped NULL (the
// *TypedCalls rows); and a table query's One by key, its All of the 1,000
// seeded rows, and One of a caller's select beside a join (the
// BM_RuntimeOne* and BM_RuntimeAllSeeded rows); and a query's UpdateAll and
// DeleteAll in the selection form beside the same rows written by hand (the
// BM_SelectionForm rows); and a finisher of a query of the table alone
// (Count, Exists, UpdateAll, DeleteAll) with a caller's select list beside
// the same statement written by hand (the BM_TableAloneFinisher rows).
//
// With CORVANE_TEST_PGBOUNCER (a transaction-mode pooler in front of that
// server, scripts/pgbouncer.sh), the inserts and finds also go through the
// pooler (the BM_Pooled rows), the runtime against plain libpq's
// PQexecParams. The pooler's sessions have no search_path of the bench's, so
// their table is public.dbx_items, made for the run and dropped after it.
//
//   CORVANE_TEST_PG="host=... dbname=postgres" build/bench/dbx/dbx_benchmark
#include <netdb.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <iostream>
#include <memory>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/lookup.h"
#include "lib/dbx/table.h"

namespace {

using namespace corvane::lib::dbx;

constexpr int kOps = 10000;
constexpr char kInsert[] = R"(INSERT INTO "dbx_items" ("name") VALUES ($1) RETURNING "id","size")";
constexpr char kFind[] = R"(select * from "dbx_items" where "id"=$1)";

std::unique_ptr<Conn> g_conn;
std::vector<std::string> g_ids;
std::unique_ptr<Conn> g_pooled;
std::vector<std::string> g_pooled_ids;
std::string g_conninfo;
std::string g_options;  // the bench's search_path

// What the raw path reads into: the same fields as the record.
struct RawItem {
  std::string id, name, note;
  std::int64_t size = 0;
  bool note_valid = false;
};

void RuntimeInsert(benchmark::State& state, Conn& conn) {
  const Context ctx;
  int n = 0;
  for (auto _ : state) {
    dbxtest::DbxItem item;
    item.Name = "runtime-" + std::to_string(n++);
    if (Error e = item.Insert(ctx, conn, Columns::Infer())) {
      state.SkipWithError(e.Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(item.ID);
  }
}

// Runs `sql` prepared once as `name`, or (no name) unnamed at every call.
PGresult* RawExec(PGconn* c, const char* name, const char* sql, const char* const* values) {
  return name ? PQexecPrepared(c, name, 1, values, nullptr, nullptr, 0)
              : PQexecParams(c, sql, 1, nullptr, values, nullptr, nullptr, 0);
}

void RawInsert(benchmark::State& state, PGconn* c, const char* name, const char* sql) {
  if (name) PQclear(PQprepare(c, name, sql, 1, nullptr));
  int n = 0;
  for (auto _ : state) {
    RawItem item;
    item.name = "raw-" + std::to_string(n++);
    const char* values[] = {item.name.c_str()};
    PGresult* r = RawExec(c, name, sql, values);
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
      state.SkipWithError(PQresultErrorMessage(r));
      PQclear(r);
      break;
    }
    item.id = PQgetvalue(r, 0, 0);
    const char* s = PQgetvalue(r, 0, 1);
    std::from_chars(s, s + PQgetlength(r, 0, 1), item.size);
    PQclear(r);
    benchmark::DoNotOptimize(item.id);
  }
}

void RuntimeFind(benchmark::State& state, Conn& conn, const std::vector<std::string>& ids) {
  const Context ctx;
  std::size_t i = 0;
  for (auto _ : state) {
    auto item = dbxtest::FindDbxItem(ctx, conn, ids[i++ % ids.size()]);
    if (!item) {
      state.SkipWithError(item.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize((*item)->Size);
  }
}

void RawFind(benchmark::State& state, PGconn* c, const char* name, const char* sql,
             const std::vector<std::string>& ids) {
  if (name) PQclear(PQprepare(c, name, sql, 1, nullptr));
  std::size_t i = 0;
  for (auto _ : state) {
    const char* values[] = {ids[i++ % ids.size()].c_str()};
    PGresult* r = RawExec(c, name, sql, values);
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
      state.SkipWithError(PQresultErrorMessage(r));
      PQclear(r);
      break;
    }
    // Bound by column name, as the runtime does.
    auto item = std::make_shared<RawItem>();
    for (int col = 0; col < PQnfields(r); ++col) {
      std::string_view name = PQfname(r, col);
      const char* v = PQgetvalue(r, 0, col);
      if (name == "id") item->id = v;
      else if (name == "name") item->name = v;
      else if (name == "size") std::from_chars(v, v + PQgetlength(r, 0, col), item->size);
      else if (name == "note" && !PQgetisnull(r, 0, col)) item->note = v, item->note_valid = true;
    }
    PQclear(r);
    benchmark::DoNotOptimize(item->size);
  }
}

// A table query's One by key, and its All of the 1,000 seeded rows: the
// runtime's binding of a result's columns to the fields, once a call; and
// One of a caller's select beside a join, whose columns' table the server
// is asked.
void RuntimeOne(benchmark::State& state, Conn& conn, const std::vector<std::string>& ids) {
  const Context ctx;
  std::size_t i = 0;
  for (auto _ : state) {
    auto item = dbxtest::DbxItems({qm::Where("id = ?", ids[i++ % ids.size()])}).One(ctx, conn);
    if (!item) {
      state.SkipWithError(item.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize((*item)->Size);
  }
}

void RuntimeAllSeeded(benchmark::State& state, Conn& conn) {
  const Context ctx;
  for (auto _ : state) {
    auto items = dbxtest::DbxItems({qm::Where("name = ?", "seed")}).All(ctx, conn);
    if (!items || items->size() != 1000) {
      state.SkipWithError(items ? "not the 1,000 seeded rows" : items.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(items->back()->Size);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void RuntimeOneJoinedSelect(benchmark::State& state, Conn& conn, const std::vector<std::string>& ids) {
  const Context ctx;
  std::size_t i = 0;
  for (auto _ : state) {
    auto item = dbxtest::DbxItems({qm::InnerJoin("dbx_items AS other ON other.id = dbx_items.id"),
                                   qm::Select("dbx_items.*"), qm::Where("dbx_items.id = ?", ids[i++ % ids.size()])})
                    .One(ctx, conn);
    if (!item) {
      state.SkipWithError(item.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize((*item)->Size);
  }
}

// All of the 1,000 seeded rows, read by a caller's select beside a join.
void RuntimeAllJoinedSelect(benchmark::State& state, Conn& conn) {
  const Context ctx;
  for (auto _ : state) {
    auto items = dbxtest::DbxItems({qm::InnerJoin("dbx_items AS other ON other.id = dbx_items.id"),
                                    qm::Select("dbx_items.*"), qm::Where("dbx_items.name = ?", "seed")})
                     .All(ctx, conn);
    if (!items || items->size() != 1000) {
      state.SkipWithError(items ? "not the 1,000 seeded rows" : items.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(items->back()->Size);
  }
}

constexpr char kLength[] = "select length($1::bytea)";

std::string LargeArgument(const benchmark::State& state) {
  return std::string(static_cast<std::size_t>(state.range(0)) << 20, 'x');
}

void RuntimeLargeArgument(benchmark::State& state, const Context& ctx) {
  const std::vector<Value> args = {Value::Binary(LargeArgument(state))};
  for (auto _ : state) {
    auto r = g_conn->QueryRow(ctx, kLength, args);
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r->Get(0, 0).text);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) << 20);
}

void BM_RuntimeLargeArgument(benchmark::State& state) { RuntimeLargeArgument(state, Context()); }

void BM_RuntimeLargeArgumentWithDeadline(benchmark::State& state) {
  RuntimeLargeArgument(state, Context().WithTimeout(std::chrono::minutes(10)));
}

void BM_RawLargeArgument(benchmark::State& state) {
  PGconn* c = PQconnectdb(g_conninfo.c_str());  // blocking, as libpq starts
  const std::string arg = LargeArgument(state);
  const char* values[] = {arg.data()};
  const int lengths[] = {static_cast<int>(arg.size())};
  const int formats[] = {1};
  for (auto _ : state) {
    PGresult* r = PQexecParams(c, kLength, 1, nullptr, values, lengths, formats, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      state.SkipWithError(PQresultErrorMessage(r));
      PQclear(r);
      break;
    }
    benchmark::DoNotOptimize(PQgetvalue(r, 0, 0));
    PQclear(r);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) << 20);
  PQfinish(c);
}

// Opens and closes a session on the server, as a command does at its
// start; the runtime's within `ctx`, and plain libpq's PQconnectdb.
void RuntimeOpen(benchmark::State& state, const Context& ctx) {
  for (auto _ : state) {
    auto conn = Conn::Open(ctx, g_conninfo);
    if (!conn) {
      state.SkipWithError(conn.error().Message().c_str());
      break;
    }
  }
}

void BM_Open(benchmark::State& state) { RuntimeOpen(state, Context()); }
void BM_OpenWithDeadline(benchmark::State& state) { RuntimeOpen(state, Context().WithTimeout(std::chrono::minutes(10))); }

void BM_RawOpen(benchmark::State& state) {
  for (auto _ : state) {
    PGconn* c = PQconnectdb(g_conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      state.SkipWithError(PQerrorMessage(c));
      PQfinish(c);
      break;
    }
    PQfinish(c);
  }
}

// A host name's lookup as Open makes it: under a context that cannot end,
// and under one with a deadline (on a thread of its own), by one caller or
// by several at once (who share the lookups under way).
void LookUpLocalhost(benchmark::State& state, const Context& ctx) {
  for (auto _ : state) {
    auto found = internal::SystemLookup().Within(ctx, "localhost", "5432");
    if (!found || found->numeric.empty()) {
      state.SkipWithError(found ? gai_strerror(found->failure) : found.error().Message().c_str());
      break;
    }
  }
}

void BM_LookUp(benchmark::State& state) { LookUpLocalhost(state, Context()); }
void BM_LookUpWithDeadline(benchmark::State& state) {
  LookUpLocalhost(state, Context().WithTimeout(std::chrono::minutes(10)));
}

BENCHMARK(BM_Open)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenWithDeadline)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawOpen)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookUp)->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookUpWithDeadline)->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookUp)->Iterations(3000)->Threads(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookUpWithDeadline)->Iterations(3000)->Threads(8)->Unit(benchmark::kMicrosecond);

// --- list operations ---------------------------------------------------------------

// The list table: rows "list-0" to "list-999999", beside the insert and find
// rows' own.
constexpr int kListTableRows = 1000000;

// Each list row writes or reads kListRecords records in all, as lists of n
// records that share none: every row of the table that a write row names is
// written once, whatever its n, so the rows differ in the statements alone.
constexpr int kListRecords = 4 * 65536;

// The list table's keys in a fixed shuffled order; the rows take theirs
// from the front.
const std::vector<std::string>& ListKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    std::vector<int> order(kListTableRows);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    for (int i : order) k.push_back("list-" + std::to_string(i));
    return k;
  }();
  return keys;
}

// Puts back every row of the list table that is missing, and leaves no dead
// row of an earlier list row behind. Made by the first list row, after the
// insert and find rows, which keep their table as it was.
Error FillListTable(Conn& conn) {
  auto listed = conn.QueryRow(Context(), R"(SELECT count(*) FROM "dbx_items" WHERE "name"='listed')", {});
  if (!listed) return listed.error();
  if (listed->Get(0, 0).text != std::to_string(kListTableRows)) {
    if (Error e = conn.ExecScript(Context(), R"(INSERT INTO "dbx_items" ("id","name") SELECT 'list-' || g, 'listed' )"
                                             "FROM generate_series(0, " + std::to_string(kListTableRows - 1) +
                                             ") g ON CONFLICT DO NOTHING")) {
      return e;
    }
  }
  return conn.ExecScript(Context(), R"(VACUUM ANALYZE "dbx_items")");
}

// The first keys as lists of n records, `records / n` lists, made before
// the clock starts.
std::vector<dbxtest::DbxItemSlice> ListsOf(std::size_t n, std::size_t records) {
  std::vector<dbxtest::DbxItemSlice> lists(records / n);
  for (std::size_t i = 0; i < lists.size() * n; ++i) {
    auto item = std::make_shared<dbxtest::DbxItem>();
    item->ID = ListKeys()[i];
    lists[i / n].push_back(std::move(item));
  }
  return lists;
}

void SetPerRecord(benchmark::State& state, std::size_t n) {
  state.counters["per_record"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(n),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs `op` over the lists of `records` records of one list row in turn,
// `per_iteration` of them at each iteration; `op` returns why the row
// fails, or nothing.
template <typename Op>
void RunListRow(benchmark::State& state, std::size_t records, std::size_t per_iteration, const Op& op) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<dbxtest::DbxItemSlice> lists = ListsOf(n, records);
  std::string failed;
  if (Error e = FillListTable(*g_conn)) failed = e.Message();
  std::size_t i = 0;
  for (auto _ : state) {
    if (failed.empty()) failed = op(std::span(lists).subspan(i, per_iteration), static_cast<std::int64_t>(n));
    if (!failed.empty()) break;
    i = (i + per_iteration) % lists.size();
  }
  if (!failed.empty()) state.SkipWithError(failed.c_str());
  SetPerRecord(state, n * per_iteration);
}

template <typename Op>
void RunListRow(benchmark::State& state, const Op& op) {
  RunListRow(state, kListRecords, 1, [&](std::span<dbxtest::DbxItemSlice> lists, std::int64_t n) {
    return op(lists[0], n);
  });
}

void BM_UpdateAll(benchmark::State& state) {
  RunListRow(state, [](dbxtest::DbxItemSlice& list, std::int64_t n) -> std::string {
    auto r = list.UpdateAll(Context(), *g_conn, {{"size", std::int64_t{1}}});
    if (!r) return r.error().Message();
    return *r == n ? "" : "not every row updated";
  });
}

void BM_DeleteAll(benchmark::State& state) {
  RunListRow(state, [](dbxtest::DbxItemSlice& list, std::int64_t n) -> std::string {
    auto r = list.DeleteAll(Context(), *g_conn);
    if (!r) return r.error().Message();
    return *r == n ? "" : "not every row deleted";
  });
}

void BM_ReloadAll(benchmark::State& state) {
  RunListRow(state, [](dbxtest::DbxItemSlice& list, std::int64_t n) -> std::string {
    if (Error e = list.ReloadAll(Context(), *g_conn)) return e.Message();
    return static_cast<std::int64_t>(list.size()) == n ? "" : "not every row reloaded";
  });
}

// The *Forms rows: the statements of a list's UpdateAll, DeleteAll and
// ReloadAll, as the runtime writes them, in both forms of their key
// condition at the same length whatever kRepeatedKeyLimit is: the repeated
// clause, `("id"=$2) OR ("id"=$3)`, and the array argument,
// `"id" IN (SELECT * FROM unnest($2::text[]))`. Each iteration runs one of
// each on lists of its own, the two in turns (which goes first alternates),
// as prepared statements on a session of the row's own, so that neither
// the server's plans nor its process's memory carry over from another row;
// a row's first kSettlingPairs pairs, while the server still makes a plan
// at every run, are not counted.
constexpr int kFormRecords = 32768;
constexpr int kSettlingPairs = 8;

enum KeyForm { kRepeated = 0, kArrays = 1 };

std::string KeyCondition(KeyForm form, std::size_t n, int first) {
  if (form == kArrays) return R"("id" IN (SELECT * FROM unnest($)" + std::to_string(first) + "::text[]))";
  std::string sql;
  for (std::size_t i = 0; i < n; ++i) {
    sql += i ? ") OR (" : "(";
    sql += R"("id"=$)" + std::to_string(first + static_cast<int>(i));
  }
  return sql + ')';
}

void AppendKeyArgs(std::vector<Value>* args, KeyForm form, const dbxtest::DbxItemSlice& list) {
  if (form == kRepeated) {
    for (const auto& item : list) args->push_back(Encode(item->ID));
    return;
  }
  std::string array = "{";
  for (const auto& item : list) {
    if (array.size() > 1) array += ',';
    array += '"' + item->ID + '"';
  }
  args->push_back(Value::Text(array + '}'));
}

// Runs `head` with the key condition appended, its placeholders after those
// of `head_args`; `run` sends a statement on a session and returns why it
// fails, or nothing. Counts each form's time per record, and the arrays'
// time over the repeated clause's.
template <typename Run>
void RunKeyForms(benchmark::State& state, std::string_view head, const std::vector<Value>& head_args,
                 const Run& run) {
  auto conn = Conn::Open(Context(), g_conninfo, g_options);
  if (!conn) {
    state.SkipWithError(conn.error().Message().c_str());
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(0));
  const int first = static_cast<int>(head_args.size()) + 1;
  const std::string sql[2] = {std::string(head) + KeyCondition(kRepeated, n, first),
                              std::string(head) + KeyCondition(kArrays, n, first)};
  double seconds[2] = {0, 0};
  std::int64_t pair = 0;
  RunListRow(state, 2 * kFormRecords, 2, [&](std::span<dbxtest::DbxItemSlice> lists, std::int64_t n) {
    for (int k = 0; k < 2; ++k) {
      const auto form = static_cast<KeyForm>((pair + k) % 2);
      const auto start = std::chrono::steady_clock::now();
      std::vector<Value> args = head_args;
      AppendKeyArgs(&args, form, lists[k]);
      if (std::string failed = run(**conn, sql[form], args, n); !failed.empty()) return failed;
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (pair >= kSettlingPairs) seconds[form] += took.count();
    }
    ++pair;
    return std::string();
  });
  const double records = static_cast<double>(pair - kSettlingPairs) * static_cast<double>(n);
  if (records <= 0) return;
  state.counters["repeated_per_record"] = seconds[kRepeated] / records;
  state.counters["arrays_per_record"] = seconds[kArrays] / records;
  state.counters["arrays/repeated"] = seconds[kArrays] / seconds[kRepeated];
}

std::string Changed(const Result<ExecResult>& r, std::int64_t n) {
  if (!r) return r.error().Message();
  auto affected = r->RowsAffected();
  if (!affected) return affected.error().Message();
  return *affected == n ? "" : "not every row reached";
}

void BM_UpdateAllForms(benchmark::State& state) {
  RunKeyForms(state, R"(UPDATE "dbx_items" SET "size"=$1 WHERE )", {Encode(std::int64_t{1})},
              [](Conn& conn, const std::string& sql, const std::vector<Value>& args, std::int64_t n) {
                return Changed(conn.Exec(Context(), sql, args), n);
              });
}

void BM_DeleteAllForms(benchmark::State& state) {
  RunKeyForms(state, R"(DELETE FROM "dbx_items" WHERE )", {},
              [](Conn& conn, const std::string& sql, const std::vector<Value>& args, std::int64_t n) {
                return Changed(conn.Exec(Context(), sql, args), n);
              });
}

void BM_ReloadAllForms(benchmark::State& state) {
  RunKeyForms(state, R"(SELECT "dbx_items".* FROM "dbx_items" WHERE )", {},
              [](Conn& conn, const std::string& sql, const std::vector<Value>& args, std::int64_t n) -> std::string {
                auto rows = conn.Query(Context(), sql, args);
                if (!rows) return rows.error().Message();
                return rows->size() == n ? "" : "not every row read";
              });
}

// The *ArrayArgs rows: a list's statements past kRepeatedKeyLimit, their
// keys in one text[] argument, in the array's text form (a literal, as the
// runtime sent it before) against its binary form (each element with its
// length, as the runtime sends it), in turns on a session of the row's own,
// as the *Forms rows run theirs.
enum ArrayForm { kLiteral = 0, kBinary = 1 };

Value KeyArrayArg(ArrayForm form, const dbxtest::DbxItemSlice& list) {
  if (form == kLiteral) {
    std::string array = "{";
    for (const auto& item : list) {
      if (array.size() > 1) array += ',';
      AppendQuotedElement(&array, item->ID);
    }
    return Value::Text(array + '}');
  }
  TextArrayWriter w(list.size());
  for (const auto& item : list) w.Add(item->ID);
  return std::move(w).Finish();
}

template <typename Run>
void RunArrayForms(benchmark::State& state, std::string_view head, const std::vector<Value>& head_args,
                   const Run& run) {
  auto conn = Conn::Open(Context(), g_conninfo, g_options);
  if (!conn) {
    state.SkipWithError(conn.error().Message().c_str());
    return;
  }
  const int first = static_cast<int>(head_args.size()) + 1;
  // Each form a text of its own, prepared with its own argument type (the
  // runtime names one for a text[] in the binary form, and runs a text
  // prepared without it unnamed).
  const std::string sql[2] = {std::string(head) + KeyCondition(kArrays, 0, first),
                              std::string(head) + KeyCondition(kArrays, 0, first) + " "};
  double seconds[2] = {0, 0};
  std::int64_t pair = 0;
  const auto n = static_cast<std::size_t>(state.range(0));
  RunListRow(state, 2 * kFormRecords, 2, [&](std::span<dbxtest::DbxItemSlice> lists, std::int64_t n) {
    for (int k = 0; k < 2; ++k) {
      const auto form = static_cast<ArrayForm>((pair + k) % 2);
      const auto start = std::chrono::steady_clock::now();
      std::vector<Value> args = head_args;
      args.push_back(KeyArrayArg(form, lists[k]));
      if (std::string failed = run(**conn, sql[form], args, n); !failed.empty()) return failed;
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (pair >= kSettlingPairs) seconds[form] += took.count();
    }
    ++pair;
    return std::string();
  });
  const double records = static_cast<double>(pair - kSettlingPairs) * static_cast<double>(n);
  if (records <= 0) return;
  state.counters["literal_per_record"] = seconds[kLiteral] / records;
  state.counters["binary_per_record"] = seconds[kBinary] / records;
  state.counters["binary/literal"] = seconds[kBinary] / seconds[kLiteral];
}

void BM_UpdateAllArrayArgs(benchmark::State& state) {
  RunArrayForms(state, R"(UPDATE "dbx_items" SET "size"=$1 WHERE )", {Encode(std::int64_t{1})},
                [](Conn& conn, const std::string& sql, const std::vector<Value>& args, std::int64_t n) {
                  return Changed(conn.Exec(Context(), sql, args), n);
                });
}

void BM_DeleteAllArrayArgs(benchmark::State& state) {
  RunArrayForms(state, R"(DELETE FROM "dbx_items" WHERE )", {},
                [](Conn& conn, const std::string& sql, const std::vector<Value>& args, std::int64_t n) {
                  return Changed(conn.Exec(Context(), sql, args), n);
                });
}

void BM_ReloadAllArrayArgs(benchmark::State& state) {
  RunArrayForms(state, R"(SELECT "dbx_items".* FROM "dbx_items" WHERE )", {},
                [](Conn& conn, const std::string& sql, const std::vector<Value>& args, std::int64_t n) -> std::string {
                  auto rows = conn.Query(Context(), sql, args);
                  if (!rows) return rows.error().Message();
                  return rows->size() == n ? "" : "not every row read";
                });
}

void RegisterListRows() {
  const std::pair<const char*, void (*)(benchmark::State&)> rows[] = {
      {"BM_UpdateAll", &BM_UpdateAll}, {"BM_DeleteAll", &BM_DeleteAll}, {"BM_ReloadAll", &BM_ReloadAll}};
  for (const auto& [name, fn] : rows) {
    for (int n : {1024, 65536, 100000}) {
      benchmark::RegisterBenchmark(name, fn)->Arg(n)->Iterations(kListRecords / n)->UseRealTime()->Unit(
          benchmark::kMillisecond);
    }
  }
  const std::pair<const char*, void (*)(benchmark::State&)> forms[] = {{"BM_UpdateAllForms", &BM_UpdateAllForms},
                                                                       {"BM_DeleteAllForms", &BM_DeleteAllForms},
                                                                       {"BM_ReloadAllForms", &BM_ReloadAllForms}};
  for (const auto& [name, fn] : forms) {
    for (int n = 1; n <= 256; n *= 2) {
      benchmark::RegisterBenchmark(name, fn)->Arg(n)->Iterations(kFormRecords / n)->UseRealTime()->Unit(
          benchmark::kMillisecond);
    }
  }
  const std::pair<const char*, void (*)(benchmark::State&)> arrays[] = {
      {"BM_UpdateAllArrayArgs", &BM_UpdateAllArrayArgs},
      {"BM_DeleteAllArrayArgs", &BM_DeleteAllArrayArgs},
      {"BM_ReloadAllArrayArgs", &BM_ReloadAllArrayArgs}};
  for (const auto& [name, fn] : arrays) {
    for (int n : {17, 256, 1024}) {
      benchmark::RegisterBenchmark(name, fn)->Arg(n)->Iterations(kFormRecords / n)->UseRealTime()->Unit(
          benchmark::kMillisecond);
    }
  }
}

// --- relations ------------------------------------------------------------------

// The relation rows' tables: parents p0 to p<kLinkParents - 1>, each with
// 1 to 3 children (c<i>_<j>) and linked to 1 to 3 of the tags t0 to
// t<kLinkParents - 1>, and nodes o<n> linked to the tags t0 to t<n - 1>. A
// list of n records names the first n parents (to-many, many-to-many) or
// their first children (to-one): some 2n related rows; a removal takes out
// every other tag of o<n>.
constexpr int kLinkParents = 100000;
// Records per row, as the list rows: 256 lists of 1,024, 4 of 65,536.
constexpr int kLinkRecords = 4 * 65536;

Error FillLinkTables(Conn& conn) {
  static bool filled = false;
  if (filled) return {};
  const std::string n = std::to_string(kLinkParents - 1);
  Error e = conn.ExecScript(Context(), R"(
      INSERT INTO "dbx_nodes" ("id") SELECT 'p' || i FROM generate_series(0, )" + n + R"() i;
      INSERT INTO "dbx_nodes" ("id", "parent_id")
        SELECT 'c' || i || '_' || j, 'p' || i FROM generate_series(0, )" + n + R"() i, generate_series(0, 2) j
        WHERE j <= i % 3;
      INSERT INTO "dbx_tags" ("id") SELECT 't' || i FROM generate_series(0, )" + n + R"() i;
      INSERT INTO "dbx_node_tags" SELECT 'p' || i, 't' || ((i * 7 + j) % )" + std::to_string(kLinkParents) + R"()
        FROM generate_series(0, )" + n + R"() i, generate_series(0, 2) j WHERE j <= i % 3;
      INSERT INTO "dbx_nodes" ("id") VALUES ('o1024'), ('o65536'), ('o100000');
      INSERT INTO "dbx_node_tags" SELECT 'o' || n, 't' || i FROM (VALUES (1024), (65536), (100000)) o(n),
        generate_series(0, n - 1) i;)");
  for (const char* table : {"dbx_nodes", "dbx_tags", "dbx_node_tags"}) {
    if (!e) e = conn.ExecScript(Context(), std::string("VACUUM ANALYZE \"") + table + '"');
  }
  filled = !e;
  return e;
}

// The calling thread's processor time, in seconds.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The calling thread's minor page faults so far: each one a page of memory
// touched for the first time since the process got it.
double ThreadFaults() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return static_cast<double>(ru.ru_minflt);
}

// Passes statements on, and adds up the time spent in them: elapsed, and
// the calling thread's processor time.
class TimedExec final : public Executor {
 public:
  explicit TimedExec(Executor& inner) : inner_(inner) {}
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    return Timed([&] { return inner_.Exec(ctx, sql, args); });
  }
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    return Timed([&] { return inner_.Query(ctx, sql, args); });
  }
  Result<ExecResult> ExecPlannedForArgs(const Context& ctx, std::string_view sql,
                                        std::span<const Value> args) override {
    return Timed([&] { return inner_.ExecPlannedForArgs(ctx, sql, args); });
  }
  Result<Rows> QueryPlannedForArgs(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    return Timed([&] { return inner_.QueryPlannedForArgs(ctx, sql, args); });
  }
  Result<ExecResult> ExecAfterDescribe(const Context& ctx, std::string_view question,
                                       std::span<const Value> question_args,
                                       const std::function<Error(const Rows&)>& check, std::string_view sql,
                                       std::span<const Value> args) override {
    return Timed([&] { return inner_.ExecAfterDescribe(ctx, question, question_args, check, sql, args); });
  }
  std::uint64_t sends() const override { return inner_.sends(); }
  bool in_transaction() const noexcept override { return inner_.in_transaction(); }
  void Abandon() noexcept override { inner_.Abandon(); }
  std::chrono::duration<double> inside{0};
  double inside_cpu = 0;
  double inside_faults = 0;

 private:
  template <typename Call>
  auto Timed(const Call& call) -> decltype(call()) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadSeconds();
    const double faults = ThreadFaults();
    auto r = call();
    inside_cpu += ThreadSeconds() - cpu;
    inside_faults += ThreadFaults() - faults;
    inside += std::chrono::steady_clock::now() - start;
    return r;
  }
  Executor& inner_;
};

// What a row's calls run on: the connection, or the transaction of a
// removal (rolled back when the list goes).
struct RemoveHalf;
Executor& ExecutorOf(const dbxtest::DbxNodeSlice&) { return *g_conn; }
Executor& ExecutorOf(const std::shared_ptr<RemoveHalf>& r);

// Runs `call` (given a list of n records, made before the clock starts by
// `make`, and an executor) `kLinkRecords / n` times, at least once; counts
// the call's time per record outside the statements and inside them, and
// outside them in the first call alone.
template <typename Make, typename Call>
void RunLinkRow(benchmark::State& state, const Make& make, const Call& call) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string failed;
  if (Error e = FillLinkTables(*g_conn)) failed = e.Message();
  double client = 0, client_cpu = 0, client_faults = 0, statements = 0, records = 0, first = -1;
  for (auto _ : state) {
    if (!failed.empty()) break;
    state.PauseTiming();
    auto list = make(n);
    TimedExec exec(ExecutorOf(list));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadSeconds();
    const double faults = ThreadFaults();
    failed = call(list, exec);
    client_cpu += ThreadSeconds() - cpu - exec.inside_cpu;
    client_faults += ThreadFaults() - faults - exec.inside_faults;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    client += took.count() - exec.inside.count();
    if (first < 0) first = client;
    statements += exec.inside.count();
    records += static_cast<double>(n);
    list = {};  // freed outside the clock
    state.ResumeTiming();
  }
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  state.counters["client_per_record"] = client / records;
  // The same in the thread's processor time: what the machine's other
  // work does not stretch.
  state.counters["client_cpu_per_record"] = client_cpu / records;
  state.counters["statements_per_record"] = statements / records;
  // The page faults of the same part: memory the call writes that the
  // heap had not held (or had given back) before it.
  state.counters["client_faults_per_record"] = client_faults / records;
  // The first call's, on a heap that has not held such a list yet.
  state.counters["first_client_per_record"] = first / static_cast<double>(n);
}

dbxtest::DbxNodeSlice Nodes(std::size_t n, const char* prefix, const char* suffix) {
  dbxtest::DbxNodeSlice list;
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    list.push_back(std::make_shared<dbxtest::DbxNode>());
    list.back()->ID = prefix + std::to_string(i) + suffix;
    if (*suffix) list.back()->ParentID = NullString("p" + std::to_string(i));
  }
  return list;
}

std::string Linked(Error e, std::size_t got, std::size_t want) {
  if (e) return e.Message();
  return got >= want ? "" : "fewer rows linked than records";
}

void BM_LinkLoadToMany(benchmark::State& state) {
  RunLinkRow(state, [](std::size_t n) { return Nodes(n, "p", ""); },
             [](dbxtest::DbxNodeSlice& list, Executor& exec) {
               Error e = list[0]->L.LoadParentChildren(Context(), exec, false, list);
               return Linked(e, list.back()->GetParentChildren().size(), 1);
             });
}

void BM_LinkLoadManyToMany(benchmark::State& state) {
  RunLinkRow(state, [](std::size_t n) { return Nodes(n, "p", ""); },
             [](dbxtest::DbxNodeSlice& list, Executor& exec) {
               Error e = list[0]->L.LoadTags(Context(), exec, false, list);
               return Linked(e, list.back()->GetTags().size(), 1);
             });
}

void BM_LinkLoadToOne(benchmark::State& state) {
  RunLinkRow(state, [](std::size_t n) { return Nodes(n, "c", "_0"); },
             [](dbxtest::DbxNodeSlice& list, Executor& exec) {
               Error e = list[0]->L.LoadParent(Context(), exec, false, list);
               return Linked(e, list.back()->GetParent() ? 1 : 0, 1);
             });
}

// The owner linked to n tags, as a load leaves it, and every other tag to
// take out; the removal is rolled back after the clock stops.
struct RemoveHalf {
  std::shared_ptr<dbxtest::DbxNode> owner;
  dbxtest::DbxTagSlice tags, half;
  std::unique_ptr<Tx> tx;
};

Executor& ExecutorOf(const std::shared_ptr<RemoveHalf>& r) { return *r->tx; }

void BM_LinkRemoveHalf(benchmark::State& state) {
  RunLinkRow(
      state,
      [](std::size_t n) {
        auto r = std::make_shared<RemoveHalf>();
        r->tx = std::move(g_conn->Begin(Context()).value());
        r->owner = std::make_shared<dbxtest::DbxNode>();
        r->owner->ID = "o" + std::to_string(n);
        r->owner->R = dbxtest::dbxNodeR::NewStruct();
        for (std::size_t i = 0; i < n; ++i) {
          auto t = std::make_shared<dbxtest::DbxTag>();
          t->ID = "t" + std::to_string(i);
          t->R = dbxtest::dbxTagR::NewStruct();
          t->R->Nodes.links().push_back(Link::Weak(r->owner));
          r->owner->R->Tags.links().push_back(Link::Owning(t));
          r->tags.push_back(t);
          if (i % 2 == 0) r->half.push_back(t);
        }
        return r;
      },
      [](std::shared_ptr<RemoveHalf>& r, Executor& exec) -> std::string {
        if (Error e = r->owner->RemoveTags(Context(), exec, r->half)) return e.Message();
        return r->owner->R->Tags.links().size() == r->tags.size() - r->half.size() ? "" : "not every tag removed";
      });
}

// A many-to-many Remove of 512 of the 100,000 links of one owner, run
// kRemoveRuns times on a Conn of the row's own, so that the statement's
// first run is its text's first on the session; each run names other tags,
// and their links go back after it, outside the counters. The counters: the
// mean time of one Remove in runs 1 to 5 and in runs 6 to 10, and the later
// over the earlier, the five runs from which the server may keep one plan
// for the text beside the five it plans for their keys.
constexpr int kRemoveRuns = 10;
constexpr int kRemoveKeys = 512;

void BM_LinkRemoveRunsOfOneText(benchmark::State& state) {
  std::string failed;
  if (Error e = FillLinkTables(*g_conn)) failed = e.Message();
  auto conn = Conn::Open(Context(), g_conninfo, g_options);
  if (!conn) failed = conn.error().Message();
  std::vector<double> took;
  for (auto _ : state) {
    if (!failed.empty()) break;
    auto owner = std::make_shared<dbxtest::DbxNode>();
    owner->ID = "o" + std::to_string(kLinkParents);
    for (int run = 0; run < kRemoveRuns && failed.empty(); ++run) {
      // Tags spread over the owner's links, other ones at each run.
      dbxtest::DbxTagSlice tags;
      for (int i = 0; i < kRemoveKeys; ++i) {
        tags.push_back(std::make_shared<dbxtest::DbxTag>());
        tags.back()->ID = "t" + std::to_string(i * (kLinkParents / kRemoveKeys) + run);
      }
      const auto start = std::chrono::steady_clock::now();
      if (Error e = owner->RemoveTags(Context(), **conn, tags)) {
        failed = e.Message();
        break;
      }
      took.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      const std::string back = "INSERT INTO \"dbx_node_tags\" SELECT '" + owner->ID + "', 't' || (i * " +
                               std::to_string(kLinkParents / kRemoveKeys) + " + " + std::to_string(run) +
                               ") FROM generate_series(0, " + std::to_string(kRemoveKeys - 1) + ") i";
      Error e = (*conn)->ExecScript(Context(), back);
      if (e) failed = e.Message();
    }
  }
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  auto mean_ms = [&](std::size_t from, std::size_t to) {
    return std::accumulate(took.begin() + static_cast<std::ptrdiff_t>(from),
                           took.begin() + static_cast<std::ptrdiff_t>(to), 0.0) * 1e3 /
           static_cast<double>(to - from);
  };
  const double early = mean_ms(0, 5), late = mean_ms(5, took.size());
  state.counters["runs_1_5_ms"] = early;
  state.counters["runs_6_10_ms"] = late;
  state.counters["late/early"] = late / early;
}

// A load of 65,536 records under a deadline of 2 s: how long after the
// deadline it returns, and whether it succeeded.
void BM_LinkLoadUnderDeadline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string failed;
  if (Error e = FillLinkTables(*g_conn)) failed = e.Message();
  double past = 0, ok = 0;
  for (auto _ : state) {
    if (!failed.empty()) break;
    state.PauseTiming();
    auto list = Nodes(n, "p", "");
    state.ResumeTiming();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    Error e = list[0]->L.LoadParentChildren(Context().WithDeadline(deadline), *g_conn, false, list);
    const std::chrono::duration<double> after = std::chrono::steady_clock::now() - deadline;
    past += after.count();
    ok += e ? 0 : 1;
  }
  if (!failed.empty()) state.SkipWithError(failed.c_str());
  state.counters["returned_past_deadline_s"] = past / static_cast<double>(state.iterations());
  state.counters["succeeded"] = ok / static_cast<double>(state.iterations());
}

// The small calls that a request makes most, each carrying keys (the
// to-one load runs as a statement of one record does, the others planned
// for their keys at every run): kSmallCalls calls of one on the bench's
// Conn, other keys at each call. A many-to-many Remove names links that are not there, so that
// every call runs alike.
constexpr int kSmallCalls = 2000;

std::string SmallToOneLoad(int i) {
  dbxtest::DbxNodeSlice list = Nodes(1, "c", "_0");
  list[0]->ID = "c" + std::to_string(i) + "_0";
  list[0]->ParentID = NullString("p" + std::to_string(i));
  return list[0]->L.LoadParent(Context(), *g_conn, false, list).Message();
}

dbxtest::DbxNodeSlice Parents(int from, int n) {
  dbxtest::DbxNodeSlice list;
  for (int k = 0; k < n; ++k) {
    list.push_back(std::make_shared<dbxtest::DbxNode>());
    list.back()->ID = "p" + std::to_string((from + k) % kLinkParents);
  }
  return list;
}

std::string SmallToManyLoad(int i) {
  dbxtest::DbxNodeSlice list = Parents(i * 3, 3);
  return list[0]->L.LoadParentChildren(Context(), *g_conn, false, list).Message();
}

std::string SmallManyToManyLoad(int i) {
  dbxtest::DbxNodeSlice list = Parents(i * 2, 2);
  return list[0]->L.LoadTags(Context(), *g_conn, false, list).Message();
}

std::string SmallRemove(int i) {
  auto owner = Parents(i, 1)[0];
  dbxtest::DbxTagSlice tags;
  for (int k = 0; k < 2; ++k) {
    tags.push_back(std::make_shared<dbxtest::DbxTag>());
    tags.back()->ID = "none" + std::to_string(i * 2 + k);
  }
  return owner->RemoveTags(Context(), *g_conn, tags).Message();
}

std::string SmallUpdateAll(int i) {
  auto n = Parents(i * 17, 17).UpdateAll(Context(), *g_conn, {{"name", "small"}});
  return n ? "" : n.error().Message();
}

// The to-many load's rows are found by an index on their foreign key, as a
// layer's tables are; the other rows of the bench run without it.
constexpr char kParentIndex[] = R"(CREATE INDEX "dbx_nodes_parent_id" ON "dbx_nodes" ("parent_id"))";

void BM_SmallCall(benchmark::State& state, std::string (*call)(int)) {
  std::string failed;
  if (Error e = FillLinkTables(*g_conn)) failed = e.Message();
  const bool indexed = call == &SmallToManyLoad;
  if (Error e = indexed && failed.empty() ? g_conn->ExecScript(Context(), kParentIndex) : Error()) {
    failed = e.Message();
  }
  int i = 0;
  for (auto _ : state) {
    if (!failed.empty()) break;
    failed = call(i++);
  }
  if (indexed) g_conn->ExecScript(Context(), R"(DROP INDEX IF EXISTS "dbx_nodes_parent_id")");
  if (!failed.empty()) state.SkipWithError(failed.c_str());
}

void RegisterLinkRows() {
  const std::pair<const char*, std::string (*)(int)> small[] = {
      {"BM_SmallCall/to_one_load_1", &SmallToOneLoad},
      {"BM_SmallCall/to_many_load_3", &SmallToManyLoad},
      {"BM_SmallCall/many_to_many_load_2", &SmallManyToManyLoad},
      {"BM_SmallCall/many_to_many_remove_2", &SmallRemove},
      {"BM_SmallCall/update_all_17", &SmallUpdateAll}};
  for (const auto& [name, fn] : small) {
    benchmark::RegisterBenchmark(name, &BM_SmallCall, fn)
        ->Iterations(kSmallCalls)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
  const std::pair<const char*, void (*)(benchmark::State&)> rows[] = {
      {"BM_LinkLoadToMany", &BM_LinkLoadToMany},
      {"BM_LinkLoadManyToMany", &BM_LinkLoadManyToMany},
      {"BM_LinkLoadToOne", &BM_LinkLoadToOne},
      {"BM_LinkRemoveHalf", &BM_LinkRemoveHalf}};
  for (const auto& [name, fn] : rows) {
    for (int n : {1024, 65536, 100000}) {
      benchmark::RegisterBenchmark(name, fn)
          ->Arg(n)
          ->Iterations(std::max(1, kLinkRecords / n))
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("BM_LinkRemoveRunsOfOneText", &BM_LinkRemoveRunsOfOneText)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_LinkLoadUnderDeadline", &BM_LinkLoadUnderDeadline)
      ->Arg(65536)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

// --- the small calls' runs of one text -------------------------------------------

// The small calls again, each kind on sessions of its own: kRunRounds
// rounds, each on a new Conn (outside a transaction, or in one that it
// rolls back), of kRunsOfOneText calls of the kind, other keys at each
// call, so that the first call is its text's first on that session. From
// its sixth run a prepared text may run with one plan the server keeps for
// it. Each session first reads the tables by another text. The counters:
// the median over the rounds of the mean time of one call in runs 1 to 5,
// 2 to 5 and 6 to 10, and the last over the first.
constexpr int kRunRounds = 100;
constexpr int kRunsOfOneText = 10;
constexpr char kRunsWarmUp[] =
    R"(SELECT 1 FROM (SELECT 1 FROM "dbx_nodes" LIMIT 1) n, (SELECT 1 FROM "dbx_tags" LIMIT 1) t, )"
    R"((SELECT 1 FROM "dbx_node_tags" LIMIT 1) l)";
constexpr char kRunsParentIndex[] = R"(CREATE INDEX "dbx_nodes_parent_id" ON "dbx_nodes" ("parent_id"))";

// A small call on `exec`, the i-th of its kind: its error's text, or "".
using SmallRun = std::string (*)(Executor& exec, int i);

dbxtest::DbxNodeSlice NodesFrom(const char* prefix, int from, int n) {
  dbxtest::DbxNodeSlice list;
  for (int k = 0; k < n; ++k) {
    list.push_back(std::make_shared<dbxtest::DbxNode>());
    list.back()->ID = prefix + std::to_string((from + k) % kLinkParents);
  }
  return list;
}

std::string RunToOneLoad(Executor& exec, int i) {
  dbxtest::DbxNodeSlice list = NodesFrom("c", i, 1);
  list[0]->ID += "_0";
  list[0]->ParentID = NullString("p" + std::to_string(i % kLinkParents));
  return list[0]->L.LoadParent(Context(), exec, false, list).Message();
}

std::string RunToManyLoad(Executor& exec, int i) {
  dbxtest::DbxNodeSlice list = NodesFrom("p", i * 3, 3);
  return list[0]->L.LoadParentChildren(Context(), exec, false, list).Message();
}

std::string RunManyToManyLoad(Executor& exec, int i) {
  dbxtest::DbxNodeSlice list = NodesFrom("p", i * 2, 2);
  return list[0]->L.LoadTags(Context(), exec, false, list).Message();
}

// Links that are not there, so that every call runs alike.
std::string RunRemove(Executor& exec, int i) {
  auto owner = NodesFrom("p", i, 1)[0];
  dbxtest::DbxTagSlice tags;
  for (int k = 0; k < 2; ++k) {
    tags.push_back(std::make_shared<dbxtest::DbxTag>());
    tags.back()->ID = "none" + std::to_string(i * 2 + k);
  }
  return owner->RemoveTags(Context(), exec, tags).Message();
}

template <int N>
std::string RunUpdateAll(Executor& exec, int i) {
  auto n = NodesFrom("p", i * N, N).UpdateAll(Context(), exec, {{"name", "small"}});
  return n ? "" : n.error().Message();
}

// Rows that are not there: the rows every other call reads stay.
template <int N>
std::string RunDeleteAll(Executor& exec, int i) {
  auto n = NodesFrom("none", i * N, N).DeleteAll(Context(), exec, false);
  return n ? "" : n.error().Message();
}

template <int N>
std::string RunReloadAll(Executor& exec, int i) {
  dbxtest::DbxNodeSlice list = NodesFrom("p", i * N, N);
  return list.ReloadAll(Context(), exec).Message();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_SmallCallRuns(benchmark::State& state, SmallRun call, bool in_tx) {
  std::string failed;
  if (Error e = FillLinkTables(*g_conn)) failed = e.Message();
  const bool indexed = call == &RunToManyLoad;
  if (Error e = indexed && failed.empty() ? g_conn->ExecScript(Context(), kRunsParentIndex) : Error()) {
    failed = e.Message();
  }
  static int next = 0;  // the keys' number, other keys at each call of the process
  std::vector<double> early, after_first, late;
  for (auto _ : state) {
    for (int round = 0; round < kRunRounds && failed.empty(); ++round) {
      state.PauseTiming();
      auto conn = Conn::Open(Context(), g_conninfo, g_options);
      if (!conn) {
        failed = conn.error().Message();
        break;
      }
      // The new session reads the tables' descriptions first, by another
      // text, so that the runs compare the call's own costs.
      if (Error e = (*conn)->ExecScript(Context(), kRunsWarmUp)) {
        failed = e.Message();
        break;
      }
      std::unique_ptr<Tx> tx;
      if (in_tx) {
        auto begun = (*conn)->Begin(Context());
        if (!begun) {
          failed = begun.error().Message();
          break;
        }
        tx = std::move(*begun);
      }
      Executor& exec = tx ? static_cast<Executor&>(*tx) : static_cast<Executor&>(**conn);
      state.ResumeTiming();
      double took[kRunsOfOneText];
      for (int run = 0; run < kRunsOfOneText && failed.empty(); ++run) {
        const auto start = std::chrono::steady_clock::now();
        failed = call(exec, next++);
        took[run] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      state.PauseTiming();
      if (tx && failed.empty()) failed = tx->Rollback(Context()).Message();
      tx.reset();
      conn->reset();
      state.ResumeTiming();
      if (!failed.empty()) break;
      early.push_back(std::accumulate(took, took + 5, 0.0) / 5 * 1e6);
      after_first.push_back(std::accumulate(took + 1, took + 5, 0.0) / 4 * 1e6);
      late.push_back(std::accumulate(took + 5, took + kRunsOfOneText, 0.0) / (kRunsOfOneText - 5) * 1e6);
    }
  }
  if (indexed) g_conn->ExecScript(Context(), R"(DROP INDEX IF EXISTS "dbx_nodes_parent_id")");
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  const double e = Median(early), l = Median(late);
  state.counters["runs_1_5_us"] = e;
  // Runs 2 to 5, the first's parse and preparing left out.
  state.counters["runs_2_5_us"] = Median(after_first);
  state.counters["runs_6_10_us"] = l;
  state.counters["late/early"] = l / e;
}

void RegisterSmallCallRuns() {
  const std::pair<const char*, SmallRun> kinds[] = {
      {"to_one_load_1", &RunToOneLoad},          {"to_many_load_3", &RunToManyLoad},
      {"many_to_many_load_2", &RunManyToManyLoad}, {"many_to_many_remove_2", &RunRemove},
      {"update_all_3", &RunUpdateAll<3>},        {"delete_all_3", &RunDeleteAll<3>},
      {"reload_all_3", &RunReloadAll<3>},        {"update_all_17", &RunUpdateAll<17>},
      {"delete_all_17", &RunDeleteAll<17>},      {"reload_all_17", &RunReloadAll<17>}};
  for (bool in_tx : {false, true}) {
    for (const auto& [kind, fn] : kinds) {
      const std::string name = std::string("BM_SmallCallRuns/") + kind + (in_tx ? "/in_tx" : "");
      const SmallRun call = fn;
      auto row = [call, in_tx](benchmark::State& s) { BM_SmallCallRuns(s, call, in_tx); };
      benchmark::RegisterBenchmark(name.c_str(), row)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

constexpr char kPooledInsert[] = R"(INSERT INTO public."dbx_items" ("name") VALUES ($1) RETURNING "id","size")";
constexpr char kPooledFind[] = R"(select * from public."dbx_items" where "id"=$1)";

// The insert and find rows, on the direct connection, and through the pooler
// when there is one.
void RegisterRows() {
  auto row = [](const char* name, auto fn) {
    benchmark::RegisterBenchmark(name, fn)->Iterations(kOps)->Unit(benchmark::kMicrosecond);
  };
  row("BM_RuntimeInsert", [](benchmark::State& s) { RuntimeInsert(s, *g_conn); });
  row("BM_RawInsert", [](benchmark::State& s) { RawInsert(s, g_conn->raw(), "raw_insert", kInsert); });
  row("BM_RuntimeFind", [](benchmark::State& s) { RuntimeFind(s, *g_conn, g_ids); });
  row("BM_RawFind", [](benchmark::State& s) { RawFind(s, g_conn->raw(), "raw_find", kFind, g_ids); });
  row("BM_RuntimeOne", [](benchmark::State& s) { RuntimeOne(s, *g_conn, g_ids); });
  row("BM_RuntimeOneJoinedSelect", [](benchmark::State& s) { RuntimeOneJoinedSelect(s, *g_conn, g_ids); });
  benchmark::RegisterBenchmark("BM_RuntimeAllSeeded", [](benchmark::State& s) { RuntimeAllSeeded(s, *g_conn); })
      ->Iterations(1000)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_RuntimeAllJoinedSelect",
                               [](benchmark::State& s) { RuntimeAllJoinedSelect(s, *g_conn); })
      ->Iterations(1000)
      ->Unit(benchmark::kMicrosecond);
  if (!g_pooled) return;
  row("BM_PooledRuntimeInsert", [](benchmark::State& s) { RuntimeInsert(s, *g_pooled); });
  row("BM_PooledRawInsert", [](benchmark::State& s) { RawInsert(s, g_pooled->raw(), nullptr, kPooledInsert); });
  row("BM_PooledRuntimeFind", [](benchmark::State& s) { RuntimeFind(s, *g_pooled, g_pooled_ids); });
  row("BM_PooledRawFind",
      [](benchmark::State& s) { RawFind(s, g_pooled->raw(), nullptr, kPooledFind, g_pooled_ids); });
}

// Forks the process and waits for the child, which ends at once; the
// process has opened its Conns (the cancel courier runs), and holds
// state.range(0) statement caches more than the bench's tables have.
void BM_Fork(benchmark::State& state) {
  std::vector<std::unique_ptr<StatementCache<int>>> caches;
  for (int i = 0; i < state.range(0); ++i) caches.push_back(std::make_unique<StatementCache<int>>());
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
      state.SkipWithError("fork failed");
      break;
    }
  }
}
BENCHMARK(BM_Fork)->Arg(0)->Arg(300)->Arg(3000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The *TypedCalls rows: 300 calls of one UPDATE that sets an array column
// of 17 records to a typed text[], on a session of the row's own, each as
// the last; in the AfterAnUntypedCall row the session's first call of the
// same text set the column to an untyped NULL. (The rows call the Conn
// itself: a list's UpdateAll runs unnamed, planned for its keys, and is
// never prepared.) Each text and its argument types is prepared once and
// runs under its name: "named_runs" counts the runs of the session's
// prepared statements of that text, which both rows should show as all
// their calls.
constexpr int kTypedCalls = 300;
constexpr std::size_t kTypedCallRecords = 17;

void RunTypedCalls(benchmark::State& state, bool untyped_first) {
  auto conn = Conn::Open(Context(), g_conninfo, g_options);
  if (!conn) {
    state.SkipWithError(conn.error().Message().c_str());
    return;
  }
  std::string failed;
  if (Error e = (*conn)->ExecScript(Context(), R"(DELETE FROM "dbx_probes")")) failed = e.Message();
  for (std::size_t i = 0; failed.empty() && i < kTypedCallRecords; ++i) {
    auto p = std::make_shared<dbxtest::DbxProbe>();
    p->ID = "typed-" + std::to_string(i);
    p->At = Time::FromUnixMicros(1'700'000'000'000'000);
    if (Error e = p->Insert(Context(), **conn, Columns::Infer())) failed = e.Message();
  }
  const std::string update = R"(UPDATE "dbx_probes" SET "n_texts"=$1 WHERE "id" LIKE 'typed-%')";
  if (failed.empty() && untyped_first) {
    const Value untyped[] = {Value::Null()};
    auto r = (*conn)->Exec(Context(), update, untyped);
    if (!r) failed = r.error().Message();
  }
  const Value typed[] = {Encode(StringArray{"a", "b"})};
  for (auto _ : state) {
    if (!failed.empty()) break;
    auto r = (*conn)->Exec(Context(), update, typed);
    if (!r) failed = r.error().Message();
  }
  auto named = (*conn)->QueryRow(Context(),
                                 "select coalesce(sum(generic_plans + custom_plans), 0) from pg_prepared_statements "
                                 R"(where statement like 'UPDATE "dbx_probes" SET "n_texts"%')",
                                 {});
  if (!named && failed.empty()) failed = named.error().Message();
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  state.counters["named_runs"] = std::stod(std::string(named->Get(0, 0).text));
}

void BM_TypedCalls(benchmark::State& state) { RunTypedCalls(state, false); }
void BM_TypedCallsAfterAnUntypedCall(benchmark::State& state) { RunTypedCalls(state, true); }
BENCHMARK(BM_TypedCalls)->Iterations(kTypedCalls)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedCallsAfterAnUntypedCall)->Iterations(kTypedCalls)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_RuntimeLargeArgument)->Arg(1)->Arg(100)->Arg(400)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeLargeArgumentWithDeadline)->Arg(1)->Arg(100)->Arg(400)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLargeArgument)->Arg(1)->Arg(100)->Arg(400)->Iterations(3)->Unit(benchmark::kMillisecond);

// --- the selection form ---------------------------------------------------------

// A query whose select takes no locking clause changes the rows that
// select returns, locked by a select of the table around it that checks
// the query's conditions and joins again, on the rows' newest versions;
// beside it the same rows written by hand without that check,
// `... IN (SELECT id FROM (<All's select>) q)`. The tables, in a schema of
// the row's own: 100,000 tags labelled l0 to l1941, each linked to 2 of 8
// nodes and every 50th to all 8 (212,000 links), with an index on the
// links' tag (else each deleted tag's cascade reads every link, and that
// is the whole cost of both forms). Each iteration runs both,
// in turns, each in a transaction rolled back after it; the counters are
// each one's time per statement and `runtime/by_hand`.
constexpr int kSelectionTags = 100000;
constexpr int kSelectionPairs = 30;

struct SelectionCase {
  std::int64_t rows;  // the rows both change
  Result<std::int64_t> (*call)(const Context&, Executor&);
  const char* by_hand;
  std::vector<Value> args;
};

// A row that times the runtime's call against the same rows written by
// hand, on a schema of its own: made with the test tables and `fill`'s
// scripts (each run alone: VACUUM takes no transaction block), then, one
// pair an iteration, `call(0, tx)` (the runtime's) and `call(1, tx)` (by
// hand) in turns, each in a transaction rolled back after it, the call
// alone timed; `check` refuses an answer with a text, which ends the row as
// a failure does. The counters are each one's time per call, in `unit`
// ("ms" or "us"), and `runtime/by_hand`; the schema is dropped at the end.
void RunInTurns(benchmark::State& state, const std::string& prefix, const std::vector<std::string>& fill,
                const char* unit, const std::function<Result<std::int64_t>(int, Executor&)>& call,
                const std::function<std::string(int, std::int64_t)>& check) {
  const std::string schema = prefix + std::to_string(getpid());
  auto admin = Conn::Open(Context(), g_conninfo);
  if (!admin) {
    state.SkipWithError(admin.error().Message().c_str());
    return;
  }
  std::string failed;
  if (Error e = (*admin)->ExecScript(Context(), "CREATE SCHEMA " + schema)) failed = e.Message();
  auto conn = Conn::Open(Context(), g_conninfo, "-c search_path=" + schema);
  if (failed.empty() && !conn) failed = conn.error().Message();
  if (failed.empty()) {
    Error e = (*conn)->ExecScript(Context(), std::string(dbxtest::SchemaDDL()));
    for (const std::string& script : fill) {
      if (!e) e = (*conn)->ExecScript(Context(), script);
    }
    if (e) failed = e.Message();
  }
  double seconds[2] = {0, 0};
  std::int64_t pair = 0;
  for (auto _ : state) {
    if (!failed.empty()) break;
    for (int k = 0; k < 2 && failed.empty(); ++k) {
      const int form = static_cast<int>((pair + k) % 2);  // 0: the runtime's, 1: by hand
      auto tx = (*conn)->Begin(Context());
      if (!tx) {
        failed = tx.error().Message();
        break;
      }
      const auto start = std::chrono::steady_clock::now();
      Result<std::int64_t> n = call(form, **tx);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      seconds[form] += took.count();
      if (Error e = (*tx)->Rollback(Context())) failed = e.Message();
      if (!n) {
        failed = n.error().Message();
      } else if (std::string refused = check(form, *n); !refused.empty()) {
        failed = std::move(refused);
      }
    }
    ++pair;
  }
  if (conn) conn->reset();
  (*admin)->ExecScript(Context(), "DROP SCHEMA " + schema + " CASCADE");
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  const double scale = std::string_view(unit) == "ms" ? 1e3 : 1e6;
  const auto runs = static_cast<double>(pair);
  state.counters[std::string("runtime_") + unit] = scale * seconds[0] / runs;
  state.counters[std::string("by_hand_") + unit] = scale * seconds[1] / runs;
  state.counters["runtime/by_hand"] = seconds[0] / seconds[1];
}

// The rows changed of a statement written by hand, run on `e`.
Result<std::int64_t> ChangedByHand(Executor& e, const char* sql, const std::vector<Value>& args) {
  auto r = e.Exec(Context(), sql, args);
  if (!r) return corvane::lib::errors::Fail(r.error());
  return r->RowsAffected();
}

void BM_SelectionForm(benchmark::State& state, const SelectionCase& c) {
  const std::string n = std::to_string(kSelectionTags - 1);
  std::vector<std::string> fill = {R"(
          INSERT INTO "dbx_nodes" ("id") SELECT 'n' || j FROM generate_series(0, 7) j;
          INSERT INTO "dbx_tags" ("id", "label") SELECT 't' || i, 'l' || (i % 1942) FROM generate_series(0, )" + n +
                                       R"() i;
          INSERT INTO "dbx_node_tags" SELECT 'n' || j, 't' || i FROM generate_series(0, )" + n +
                                       R"() i, generate_series(0, 7) j WHERE i % 50 = 0 OR j IN (i % 8, (i + 1) % 8);
          CREATE INDEX ON "dbx_node_tags" ("tag_id");)"};
  for (const char* table : {"dbx_nodes", "dbx_tags", "dbx_node_tags"}) {
    fill.push_back(std::string("VACUUM ANALYZE \"") + table + '"');
  }
  RunInTurns(
      state, "bench_selection_", fill, "ms",
      [&](int form, Executor& e) { return form == 0 ? c.call(Context(), e) : ChangedByHand(e, c.by_hand, c.args); },
      [&](int, std::int64_t changed) {
        return changed == c.rows ? std::string()
                                 : "changed " + std::to_string(changed) + " rows, not " + std::to_string(c.rows);
      });
}

const SelectionCase kGroupedDelete = {
    kSelectionTags / 50,
    [](const Context& ctx, Executor& e) {
      return dbxtest::DbxTags({qm::InnerJoin("dbx_node_tags on dbx_node_tags.tag_id = dbx_tags.id"),
                               qm::GroupBy("dbx_tags.id"), qm::Having("count(*) > ?", 4)})
          .DeleteAll(ctx, e, true);
    },
    R"(DELETE FROM "dbx_tags" WHERE "dbx_tags"."id" IN (SELECT id FROM (SELECT "dbx_tags".* FROM "dbx_tags" )"
    R"(INNER JOIN dbx_node_tags on dbx_node_tags.tag_id = dbx_tags.id WHERE ("dbx_tags"."deleted_at" is null) )"
    R"(GROUP BY dbx_tags.id HAVING count(*) > $1) q))",
    {Encode(std::int64_t{4})}};

const SelectionCase kDistinctOnUpdate = {
    1942,
    [](const Context& ctx, Executor& e) {
      return dbxtest::DbxTags({qm::Distinct("ON (dbx_tags.label) dbx_tags.*"), qm::OrderBy("dbx_tags.label, dbx_tags.id")})
          .UpdateAll(ctx, e, {{"label", "changed"}});
    },
    R"(UPDATE "dbx_tags" SET "label" = $1 WHERE "dbx_tags"."id" IN (SELECT id FROM (SELECT DISTINCT ON )"
    R"((dbx_tags.label) dbx_tags.* FROM "dbx_tags" WHERE ("dbx_tags"."deleted_at" is null) ORDER BY dbx_tags.label, )"
    R"(dbx_tags.id) q))",
    {Encode(std::string("changed"))}};

void RegisterSelectionRows() {
  const std::pair<const char*, const SelectionCase*> rows[] = {
      {"BM_SelectionForm/group_by_having_over_a_join_hard_delete", &kGroupedDelete},
      {"BM_SelectionForm/distinct_on_update", &kDistinctOnUpdate}};
  for (const auto& [name, c] : rows) {
    benchmark::RegisterBenchmark(name, [c = c](benchmark::State& s) { BM_SelectionForm(s, *c); })
        ->Iterations(kSelectionPairs)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
}

// --- a finisher of a table alone -------------------------------------------------

// Count, Exists, UpdateAll and DeleteAll of a query of the table alone, with
// a caller's select list of two columns or a star, beside the same
// statement written by hand without the list: each is one statement, whose
// cost is its round trip. The table: 1,000 tags, 10 of them labelled "a".
// Each iteration runs both, in turns, each in a transaction rolled back
// after it (the transaction's own statements are not timed); the counters
// are each one's time per call and `runtime/by_hand`.
constexpr int kFinisherPairs = 400;

struct FinisherCase {
  Result<std::int64_t> (*call)(const Context&, Executor&, std::vector<QueryMod>);
  const char* by_hand;
  std::vector<Value> args;
  bool rows;  // by_hand answers with rows (a count), not a command tag
};

void BM_TableAloneFinisher(benchmark::State& state, const FinisherCase& c, std::vector<QueryMod> (*mods)()) {
  std::int64_t answers[2] = {-1, -1};
  RunInTurns(
      state, "bench_finisher_",
      {R"(INSERT INTO "dbx_tags" ("id", "label") SELECT 't' || i, )"
       R"(CASE WHEN i % 100 = 0 THEN 'a' ELSE 'l' || i END FROM generate_series(0, 999) i)",
       R"(VACUUM ANALYZE "dbx_tags")"},
      "us",
      [&](int form, Executor& e) -> Result<std::int64_t> {
        if (form == 0) return c.call(Context(), e, mods());
        if (!c.rows) return ChangedByHand(e, c.by_hand, c.args);
        auto r = e.Query(Context(), c.by_hand, c.args);
        if (!r) return corvane::lib::errors::Fail(r.error());
        return std::stoll(std::string(r->Get(0, 0).text));
      },
      [&](int form, std::int64_t n) {
        answers[form] = n;
        if (answers[0] < 0 || answers[1] < 0 || answers[0] == answers[1]) return std::string();
        return "the runtime gave " + std::to_string(answers[0]) + ", by hand " + std::to_string(answers[1]);
      });
}

const FinisherCase kFinisherCount = {
    [](const Context& ctx, Executor& e, std::vector<QueryMod> m) { return dbxtest::DbxTags(std::move(m)).Count(ctx, e); },
    R"(SELECT COUNT(*) FROM "dbx_tags" WHERE label = $1 AND deleted_at IS NULL)", {Encode(std::string("a"))}, true};
const FinisherCase kFinisherExists = {
    [](const Context& ctx, Executor& e, std::vector<QueryMod> m) -> Result<std::int64_t> {
      auto any = dbxtest::DbxTags(std::move(m)).Exists(ctx, e);
      if (!any) return corvane::lib::errors::Fail(any.error());
      return *any ? 1 : 0;
    },
    R"(SELECT COUNT(*) FROM (SELECT 1 FROM "dbx_tags" WHERE label = $1 AND deleted_at IS NULL LIMIT 1) q)",
    {Encode(std::string("a"))}, true};
const FinisherCase kFinisherUpdate = {
    [](const Context& ctx, Executor& e, std::vector<QueryMod> m) {
      return dbxtest::DbxTags(std::move(m)).UpdateAll(ctx, e, {{"label", "changed"}});
    },
    R"(UPDATE "dbx_tags" SET "label" = $1 WHERE label = $2 AND deleted_at IS NULL)",
    {Encode(std::string("changed")), Encode(std::string("a"))}, false};
const FinisherCase kFinisherSoftDelete = {
    [](const Context& ctx, Executor& e, std::vector<QueryMod> m) {
      return dbxtest::DbxTags(std::move(m)).DeleteAll(ctx, e, false);
    },
    R"(UPDATE "dbx_tags" SET "deleted_at" = now() WHERE label = $1 AND deleted_at IS NULL)", {Encode(std::string("a"))},
    false};
const FinisherCase kFinisherHardDelete = {
    [](const Context& ctx, Executor& e, std::vector<QueryMod> m) {
      return dbxtest::DbxTags(std::move(m)).DeleteAll(ctx, e, true);
    },
    R"(DELETE FROM "dbx_tags" WHERE label = $1 AND deleted_at IS NULL)", {Encode(std::string("a"))}, false};

std::vector<QueryMod> TwoColumns() {
  return {qm::Select("dbx_tags.id", "dbx_tags.label"), qm::Where("dbx_tags.label = ?", "a")};
}
std::vector<QueryMod> Star() { return {qm::Select("*"), qm::Where("dbx_tags.label = ?", "a")}; }

void RegisterFinisherRows() {
  const std::pair<const char*, const FinisherCase*> finishers[] = {
      {"count", &kFinisherCount},
      {"exists", &kFinisherExists},
      {"update_all", &kFinisherUpdate},
      {"soft_delete_all", &kFinisherSoftDelete},
      {"hard_delete_all", &kFinisherHardDelete}};
  const std::pair<const char*, std::vector<QueryMod> (*)()> shapes[] = {{"two_columns", &TwoColumns},
                                                                        {"star", &Star}};
  for (const auto& [finisher, c] : finishers) {
    for (const auto& [shape, mods] : shapes) {
      benchmark::RegisterBenchmark(("BM_TableAloneFinisher/" + std::string(finisher) + "/" + shape).c_str(),
                                   [c = c, mods = mods](benchmark::State& s) { BM_TableAloneFinisher(s, *c, mods); })
          ->Iterations(kFinisherPairs)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

// Makes the pooler rows' table and fills it as the direct one.
Error OpenPooled(Conn& admin, const std::string& pooler) {
  const std::string_view ddl = dbxtest::SchemaDDL();
  const std::size_t from = ddl.find(R"(CREATE TABLE "dbx_items")");
  const std::size_t to = ddl.find(");", from);
  if (from == std::string_view::npos || to == std::string_view::npos) return corvane::lib::errors::New("no dbx_items in the DDL");
  std::string create(ddl.substr(from, to + 2 - from));
  create.replace(0, std::string_view("CREATE TABLE ").size(), "CREATE TABLE public.");
  if (Error e = admin.ExecScript(Context(), create)) return e;
  auto conn = Conn::Open(Context(), pooler);
  if (!conn) return conn.error();
  g_pooled = std::move(*conn);
  for (int i = 0; i < 1000; ++i) {
    auto r = g_pooled->QueryRow(Context(), kPooledInsert, std::vector<Value>{Encode(std::string("seed"))});
    if (!r) return r.error();
    g_pooled_ids.emplace_back(r->Get(0, 0).text);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const char* pg = std::getenv("CORVANE_TEST_PG");
  if (pg == nullptr || *pg == '\0') {
    std::cerr << "dbx_benchmark: set CORVANE_TEST_PG to a PostgreSQL connection string\n";
    return 2;
  }
  g_conninfo = pg;
  const std::string schema = "bench_" + std::to_string(getpid());
  auto admin = Conn::Open(Context(), pg);
  if (!admin) {
    std::cerr << "dbx_benchmark: " << admin.error().Message() << "\n";
    return 1;
  }
  if (Error e = (*admin)->ExecScript(Context(), "CREATE SCHEMA " + schema)) {
    std::cerr << "dbx_benchmark: " << e.Message() << "\n";
    return 1;
  }
  int rc = 0;
  {
    g_options = "-c search_path=" + schema;
    auto conn = Conn::Open(Context(), pg, g_options);
    Error e = conn ? (*conn)->ExecScript(Context(), std::string(dbxtest::SchemaDDL()))
                   : conn.error();
    if (e) {
      std::cerr << "dbx_benchmark: " << e.Message() << "\n";
      rc = 1;
    } else {
      g_conn = std::move(*conn);
      for (int i = 0; i < 1000; ++i) {
        dbxtest::DbxItem item;
        item.Name = "seed";
        if (Error err = item.Insert(Context(), *g_conn, Columns::Infer())) {
          std::cerr << "dbx_benchmark: " << err.Message() << "\n";
          return 1;
        }
        g_ids.push_back(item.ID);
      }
      const char* pooler = std::getenv("CORVANE_TEST_PGBOUNCER");
      const bool pooled = pooler != nullptr && *pooler != '\0';
      if (pooled) {
        if (Error err = OpenPooled(**admin, pooler)) {
          std::cerr << "dbx_benchmark: through the pooler: " << err.Message() << "\n";
          return 1;
        }
      }
      benchmark::Initialize(&argc, argv);
      RegisterRows();
      RegisterListRows();
      RegisterLinkRows();
      RegisterSmallCallRuns();
      RegisterSelectionRows();
      RegisterFinisherRows();
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      g_conn.reset();
      g_pooled.reset();
      if (pooled) (*admin)->ExecScript(Context(), R"(DROP TABLE public."dbx_items")");
    }
  }
  (*admin)->ExecScript(Context(), "DROP SCHEMA " + schema + " CASCADE");
  return rc;
}
