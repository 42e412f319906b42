// Database tests against the PostgreSQL server named by CORVANE_TEST_PG (a
// libpq connection string, set by scripts/test.sh). Without it a test is
// skipped, except under CI=true, where it fails; a server that cannot be
// reached always fails the test.
#ifndef CORVANE_LIB_PGTEST_PGTEST_H_
#define CORVANE_LIB_PGTEST_PGTEST_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib/errors/errors.h"

struct pg_conn;

namespace corvane::lib::pgtest {

using Value = std::optional<std::string>;  // a text value or NULL
using Row = std::vector<Value>;

class Conn {
 public:
  static errors::Result<std::unique_ptr<Conn>> Open(const std::string& conninfo);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs one or more statements without parameters.
  errors::Error Exec(std::string_view sql);
  // Runs one statement with text parameters (types left to the server) and
  // returns its rows as text.
  errors::Result<std::vector<Row>> Query(std::string_view sql, const std::vector<Value>& params = {});

  pg_conn* raw() const { return conn_; }

 private:
  explicit Conn(pg_conn* conn) : conn_(conn) {}
  pg_conn* conn_;
};

// A test with a connection and a schema of its own (tests run in parallel),
// first on the connection's search path; the schema is dropped afterwards.
// It runs within the bound of every database test (bound.h): still running
// 150 s after its set-up began, it is named and the process ends with
// status 1.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Conn& db() { return *db_; }
  const std::string& schema() const { return schema_; }

 private:
  std::unique_ptr<Conn> db_;
  std::string schema_;
};

}  // namespace corvane::lib::pgtest

#endif  // CORVANE_LIB_PGTEST_PGTEST_H_
