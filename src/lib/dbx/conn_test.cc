// The executor under database faults, against a real server: transactions
// whose end cannot be sent or whose outcome is unknown, a commit the server
// turned into a rollback, scripts with a failing later statement, waits on a
// server or network that does not answer, and prepared statements after
// deadlines at their first use.
//
// No verdict rests on timing: a statement that must be in flight when its
// deadline hits waits on the server far longer than the deadline (pg_sleep,
// a trigger that sleeps), and a call that must return at all runs under a
// watchdog that only a hang reaches.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <future>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/testing/fault_proxy.h"
#include "lib/dbx/testing/pgtest.h"

namespace corvane::lib::dbx {
namespace {

using errors::New;
using testing::FaultProxy;
using testing::SilentServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kClosed = "database connection closed: ";

// Runs `fn` on a thread of its own and returns what it returns. A call that
// has not returned after this long hangs: the test binary stops there.
template <typename F>
auto Returns(F fn) -> decltype(fn()) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto done = task.get_future();
  std::thread t(std::move(task));
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fprintf(stderr, "FATAL: a database call did not return: it hangs\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  t.join();
  return done.get();
}

Context Within(int ms) { return Context().WithTimeout(std::chrono::milliseconds(ms)); }
Context Ended() { return Context().WithDeadline(Context::Clock::now() - std::chrono::seconds(1)); }

template <typename T>
Error ErrOf(const Result<T>& r) {
  return r ? Error() : r.error();
}

std::string One(Executor& ex, const std::string& sql) {
  auto r = ex.QueryRow(Context(), sql, {});
  if (!r) return "error: " + r.error().Message();
  Cell c = r->Get(0, 0);
  return c.null ? "NULL" : std::string(c.text);
}

class ConnFaultsTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override {
    return R"(
      CREATE TABLE k (id int PRIMARY KEY, note text);
      CREATE FUNCTION sleep_long() RETURNS trigger LANGUAGE plpgsql
        AS $$ BEGIN PERFORM pg_sleep(3600); RETURN NULL; END $$;
      CREATE TABLE slow (id int);
      CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON slow
        DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION sleep_long();
    )";
  }

  static Result<std::unique_ptr<Conn>> Open(const Context& ctx, const std::string& conninfo,
                                            const std::string& options = "") {
    return Conn::Open(ctx, conninfo, options);
  }

  std::string Pid(Conn& c) { return One(c, "select pg_backend_pid()"); }

  // The session's state as the server shows it to other sessions, or "gone".
  std::string State(const std::string& pid) {
    auto r = conn().QueryRow(Context(), "select state from pg_stat_activity where pid = $1",
                             std::vector<Value>{Encode(pid)});
    if (!r) return r.error() == ErrNoRows() ? "gone" : "error: " + r.error().Message();
    return std::string(r->Get(0, 0).text);
  }

  // Waits until the server has ended the session; false if it never does.
  bool Gone(const std::string& pid) {
    return Returns([&] {
      while (State(pid) != "gone") std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return true;
    });
  }

  void Terminate(const std::string& pid) {
    One(conn(), "select pg_terminate_backend(" + pid + ")");
  }

  std::string Rows(const std::string& where) { return One(conn(), "select count(*) from k where " + where); }
};

// --- A transaction is finished only when the server says so ------------------------

struct EndCase {
  const char* name;
  // Ends the transaction, which has inserted row 1; returns what the end returned.
  std::function<Error(Conn&, std::unique_ptr<Tx>&)> end;
  bool want_deadline;  // the end returns the context's error
  bool closed;         // the Conn refuses later use and its session ends
};

Error TimeOut(Executor& ex, const Context& ctx) {
  auto r = ex.Exec(ctx, "select pg_sleep(3600)", {});
  return r ? New("the statement did not hit its deadline") : r.error();
}

const EndCase kEndCases[] = {
    {"RollbackWithTheContextAStatementRanOutOf",
     [](Conn&, std::unique_ptr<Tx>& tx) {
       Context ctx = Within(200);
       EXPECT_TRUE(TimeOut(*tx, ctx) == ErrDeadlineExceeded());
       return tx->Rollback(ctx);
     },
     true, true},
    {"CommitWithTheContextAStatementRanOutOf",
     [](Conn&, std::unique_ptr<Tx>& tx) {
       Context ctx = Within(200);
       EXPECT_TRUE(TimeOut(*tx, ctx) == ErrDeadlineExceeded());
       return tx->Commit(ctx);
     },
     true, true},
    {"CommitWithAnEndedContext", [](Conn&, std::unique_ptr<Tx>& tx) { return tx->Commit(Ended()); },
     true, true},
    {"RollbackWithAnEndedContext",
     [](Conn&, std::unique_ptr<Tx>& tx) { return tx->Rollback(Ended()); }, true, true},
    {"DroppedAfterAStatementRanOutOfTime",
     [](Conn&, std::unique_ptr<Tx>& tx) {
       EXPECT_TRUE(TimeOut(*tx, Within(200)) == ErrDeadlineExceeded());
       tx.reset();
       return Error();
     },
     false, false},
    {"CommitTheDeadlineStopsAtTheServer",
     [](Conn&, std::unique_ptr<Tx>& tx) {
       EXPECT_FALSE(ErrOf(tx->Exec(Context(), "INSERT INTO slow VALUES (1)", {})));
       return tx->Commit(Within(200));  // the deferred trigger sleeps
     },
     true, false},
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class TxEndTest : public ConnFaultsTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TxEndTest, ServerAndConnAgreeOnTheOutcome) {
  const EndCase& tc = GetParam();
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  const std::string pid = Pid(*c);
  auto tx = c->Begin(Context());
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  ASSERT_FALSE(ErrOf((*tx)->Exec(Context(), "INSERT INTO k VALUES (1)", {})));

  Error err = tc.end(*c, *tx);
  if (tc.want_deadline) {
    EXPECT_TRUE(err == ErrDeadlineExceeded()) << err.Message();
  } else {
    EXPECT_FALSE(err) << err.Message();
  }
  if (tc.closed) {
    // Every later use fails at once, and nothing more reaches the server.
    auto later = c->Exec(Context(), "INSERT INTO k VALUES (2)", {});
    ASSERT_FALSE(later.has_value());
    EXPECT_THAT(later.error().Message(), StartsWith(kClosed));
    auto again = c->Begin(Context());
    ASSERT_FALSE(again.has_value());
    EXPECT_THAT(again.error().Message(), StartsWith(kClosed));
    if (*tx) {
      EXPECT_THAT(ErrOf((*tx)->Exec(Context(), "select 1", {})).Message(), StartsWith(kClosed));
    }
    tx->reset();
    // The session is closed, so the server rolled the transaction back.
    EXPECT_TRUE(Gone(pid));
  } else {
    tx->reset();
    EXPECT_EQ(State(pid), "idle");  // not "idle in transaction"
    EXPECT_FALSE(ErrOf(c->Exec(Context(), "INSERT INTO k VALUES (2)", {})));
    EXPECT_EQ(Rows("id = 2"), "1");  // committed: other sessions see it
  }
  EXPECT_EQ(Rows("id = 1"), "0");
  c.reset();
  EXPECT_EQ(Rows("id = 1"), "0");
}

INSTANTIATE_TEST_SUITE_P(Cases, TxEndTest, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnFaultsTest, CommitOfAnAbortedTransactionSaysItWasRolledBack) {
  auto tx = conn().Begin(Context());
  ASSERT_TRUE(tx.has_value());
  ASSERT_FALSE(ErrOf((*tx)->Exec(Context(), "INSERT INTO k VALUES (1)", {})));
  auto dup = (*tx)->Exec(Context(), "INSERT INTO k VALUES (1)", {});  // the caller handles it
  ASSERT_FALSE(dup.has_value());
  const auto* pg = errors::As<PgError>(dup.error());
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->sqlstate(), "23505");

  EXPECT_EQ((*tx)->Commit(Context()).Message(),
            "the transaction was rolled back, not committed: a statement in it had failed");
  EXPECT_EQ((*tx)->Commit(Context()).Message(), "transaction has already been committed or rolled back");
  EXPECT_EQ(Rows("true"), "0");

  // The session is idle and usable; a rollback of an aborted transaction is
  // what was asked for.
  tx = conn().Begin(Context());
  ASSERT_TRUE(tx.has_value());
  EXPECT_TRUE(ErrOf((*tx)->Exec(Context(), "select 1/0", {})));
  EXPECT_FALSE((*tx)->Rollback(Context()));
  tx = conn().Begin(Context());
  ASSERT_TRUE(tx.has_value());
  ASSERT_FALSE(ErrOf((*tx)->Exec(Context(), "INSERT INTO k VALUES (1)", {})));
  EXPECT_FALSE((*tx)->Commit(Context()));
  EXPECT_EQ(Rows("true"), "1");
}

// --- Scripts ----------------------------------------------------------------------

struct ScriptCase {
  const char* name;
  const char* script;
  const char* want_error;  // empty: none
  const char* check;       // a query and its answer afterwards
  const char* want;
};

const ScriptCase kScriptCases[] = {
    {"LaterStatementFails", "CREATE TABLE t1 (x int); SELECT 1/0;", "division by zero (SQLSTATE 22012)",
     "select to_regclass('t1') is null", "t"},
    {"LaterInsertOfTheSameKey", "INSERT INTO k VALUES (5, 'a'); INSERT INTO k VALUES (5, 'b');",
     "duplicate key value violates unique constraint \"k_pkey\" (SQLSTATE 23505)",
     "select count(*) from k", "0"},
    {"FirstStatementFails", "SELECT 1/0; CREATE TABLE t2 (x int);", "division by zero (SQLSTATE 22012)",
     "select to_regclass('t2') is null", "t"},
    {"EveryStatementSucceeds", "CREATE TABLE t3 (x int); INSERT INTO t3 VALUES (1), (2);", "",
     "select count(*) from t3", "2"},
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptTest : public ConnFaultsTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, ReturnsTheFailingStatementsError) {
  const ScriptCase& tc = GetParam();
  Error err = conn().ExecScript(Context(), tc.script);
  EXPECT_EQ(err.Message(), tc.want_error);
  EXPECT_EQ(One(conn(), tc.check), tc.want);
  EXPECT_EQ(One(conn(), "select 7"), "7");  // the session is usable
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptTest, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Waits on a server or network that does not answer ----------------------------

struct WaitCase {
  const char* name;
  // Sets the proxy's fault and runs the call that must end at its deadline.
  std::function<Error(FaultProxy&, Conn&)> run;
  bool closed;  // the wait was cut: the Conn refuses later use
};

const WaitCase kWaitCases[] = {
    {"CancelHeldUnanswered",
     [](FaultProxy& p, Conn& c) {
       p.SetCancels(FaultProxy::Cancels::kHold);
       return TimeOut(c, Within(300));
     },
     true},
    {"CancelClosedUnanswered",
     [](FaultProxy& p, Conn& c) {
       p.SetCancels(FaultProxy::Cancels::kClose);
       return TimeOut(c, Within(300));
     },
     true},
    {"SessionGoneSilent",
     [](FaultProxy& p, Conn& c) {
       p.GoSilent();
       auto r = c.Exec(Within(500), "select 1", {});
       return r ? New("the statement returned") : r.error();
     },
     true},
    {"CommitInASessionGoneSilent",
     [](FaultProxy& p, Conn& c) {
       auto tx = c.Begin(Context());
       if (!tx) return tx.error();
       EXPECT_FALSE(ErrOf((*tx)->Exec(Context(), "INSERT INTO k VALUES (7)", {})));
       p.GoSilent();
       return (*tx)->Commit(Within(300));
     },
     true},
    {"CancelPassed",
     [](FaultProxy&, Conn& c) { return TimeOut(c, Within(300)); },
     false},
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitTest : public ConnFaultsTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitTest, EndsAtTheDeadline) {
  const WaitCase& tc = GetParam();
  auto proxy = FaultProxy::Start(conninfo());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  auto c = Open(Context(), (*proxy)->conninfo(), server_options());
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  const std::string pid = Pid(**c);

  Error err = Returns([&] { return tc.run(**proxy, **c); });
  EXPECT_TRUE(err == ErrDeadlineExceeded()) << err.Message();
  auto later = (*c)->Exec(Context(), "select 1", {});
  if (tc.closed) {
    ASSERT_FALSE(later.has_value());
    EXPECT_THAT(later.error().Message(), StartsWith(kClosed));
  } else {
    EXPECT_TRUE(later.has_value()) << later.error().Message();
    EXPECT_EQ((*proxy)->cancels_seen(), 1);
  }
  c->reset();
  Terminate(pid);  // a sleep the cancel never reached
  proxy->reset();
  EXPECT_TRUE(Gone(pid));
  EXPECT_EQ(Rows("id = 7"), "0");
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitTest, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
  const char* name;
  bool complete_startup;  // the listener opens the session, then says nothing
  int deadline_ms;        // 0: none; the fixed bound of Open applies
  const char* want;
};

const OpenCase kOpenCases[] = {
    {"SilentAfterStartUp", true, 300, "configuring the session: context deadline exceeded"},
    {"SilentAfterStartUpWithoutDeadline", true, 0, "configuring the session: timeout expired"},
    {"SilentDuringStartUp", false, 300, "connecting to the database: context deadline exceeded"},
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenTest, EndsAtTheDeadlineOrTheFixedBound) {
  const OpenCase& tc = GetParam();
  auto server = SilentServer::Start(tc.complete_startup);
  ASSERT_TRUE(server.has_value()) << server.error().Message();
  const Context ctx = tc.deadline_ms ? Within(tc.deadline_ms) : Context();
  auto c = Returns([&] { return Conn::Open(ctx, (*server)->conninfo()); });
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().Message(), tc.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Prepared statements ----------------------------------------------------------

TEST_F(ConnFaultsTest, DeadlinesAtFirstUseLeaveNoUncountedPreparedStatement) {
  auto proxy = FaultProxy::Start(conninfo());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  auto c = Open(Context(), (*proxy)->conninfo(), server_options());
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  constexpr int kTexts = 20;
  auto text = [](int i) { return "select $1::int + " + std::to_string(i); };
  for (int i = 0; i < kTexts; ++i) {
    // The server prepares the statement; its answer comes after the deadline.
    (*proxy)->HoldRepliesUntilCancel();
    auto r = Returns([&] { return (*c)->Query(Within(100), text(i), std::vector<Value>{Encode(i)}); });
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error() == ErrDeadlineExceeded()) << r.error().Message();
  }
  EXPECT_EQ((*proxy)->cancels_seen(), kTexts);
  for (int i = 0; i < kTexts; ++i) {
    auto r = (*c)->Query(Context(), text(i), std::vector<Value>{Encode(i)});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->Get(0, 0).text, std::to_string(2 * i));
  }
  // One per text, and the count's own.
  EXPECT_EQ(One(**c, "select count(*) from pg_prepared_statements"), std::to_string(kTexts + 1));
}

}  // namespace
}  // namespace corvane::lib::dbx
