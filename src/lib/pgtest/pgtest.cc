#include "lib/pgtest/pgtest.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "lib/pgtest/bound.h"

namespace corvane::lib::pgtest {
namespace {

errors::Error ResultError(PGresult* res, pg_conn* conn) {
  ExecStatusType st = PQresultStatus(res);
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return {};
  const char* msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  std::string text = msg ? msg : "unknown error";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return errors::New(text);
}

}  // namespace

errors::Result<std::unique_ptr<Conn>> Conn::Open(const std::string& conninfo) {
  pg_conn* c = PQconnectdb((conninfo + " connect_timeout=10").c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(c);
    PQfinish(c);
    return errors::Fail(errors::New("connect to the test database: {}", msg));
  }
  return std::unique_ptr<Conn>(new Conn(c));
}

Conn::~Conn() { PQfinish(conn_); }

errors::Error Conn::Exec(std::string_view sql) {
  PGresult* res = PQexec(conn_, std::string(sql).c_str());
  errors::Error err = ResultError(res, conn_);
  PQclear(res);
  return err;
}

errors::Result<std::vector<Row>> Conn::Query(std::string_view sql, const std::vector<Value>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const Value& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* res = PQexecParams(conn_, std::string(sql).c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
  if (errors::Error err = ResultError(res, conn_)) {
    PQclear(res);
    return errors::Fail(err);
  }
  std::vector<Row> rows;
  for (int r = 0; r < PQntuples(res); ++r) {
    Row row;
    for (int f = 0; f < PQnfields(res); ++f) {
      row.push_back(PQgetisnull(res, r, f) ? Value() : Value(PQgetvalue(res, r, f)));
    }
    rows.push_back(std::move(row));
  }
  PQclear(res);
  return rows;
}

void SchemaTest::SetUp() {
  ArmTheBound();
  const char* conninfo = std::getenv("CORVANE_TEST_PG");
  if (conninfo == nullptr || *conninfo == '\0') {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true") {
      GTEST_FAIL() << "CORVANE_TEST_PG is not set; database tests need the server scripts/test.sh starts";
    }
    GTEST_SKIP() << "CORVANE_TEST_PG is not set";
  }
  auto conn = Conn::Open(conninfo);
  if (!conn) GTEST_FAIL() << conn.error().Message();
  db_ = std::move(*conn);

  std::random_device rd;
  schema_ = "t_" + std::to_string(getpid()) + "_" + std::to_string(rd() % 1000000000);
  if (errors::Error err = db_->Exec("SET client_min_messages TO warning; CREATE SCHEMA " + schema_ + "; SET search_path TO " + schema_)) {
    GTEST_FAIL() << err.Message();
  }
}

void SchemaTest::TearDown() {
  if (db_ && !schema_.empty()) {
    if (errors::Error err = db_->Exec("DROP SCHEMA " + schema_ + " CASCADE")) ADD_FAILURE() << err.Message();
  }
  db_.reset();
  DisarmTheBound();
}

}  // namespace corvane::lib::pgtest
