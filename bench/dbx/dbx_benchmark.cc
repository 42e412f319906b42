// Inserts and finds through the data-access runtime against the same
// statements through plain libpq prepared statements, on one connection to
// the server named by CORVANE_TEST_PG (start one with scripts/pg.sh); and one
// large argument (in MB) through the runtime, with and without a deadline,
// against plain libpq in its blocking mode on a connection of its own.
//
//   CORVANE_TEST_PG="host=... dbname=postgres" build/bench/dbx/dbx_benchmark
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include "lib/dbx/dbxtest/dbxtest.h"

namespace {

using namespace corvane::lib::dbx;

constexpr int kOps = 10000;
constexpr char kInsert[] = R"(INSERT INTO "dbx_items" ("name") VALUES ($1) RETURNING "id","size")";
constexpr char kFind[] = R"(select * from "dbx_items" where "id"=$1)";

std::unique_ptr<Conn> g_conn;
std::vector<std::string> g_ids;
std::string g_conninfo;

// What the raw path reads into: the same fields as the record.
struct RawItem {
  std::string id, name, note;
  std::int64_t size = 0;
  bool note_valid = false;
};

void BM_RuntimeInsert(benchmark::State& state) {
  const Context ctx;
  int n = 0;
  for (auto _ : state) {
    dbxtest::DbxItem item;
    item.Name = "runtime-" + std::to_string(n++);
    if (Error e = item.Insert(ctx, *g_conn, Columns::Infer())) {
      state.SkipWithError(e.Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(item.ID);
  }
}

void BM_RawInsert(benchmark::State& state) {
  PGconn* c = g_conn->raw();
  PGresult* prep = PQprepare(c, "raw_insert", kInsert, 1, nullptr);
  PQclear(prep);
  int n = 0;
  for (auto _ : state) {
    RawItem item;
    item.name = "raw-" + std::to_string(n++);
    const char* values[] = {item.name.c_str()};
    PGresult* r = PQexecPrepared(c, "raw_insert", 1, values, nullptr, nullptr, 0);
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

void BM_RuntimeFind(benchmark::State& state) {
  const Context ctx;
  std::size_t i = 0;
  for (auto _ : state) {
    auto item = dbxtest::FindDbxItem(ctx, *g_conn, g_ids[i++ % g_ids.size()]);
    if (!item) {
      state.SkipWithError(item.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize((*item)->Size);
  }
}

void BM_RawFind(benchmark::State& state) {
  PGconn* c = g_conn->raw();
  PGresult* prep = PQprepare(c, "raw_find", kFind, 1, nullptr);
  PQclear(prep);
  std::size_t i = 0;
  for (auto _ : state) {
    const char* values[] = {g_ids[i++ % g_ids.size()].c_str()};
    PGresult* r = PQexecPrepared(c, "raw_find", 1, values, nullptr, nullptr, 0);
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

BENCHMARK(BM_RuntimeInsert)->Iterations(kOps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawInsert)->Iterations(kOps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuntimeFind)->Iterations(kOps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawFind)->Iterations(kOps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuntimeLargeArgument)->Arg(1)->Arg(100)->Arg(400)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeLargeArgumentWithDeadline)->Arg(1)->Arg(100)->Arg(400)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLargeArgument)->Arg(1)->Arg(100)->Arg(400)->Iterations(3)->Unit(benchmark::kMillisecond);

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
    auto conn = Conn::Open(Context(), pg, "-c search_path=" + schema);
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
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      g_conn.reset();
    }
  }
  (*admin)->ExecScript(Context(), "DROP SCHEMA " + schema + " CASCADE");
  return rc;
}
