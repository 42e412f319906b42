// A GoogleTest fixture for tests against the PostgreSQL server that
// scripts/test.sh starts (connection string in CORVANE_TEST_PG).
//
// Each test gets a schema of its own, so tests run in parallel, with the
// fixture's DDL applied; the schema is dropped afterwards. Without
// CORVANE_TEST_PG the tests are skipped, except under CI=true, where they
// fail; a server that cannot be reached always fails them. A test still
// running 150 s after its set-up began hangs: its name is written and the
// process ends with status 1.
#ifndef CORVANE_LIB_DBX_TESTING_PGTEST_H_
#define CORVANE_LIB_DBX_TESTING_PGTEST_H_

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dbx/conn.h"
#include "lib/pgtest/bound.h"

namespace corvane::lib::dbx::testing {

class PgTest : public ::testing::Test {
 protected:
  // The DDL applied to the test's schema.
  virtual std::string_view Ddl() const = 0;

  void SetUp() override;
  void TearDown() override;

  // The fixture's connection, on the test's schema.
  Conn& conn() { return *conn_; }
  // Another connection on the test's schema.
  std::unique_ptr<Conn> Connect();
  const std::string& schema() const { return schema_; }
  // What Connect() opens its connections with.
  const std::string& conninfo() const { return conninfo_; }
  const std::string& server_options() const { return options_; }

  // A context whose debug trace goes to trace(); ClearTrace() empties it.
  Context Traced() const { return Context().WithDebug(true).WithDebugWriter(&trace_); }
  std::string trace() const { return trace_.str(); }
  void ClearTrace() { trace_.str(""); }

  // The statements of the trace, each with its line of arguments.
  struct Sent {
    std::string sql;
    std::string args;
  };
  std::vector<Sent> TracedStatements() const;
  std::vector<std::string> TracedSqls() const;

  // Drops every foreign key of the test's schema, for tests that write rows
  // without the rows they point at.
  Error DropForeignKeys();

  // For tests through the transaction-mode pooler of scripts/test.sh
  // (CORVANE_TEST_PGBOUNCER), called from SetUp after PgTest's: without it
  // the test is skipped, or fails under CI=true (SetUp then returns). Run
  // by ctest, a test that is not under the pooler's resource lock,
  // shared_pooler (CORVANE_TEST_LOCKS, corvane_test_lock), fails there:
  // the tests that hold every server session of the pooler would run
  // beside it.
  void RequirePooler();
  const std::string& pooler() const { return pooler_; }
  // A connection through the pooler; its sessions have no search_path of
  // the test's.
  std::unique_ptr<Conn> Pooled();
  // Holds as many of the pooler's server sessions as `paths` has entries,
  // each in a transaction of its own, while it sets that session's
  // search_path (an empty entry resets it), so that later clients meet the
  // sessions so.
  void SetPoolSearchPaths(const std::vector<std::string>& paths);

 private:
  std::string conninfo_;
  std::string options_;
  std::string schema_;
  std::string pooler_;
  std::unique_ptr<Conn> admin_;
  std::unique_ptr<Conn> conn_;
  mutable std::ostringstream trace_;
};

// Runs `run` where it goes out of scope, by whatever way out of the test.
struct AtExit {
  std::function<void()> run;
  ~AtExit() { run(); }
};

// Other clients of the pooler, each running `statement` again and again on
// its Conn, so that a test's calls outside a transaction reach one server
// session or another; a client whose call fails stops. They stop and are
// joined at Stop() or at the end of the PoolChurn, however the test ends.
class PoolChurn {
 public:
  PoolChurn(std::vector<std::unique_ptr<Conn>> clients, std::string statement);
  ~PoolChurn() { Stop(); }
  PoolChurn(const PoolChurn&) = delete;
  PoolChurn& operator=(const PoolChurn&) = delete;
  void Stop();
  // The clients' Conns, which stay for a look once they have stopped.
  const std::vector<std::unique_ptr<Conn>>& clients() const { return clients_; }

 private:
  std::vector<std::unique_ptr<Conn>> clients_;
  std::atomic<bool> done_ = false;
  std::vector<std::jthread> threads_;
};

// The test server's connection string (CORVANE_TEST_PG), for a test that
// opens its connections itself and makes no schema: without it the test is
// skipped, or fails under CI=true, and `*conninfo` is left empty (the
// caller returns).
void RequireServer(std::string* conninfo);

// The bound of PgTest (lib/pgtest/bound.h), for a database test that is no
// PgTest: its SetUp arms it first, and its TearDown disarms it (a test
// still running 150 s after ArmTheBound hangs: its name is written and the
// process ends with status 1).
using pgtest::ArmTheBound;
using pgtest::DisarmTheBound;

// Ends a death test's child: its failures written to its standard error,
// which the test shows, and its status 1 when there were any, else 0.
[[noreturn]] void ExitWithFailures();

}  // namespace corvane::lib::dbx::testing

#endif  // CORVANE_LIB_DBX_TESTING_PGTEST_H_
