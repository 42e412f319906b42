// The executor under database faults, against a real server: transactions
// whose end cannot be sent or whose outcome is unknown, a transaction
// dropped while its server process is stopped, a commit the server turned
// into a rollback, scripts with a failing later statement, waits on a
// server or network that does not answer, many waits ended at once, hosts
// that do not answer the start-up, and prepared statements after deadlines
// at their first use or dropped by the session.
//
// No verdict rests on a race: a statement that must be in flight when its
// deadline hits waits on the server far longer than the deadline (pg_sleep,
// a trigger that sleeps), a stop that must come during a call comes once the
// peer has seen the call begin, and a call that must return at all runs
// under a watchdog that only a hang reaches. One verdict is a time: a
// dropped transaction ends within its bound and a margin of seconds.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "lib/dbx/cancel.h"
#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/fault_proxy.h"
#include "lib/dbx/testing/pgtest.h"

namespace corvane::lib::dbx {
namespace {

using testing::ErrOf;
using testing::One;
using errors::New;
using testing::FaultProxy;
using testing::OptionsOf;
using testing::Returns;
using testing::SilentServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kClosed = "database connection closed: ";


Context Within(int ms) { return Context().WithTimeout(std::chrono::milliseconds(ms)); }
Context Ended() { return Context().WithDeadline(Context::Clock::now() - std::chrono::seconds(1)); }


class ConnFaultsTest : public testing::PgTest {
 public:
  std::string_view Ddl() const override {
    return R"(
      CREATE TABLE k (id int PRIMARY KEY, note text);
      CREATE FUNCTION sleep_long() RETURNS trigger LANGUAGE plpgsql
        AS $$ BEGIN PERFORM pg_sleep(3600); RETURN NULL; END $$;
      CREATE TABLE slow (id int);
      CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON slow
        DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION sleep_long();
      -- A commit of a row in gated waits until the session holding the
      -- schema's advisory lock lets it go.
      CREATE FUNCTION wait_gate() RETURNS trigger LANGUAGE plpgsql
        AS $$ BEGIN PERFORM pg_advisory_xact_lock(hashtext(current_schema())); RETURN NULL; END $$;
      CREATE TABLE gated (id int);
      CREATE CONSTRAINT TRIGGER gated_commit AFTER INSERT ON gated
        DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION wait_gate();
      CREATE TABLE once (id int UNIQUE DEFERRABLE INITIALLY DEFERRED);
      CREATE SEQUENCE runs;
      -- Raises `message` with `state`, its %s the name the statement that
      -- called it was prepared under; counts its runs in a sequence, which
      -- no rollback takes back.
      CREATE FUNCTION cue(state text, message text) RETURNS int LANGUAGE plpgsql AS $$
        BEGIN
          PERFORM nextval('runs');
          RAISE EXCEPTION USING ERRCODE = state, MESSAGE = format(message,
            (SELECT name FROM pg_prepared_statements WHERE statement = current_query()));
        END $$;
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

  std::string Rows(const std::string& where, const std::string& table = "k") {
    return One(conn(), "select count(*) from " + table + " where " + where);
  }

  // A commit of a row in `gated` waits while the gate is closed: the
  // fixture's session holds the schema's advisory lock.
  void CloseGate() { One(conn(), "select pg_advisory_lock(hashtext(current_schema()))"); }
  void OpenGate() { One(conn(), "select pg_advisory_unlock_all()"); }

  // Waits until each of these sessions runs `query` (the text the server
  // shows for it).
  void AwaitActive(const std::vector<std::string>& pids, const std::string& query) {
    std::string list;
    for (const std::string& pid : pids) list += (list.empty() ? "" : ",") + pid;
    const std::string want = std::to_string(pids.size());
    Returns([&] {
      while (true) {
        auto r = conn().QueryRow(Context(),
                                 "select count(*) from pg_stat_activity where state = 'active' and query = $1 "
                                 "and pid in (" + list + ")",
                                 std::vector<Value>{Encode(query)});
        if (r && r->Get(0, 0).text == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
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

// A transaction dropped while its server process is stopped (SIGSTOP): the
// ROLLBACK goes out and no answer comes. The drop waits for it until
// Tx::kDropBound and then closes the session there, with no cancel request
// and no grace past the bound; once the server process goes on, the closed
// session rolls back. The drop is held to half a grace past its bound: a
// drop that waited out a cancel request's grace as well would overstay it.
TEST_F(ConnFaultsTest, ADroppedTransactionWhoseServerIsStoppedIsCutAtItsBound) {
  auto proxy = FaultProxy::Start(conninfo());  // counts the cancel requests
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  auto c = Open(Context(), (*proxy)->conninfo(), server_options());
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  const std::string pid = Pid(**c);
  auto tx = (*c)->Begin(Context());
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  ASSERT_FALSE(ErrOf((*tx)->Exec(Context(), "INSERT INTO k VALUES (1)", {})));
  // The server's process runs as another user: this test stops it as root
  // or as that user.
  const pid_t backend = std::stoi(pid);
  ASSERT_EQ(kill(backend, SIGSTOP), 0) << std::strerror(errno);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{backend};
  const auto dropped = std::chrono::steady_clock::now();
  Returns([&] {
    tx->reset();
    return true;
  });
  const auto took = std::chrono::steady_clock::now() - dropped;
  EXPECT_LT(took, Tx::kDropBound + std::chrono::milliseconds(Conn::kStopGrace) / 2);
  EXPECT_EQ((*c)->broken().Message(), std::string(kClosed) +
                                          "no answer from the database after the call was stopped "
                                          "(context deadline exceeded)");
  EXPECT_EQ((*proxy)->cancels_seen(), 0);
  kill(backend, SIGCONT);
  EXPECT_TRUE(Gone(pid));
  EXPECT_EQ(Rows("id = 1"), "0");
}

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
    {"Empty", "", "", "select 1", "1"},
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptTest : public ConnFaultsTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, ReturnsTheFailingStatementsError) {
  const ScriptCase& tc = GetParam();
  Error err = conn().ExecScript(Context(), tc.script);
  EXPECT_EQ(static_cast<bool>(err), *tc.want_error != '\0');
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
  bool closed;       // the wait was cut: the Conn refuses later use
  const char* want;  // what the call returns
};

constexpr char kUnknown[] = "the outcome of the statement is unknown: context deadline exceeded";
constexpr char kDeadline[] = "context deadline exceeded";

const WaitCase kWaitCases[] = {
    {"CancelHeldUnanswered",
     [](FaultProxy& p, Conn& c) {
       p.SetCancels(FaultProxy::Cancels::kHold);
       return TimeOut(c, Within(300));
     },
     true, kUnknown},
    {"CancelClosedUnanswered",
     [](FaultProxy& p, Conn& c) {
       p.SetCancels(FaultProxy::Cancels::kClose);
       return TimeOut(c, Within(300));
     },
     true, kUnknown},
    // Only the text went out, to be prepared: the statement never ran.
    {"SessionGoneSilent",
     [](FaultProxy& p, Conn& c) {
       p.GoSilent();
       auto r = c.Exec(Within(500), "select 1", {});
       return r ? New("the statement returned") : r.error();
     },
     true, kDeadline},
    {"CommitInASessionGoneSilent",
     [](FaultProxy& p, Conn& c) {
       auto tx = c.Begin(Context());
       if (!tx) return tx.error();
       EXPECT_FALSE(ErrOf((*tx)->Exec(Context(), "INSERT INTO k VALUES (7)", {})));
       p.GoSilent();
       return (*tx)->Commit(Within(300));
     },
     true, "the outcome of COMMIT is unknown: context deadline exceeded"},
    // The statements are prepared first: the pipeline goes out whole, and
    // no answer comes.
    {"PlannedStatementInASessionGoneSilent",
     [](FaultProxy& p, Conn& c) {
       const std::vector<Value> one{Value::Text("1")};
       if (auto r = c.QueryPlannedForArgs(Context(), "select $1::int", one); !r) return r.error();
       p.GoSilent();
       auto r = c.QueryPlannedForArgs(Within(300), "select $1::int", one);
       return r ? New("the statement returned") : r.error();
     },
     true, kUnknown},
    // The closed session keeps nothing of a BEGIN or a ROLLBACK.
    {"BeginInASessionGoneSilent",
     [](FaultProxy& p, Conn& c) {
       p.GoSilent();
       auto tx = c.Begin(Within(300));
       return tx ? New("the transaction began") : tx.error();
     },
     true, kDeadline},
    {"RollbackInASessionGoneSilent",
     [](FaultProxy& p, Conn& c) {
       auto tx = c.Begin(Context());
       if (!tx) return tx.error();
       EXPECT_FALSE(ErrOf((*tx)->Exec(Context(), "INSERT INTO k VALUES (7)", {})));
       p.GoSilent();
       return (*tx)->Rollback(Within(300));
     },
     true, kDeadline},
    // Never sent whole, so never run.
    {"LargeArgumentToASessionGoneSilent",
     [](FaultProxy& p, Conn& c) {
       p.GoSilent();
       // Far more than the sockets between hold: the send itself waits.
       const std::vector<Value> args = {Value::Binary(std::string(64 << 20, 'x'))};
       auto r = c.Exec(Within(300), "select length($1::bytea)", args);
       return r ? New("the statement returned") : r.error();
     },
     true, kDeadline},
    {"CancelPassed",
     [](FaultProxy&, Conn& c) { return TimeOut(c, Within(300)); },
     false, kDeadline},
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
  EXPECT_TRUE(errors::Is(err, ErrDeadlineExceeded())) << err.Message();
  EXPECT_EQ(err.Message(), tc.want);
  EXPECT_EQ(errors::Is(err, ErrOutcomeUnknown()), tc.want == std::string_view(kUnknown));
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
  bool complete_startup;  // each listener opens the session, then says nothing
  int hosts;              // silent listeners, tried in turn
  const char* extra;      // appended to the connection string
  int deadline_ms;        // 0: none; the bound of each host applies
  const char* want;       // {0}, {1}: the listeners' ports
};

const OpenCase kOpenCases[] = {
    {"SilentAfterStartUp", true, 1, "", 300, "configuring the session: context deadline exceeded"},
    {"SilentAfterStartUpWithoutDeadline", true, 1, "", 0, "configuring the session: timeout expired"},
    {"SilentDuringStartUp", false, 1, "", 300, "connecting to the database: context deadline exceeded"},
    {"SilentDuringStartUpWithoutDeadline", false, 1, " connect_timeout=2", 0,
     "connecting to the database: connection to server at \"127.0.0.1\", port {0} failed: timeout expired"},
    {"EveryHostSilent", false, 2, " connect_timeout=2", 0,
     "connecting to the database: connection to server at \"127.0.0.1\", port {0} failed: timeout expired\n"
     "connection to server at \"127.0.0.1\", port {1} failed: timeout expired"},
    {"EveryHostSilentWithinTheDeadline", false, 2, "", 300,
     "connecting to the database: context deadline exceeded"},
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenTest, EndsAtTheDeadlineOrEachHostsBound) {
  const OpenCase& tc = GetParam();
  std::vector<std::unique_ptr<SilentServer>> servers;
  std::string hosts, ports;
  for (int i = 0; i < tc.hosts; ++i) {
    auto server = SilentServer::Start(tc.complete_startup);
    ASSERT_TRUE(server.has_value()) << server.error().Message();
    hosts += std::string(i ? "," : "") + "127.0.0.1";
    ports += (i ? "," : "") + std::to_string((*server)->port());
    servers.push_back(std::move(*server));
  }
  const std::string conninfo = "host=" + hosts + " port=" + ports +
                               " user=postgres dbname=postgres sslmode=disable gssencmode=disable" + tc.extra;
  const Context ctx = tc.deadline_ms ? Within(tc.deadline_ms) : Context();
  auto c = Returns([&] { return Conn::Open(ctx, conninfo); });
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().Message(), fmt::format(fmt::runtime(tc.want), servers[0]->port(),
                                             servers.size() > 1 ? servers[1]->port() : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop ends a wait however far its deadline is: one past what a single
// poll can wait (about 24.8 days), and the latest the clock holds.
TEST_F(ConnFaultsTest, AStopEndsEveryWaitWhateverTheDeadline) {
  auto silent = SilentServer::Start(/*complete_startup=*/false);
  ASSERT_TRUE(silent.has_value()) << silent.error().Message();
  auto after_startup = SilentServer::Start(/*complete_startup=*/true);
  ASSERT_TRUE(after_startup.has_value()) << after_startup.error().Message();
  const std::string rest = " user=postgres dbname=postgres sslmode=disable gssencmode=disable";
  const std::pair<const char*, Context::Clock::time_point> deadlines[] = {
      {"thirty days", Context::Clock::now() + std::chrono::hours(24 * 30)},
      {"the latest time", Context::Clock::time_point::max()},
  };
  for (const auto& [name, deadline] : deadlines) {
    SCOPED_TRACE(name);
    // A statement the server runs for an hour: the stop cancels it, and the
    // session stays usable.
    {
      std::unique_ptr<Conn> c = Connect();
      ASSERT_TRUE(c);
      const std::string pid = Pid(*c);
      std::stop_source stop;
      const Context ctx = Context().WithDeadline(deadline).WithStopToken(stop.get_token());
      std::future<Error> slept = std::async(std::launch::async, [&] {
        return ErrOf(c->QueryRow(ctx, "select pg_sleep(3600)", {}));
      });
      AwaitActive({pid}, "select pg_sleep(3600)");
      stop.request_stop();
      EXPECT_EQ(Returns([&] { return slept.get(); }).Message(), "context canceled");
      EXPECT_EQ(One(*c, "select 1"), "1");
    }
    // A send far larger than the sockets between hold, to a session gone
    // silent: the send's own watch ends it. The stop comes once the first
    // of its bytes wait at the proxy, the rest still to go.
    {
      auto proxy = FaultProxy::Start(conninfo());
      ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
      auto c = Open(Context(), (*proxy)->conninfo(), server_options());
      ASSERT_TRUE(c.has_value()) << c.error().Message();
      // Prepared first, so that the large message is the first to wait.
      const std::vector<Value> small = {Value::Binary("x")};
      ASSERT_FALSE(ErrOf((*c)->Exec(Context(), "select length($1::bytea)", small)));
      (*proxy)->GoSilent();
      std::stop_source stop;
      const Context ctx = Context().WithDeadline(deadline).WithStopToken(stop.get_token());
      const std::vector<Value> args = {Value::Binary(std::string(64 << 20, 'x'))};
      std::future<Error> sent = std::async(std::launch::async, [&] {
        return ErrOf((*c)->Exec(ctx, "select length($1::bytea)", args));
      });
      Returns([&] {
        while ((*proxy)->unread() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
      });
      stop.request_stop();
      EXPECT_EQ(Returns([&] { return sent.get(); }).Message(), "context canceled");
    }
    // A server silent during the start-up, with no bound of its own
    // (connect_timeout=0), and one silent once it has started the session;
    // each stop comes once the server has read what the call then waits on
    // (the start-up packet, the query that configures the session).
    struct OpenCase {
      std::string conninfo;
      std::function<int()> read;
      const char* want;
    };
    const OpenCase opens[] = {
        {"host=127.0.0.1 port=" + std::to_string((*silent)->port()) + " connect_timeout=0" + rest,
         [&] { return (*silent)->startups_read(); }, "connecting to the database: context canceled"},
        {"host=127.0.0.1 port=" + std::to_string((*after_startup)->port()) + rest,
         [&] { return (*after_startup)->messages_read(); }, "configuring the session: context canceled"},
    };
    for (const OpenCase& tc : opens) {
      SCOPED_TRACE(tc.conninfo);
      const int before = tc.read();
      std::stop_source stop;
      const Context ctx = Context().WithDeadline(deadline).WithStopToken(stop.get_token());
      std::future<std::string> opened = std::async(std::launch::async, [&] {
        auto c = Conn::Open(ctx, tc.conninfo);
        return c ? std::string("a session") : c.error().Message();
      });
      Returns([&] {
        while (tc.read() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
      });
      stop.request_stop();
      EXPECT_EQ(Returns([&] { return opened.get(); }), tc.want);
    }
  }
}

TEST_F(ConnFaultsTest, OpenTriesTheNextHostAfterOneThatDoesNotAnswer) {
  auto silent = SilentServer::Start(/*complete_startup=*/false);
  ASSERT_TRUE(silent.has_value()) << silent.error().Message();
  // The test server's host and port after the silent one's.
  std::map<std::string, std::string> opts = OptionsOf(conninfo());
  ASSERT_FALSE(opts.empty()) << conninfo();
  const std::string host = opts["host"], port = opts.contains("port") ? opts["port"] : "5432";
  std::string rest;
  for (const auto& [key, value] : opts) {
    if (key != "host" && key != "port") rest += " " + key + "='" + value + "'";
  }
  const std::string both = "host=127.0.0.1," + host + " port=" + std::to_string((*silent)->port()) + "," + port +
                           " connect_timeout=2 sslmode=disable gssencmode=disable" + rest;
  auto c = Returns([&] { return Conn::Open(Context(), both, server_options()); });
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(One(**c, "select count(*) from k"), "0");  // the test's own schema, through the second host
}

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

// A text's Prepare answered while the call's cancel request is still out
// (a peer that takes the request and never answers; the answer comes as it
// arrives there): once the grace has passed the Conn is broken, for the
// request could stop a later statement, and the call returns why it
// stopped, not an encoding read from the session it no longer has.
TEST_F(ConnFaultsTest, APrepareAnsweredWhileItsCancelIsStillOutReturnsWhyTheCallStopped) {
  auto proxy = FaultProxy::Start(conninfo());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  auto c = Open(Context(), (*proxy)->conninfo(), server_options());
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  (*proxy)->SetCancels(FaultProxy::Cancels::kHold);
  (*proxy)->HoldRepliesUntilCancel();
  auto r = Returns([&] { return (*c)->Query(Within(100), "select $1::int + 1", std::vector<Value>{Encode(1)}); });
  EXPECT_EQ(ErrOf(r).Message(), "context deadline exceeded");
  EXPECT_EQ((*c)->broken().Message(),
            "database connection closed: a cancel request was still on its way when the database answered "
            "(context deadline exceeded)");
  EXPECT_EQ((*proxy)->cancels_seen(), 1);
}

TEST_F(ConnFaultsTest, AnErrorTheServerGaveAfterTheDeadlineIsItsOwn) {
  auto proxy = FaultProxy::Start(conninfo());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  auto c = Open(Context(), (*proxy)->conninfo(), server_options());
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  constexpr char kDivision[] = "division by zero (SQLSTATE 22012)";
  EXPECT_EQ(ErrOf((*c)->Exec(Context(), "select 1/0", {})).Message(), kDivision);  // prepared
  (*proxy)->HoldRepliesUntilCancel();
  auto r = Returns([&] { return (*c)->Exec(Within(100), "select 1/0", {}); });
  EXPECT_EQ(ErrOf(r).Message(), kDivision);
  EXPECT_EQ((*proxy)->cancels_seen(), 1);
  // One the cancel request stopped is the context's.
  auto stopped = Returns([&] { return (*c)->Exec(Within(100), "select pg_sleep(3600)", {}); });
  EXPECT_TRUE(ErrOf(stopped) == ErrDeadlineExceeded()) << ErrOf(stopped).Message();
  EXPECT_FALSE((*c)->broken()) << (*c)->broken().Message();
}

// A statement whose own error reads like a cue of the Conn's (its statement
// dropped, its plan stale) runs once, and the server's error is the answer:
// the cues are the server's own lookup of the statement and its check of the
// cached plan, never an error a function raised, whatever its SQLSTATE and
// text (the statement's name, in whatever quotes the server's language uses).
struct CueCase {
  const char* name;
  const char* state;
  const char* message;  // %s: the statement's name
  int runs;
};

const CueCase kCueCases[] = {
    {"Dropped", "26000", "prepared statement \"%s\" does not exist", 1},
    {"DroppedInAnotherLanguage", "26000", "vorbereitete Anweisung \u00bb%s\u00ab existiert nicht", 1},
    {"AnotherStatementDropped", "26000", "prepared statement \"other\" does not exist", 1},
    {"StalePlanRaisedByAFunction", "0A000", "cached plan must not change result type", 1},
};

void PrintTo(const CueCase& c, std::ostream* os) { *os << c.name; }

class CueTest : public ConnFaultsTest, public ::testing::WithParamInterface<CueCase> {};

TEST_P(CueTest, RunsAtMostTwiceAndReturnsTheServersError) {
  const CueCase& tc = GetParam();
  constexpr char kCall[] = "select cue($1, $2)";
  auto r = Returns([&] {
    return conn().Exec(Context(), kCall, std::vector<Value>{Encode(std::string(tc.state)),
                                                             Encode(std::string(tc.message))});
  });
  ASSERT_FALSE(r.has_value());
  const std::string name = One(conn(), std::string("select name from pg_prepared_statements where statement = '") +
                                           kCall + "'");
  std::string want = tc.message;
  if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, name);
  EXPECT_EQ(r.error().Message(), want + " (SQLSTATE " + tc.state + ")");
  EXPECT_EQ(One(conn(), "select last_value from runs"), std::to_string(tc.runs));
  EXPECT_FALSE(conn().broken()) << conn().broken().Message();
}

INSTANTIATE_TEST_SUITE_P(Cases, CueTest, ::testing::ValuesIn(kCueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnFaultsTest, AStatementWhoseTableChangedShapeRunsAgain) {
  ASSERT_FALSE(conn().ExecScript(Context(), "CREATE TABLE shape (a int); INSERT INTO shape VALUES (1)"));
  auto columns = [&] {
    auto r = conn().QueryRow(Context(), "select * from shape", {});
    return r ? std::to_string(r->columns()) : "error: " + r.error().Message();
  };
  EXPECT_EQ(columns(), "1");
  ASSERT_FALSE(conn().ExecScript(Context(), "ALTER TABLE shape ADD COLUMN b int"));
  EXPECT_EQ(columns(), "2");
  EXPECT_EQ(columns(), "2");
  // Prepared again under its name: the old statement is gone.
  EXPECT_EQ(One(conn(), "select count(*) from pg_prepared_statements where statement = 'select * from shape'"), "1");
}

TEST_F(ConnFaultsTest, TheCallersOwnStatementsAreItsOwn) {
  // Named as the Conn's once were, prepared before the Conn prepares any.
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  ASSERT_FALSE(c->ExecScript(Context(), "PREPARE dbx_1 AS select 'caller'; PREPARE dbx_2 AS select 'caller';"
                                        "PREPARE dbx_900 AS select 'caller'; PREPARE dbx_901 AS select 'caller'"));
  EXPECT_EQ(One(*c, "select 'runtime'"), "runtime");
  EXPECT_EQ(One(*c, "select 'runtime', 2"), "runtime");
  // The session drops one of the Conn's statements, and what it holds is read again.
  ASSERT_FALSE(c->ExecScript(Context(), "DEALLOCATE " + One(*c, "select name from pg_prepared_statements where "
                                                                "statement = 'select ''runtime'''")));
  EXPECT_EQ(One(*c, "select 'runtime'"), "runtime");
  EXPECT_EQ(One(*c, "select 'runtime', 2"), "runtime");
  EXPECT_EQ(One(*c, "select count(*) from pg_prepared_statements where name ~ '^dbx_(1|2|900|901)$'"), "4");
  EXPECT_FALSE(c->broken()) << c->broken().Message();
}

// A text called with an untyped argument, then with typed ones, is prepared
// once for each and then runs under its name: no call makes a later one of
// other types run unnamed. The session's statements are read again (one of
// them dropped) and both are still the Conn's.
TEST_F(ConnFaultsTest, ATextCalledWithOtherTypesRunsUnderANameOfItsOwn) {
  constexpr char kText[] = "select coalesce(array_length($1::text[], 1), 0)";
  auto runs = [&] {
    return One(conn(), std::string("select string_agg(parameter_types::text || ' ' || (generic_plans + custom_plans), "
                                   "', ' order by generic_plans + custom_plans) from pg_prepared_statements "
                                   "where statement = '") +
                           kText + "'");
  };
  auto call = [&](const Value& v, const char* want) {
    EXPECT_EQ(One(conn(), kText, std::vector<Value>{v}), want);
  };
  call(Value::Null(), "0");
  for (int i = 0; i < 3; ++i) call(Encode(StringArray{"a", "b"}), "2");
  EXPECT_EQ(runs(), "{text[]} 1, {text[]} 3");
  EXPECT_EQ(One(conn(), "select 'other'"), "other");
  ASSERT_FALSE(conn().ExecScript(Context(), "DEALLOCATE " + One(conn(), "select name from pg_prepared_statements "
                                                                        "where statement = 'select ''other'''")));
  EXPECT_EQ(One(conn(), "select 'other'"), "other");
  call(Value::Null(), "0");
  call(Encode(StringArray{"a"}), "1");
  EXPECT_EQ(runs(), "{text[]} 2, {text[]} 4");
  EXPECT_FALSE(conn().broken()) << conn().broken().Message();
}

// A Conn holds at most 512 prepared statements: past that a new text, or a
// held text called with other types, runs unnamed, and what the Conn holds
// still runs under its name.
TEST_F(ConnFaultsTest, AFullStatementCacheRunsNewStatementsUnnamed) {
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  constexpr int kHeld = 512;
  auto text = [](int i) { return "select coalesce(array_length($1::text[], 1), 0) + " + std::to_string(i); };
  const std::vector<Value> untyped{Value::Null()};
  for (int i = 0; i < kHeld; ++i) ASSERT_EQ(One(*c, text(i), untyped), std::to_string(i));
  const std::string kCount = "select count(*) from pg_prepared_statements";
  EXPECT_EQ(One(*c, kCount), std::to_string(kHeld));
  EXPECT_EQ(One(*c, text(kHeld), untyped), std::to_string(kHeld));
  EXPECT_EQ(One(*c, text(0), std::vector<Value>{Encode(StringArray{"a"})}), "1");
  EXPECT_EQ(One(*c, text(0), untyped), "0");
  EXPECT_EQ(One(*c, kCount), std::to_string(kHeld));
  // A statement planned for its arguments that the Conn has no room for
  // (nor for the setting around it) runs unnamed, planned at its run.
  auto planned = c->QueryPlannedForArgs(Context(), text(kHeld + 1), untyped);
  ASSERT_TRUE(planned.has_value()) << planned.error().Message();
  EXPECT_EQ(planned->Get(0, 0).text, std::to_string(kHeld + 1));
  EXPECT_EQ(One(*c, kCount), std::to_string(kHeld));
  // The first text's untyped statement ran under its name: the first call and the last.
  EXPECT_EQ(One(*c, "select string_agg((generic_plans + custom_plans)::text, ' ') from pg_prepared_statements "
                    "where statement = $1",
                std::vector<Value>{Encode(text(0))}),
            "2");
  EXPECT_FALSE(c->broken()) << c->broken().Message();
}

// A statement that runs unnamed goes out as the caller's text alone, also
// when the caller's view ends inside a longer buffer (libpq reads the text
// up to a NUL): on a pooled Conn, and past the Conn's 512 prepared
// statements.
class UnnamedTextTest : public ConnFaultsTest {
 protected:
  void SendsTheViewAlone(Conn& c) {
    // What follows the view, sent with it, would keep two of the three rows.
    const std::string buffer = "SELECT * FROM generate_series(1, 3) LIMIT 2";
    const std::string_view view(buffer.data(), buffer.find(" LIMIT"));
    auto rows = [](const Result<dbx::Rows>& r) { return r ? static_cast<std::int64_t>(r->size()) : -1; };
    auto affected = [](const Result<ExecResult>& r) { return r ? r->RowsAffected().value_or(-1) : -1; };
    struct Case {
      const char* name;
      std::function<std::int64_t(Executor&)> run;
    };
    const std::vector<Case> cases = {
        {"Query", [&](Executor& ex) { return rows(ex.Query(Context(), view, {})); }},
        {"QueryRow", [&](Executor& ex) { return rows(ex.QueryRow(Context(), view, {})); }},
        {"Exec", [&](Executor& ex) { return affected(ex.Exec(Context(), view, {})); }},
        {"QueryPlannedForArgs", [&](Executor& ex) { return rows(ex.QueryPlannedForArgs(Context(), view, {})); }},
        {"ExecPlannedForArgs", [&](Executor& ex) { return affected(ex.ExecPlannedForArgs(Context(), view, {})); }},
    };
    const std::string kCount = "select count(*) from pg_prepared_statements";
    const std::string held = One(c, kCount);
    for (const bool in_tx : {false, true}) {
      for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.name) + (in_tx ? " in a transaction" : ""));
        std::unique_ptr<Tx> tx;
        if (in_tx) {
          auto begun = c.Begin(Context());
          ASSERT_TRUE(begun.has_value()) << begun.error().Message();
          tx = std::move(*begun);
        }
        Executor& ex = tx ? static_cast<Executor&>(*tx) : c;
        EXPECT_EQ(cs.run(ex), 3);
        if (tx) {
          EXPECT_FALSE(tx->Commit(Context()));
        }
      }
    }
    // None of them was prepared.
    EXPECT_EQ(One(c, kCount), held);
    EXPECT_FALSE(c.broken()) << c.broken().Message();
  }
};

TEST_F(UnnamedTextTest, AStatementPastTheBoundOfPreparedStatementsSendsTheCallersTextAlone) {
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  // BEGIN's and COMMIT's among the 512.
  for (int i = 0; i < 510; ++i) ASSERT_EQ(One(*c, "select " + std::to_string(i)), std::to_string(i));
  ASSERT_FALSE(c->Begin(Context()).value()->Commit(Context()));
  ASSERT_EQ(One(*c, "select count(*) from pg_prepared_statements"), "512");
  SendsTheViewAlone(*c);
}

TEST_F(UnnamedTextTest, AStatementSendsTheCallersTextAloneThroughAPooler) {
  RequirePooler();
  if (HasFatalFailure() || IsSkipped()) return;
  std::unique_ptr<Conn> pooled = Pooled();
  ASSERT_TRUE(pooled);
  SendsTheViewAlone(*pooled);
}

// A statement planned for its arguments with room in the Conn's 512 for
// itself but not for a statement of the setting around it (outside a
// transaction the one that sets plan_cache_mode; inside one the one that
// keeps the caller's value and sets it, or the one that sets it back) runs
// unnamed: each call runs the caller's statement once and nothing else in
// its place, and leaves the transaction's plan_cache_mode as it was. (A
// setting sent by an empty name would run the session's unnamed statement,
// if it held one, or fail with SQLSTATE 26000.)
TEST_F(ConnFaultsTest, APlannedStatementWithNoRoomForItsSettingRunsUnnamed) {
  struct Case {
    const char* name;
    bool in_tx;
    int held;  // the statements the Conn holds before the call, BEGIN's included
  };
  const Case kCases[] = {
      {"outside a transaction", false, 511},
      {"in a transaction, no room to keep the caller's value", true, 511},
      {"in a transaction, no room to set it back", true, 510},
  };
  const std::string kCount = "select count(*) from pg_prepared_statements";
  // No arguments: a setting sent by the empty name could run it too.
  constexpr char kInsert[] = "INSERT INTO k SELECT coalesce(max(id), 0) + 1, 'planned' FROM k";
  // Each case on a Conn of its own, to its end whatever the others did.
  auto check = [&](const Case& tc) {
    SCOPED_TRACE(tc.name);
    ASSERT_FALSE(conn().ExecScript(Context(), "DELETE FROM k"));
    std::unique_ptr<Conn> c = Connect();
    ASSERT_TRUE(c);
    // The fill, BEGIN's and the count's own.
    const int fill = tc.held - 1 - (tc.in_tx ? 1 : 0);
    for (int i = 0; i < fill; ++i) ASSERT_EQ(One(*c, "select " + std::to_string(i)), std::to_string(i));
    std::unique_ptr<Tx> tx;
    if (tc.in_tx) {
      auto begun = c->Begin(Context());
      ASSERT_TRUE(begun.has_value()) << begun.error().Message();
      tx = std::move(*begun);
    }
    Executor& ex = tx ? static_cast<Executor&>(*tx) : *c;
    ASSERT_EQ(One(ex, kCount), std::to_string(tc.held));
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      auto inserted = ex.ExecPlannedForArgs(Context(), kInsert, {});
      ASSERT_TRUE(inserted.has_value()) << inserted.error().Message();
      EXPECT_EQ(inserted->RowsAffected().value_or(-1), 1);
    }
    EXPECT_EQ(One(ex, "select string_agg(id::text || note, ' ' order by id) from k"), "1planned 2planned");
    EXPECT_EQ(One(ex, "select current_setting('plan_cache_mode')"), "auto");
    if (tx) {
      ASSERT_FALSE(tx->Commit(Context()));
    }
    EXPECT_EQ(Rows("true"), "2");
    EXPECT_FALSE(c->broken()) << c->broken().Message();
  };
  for (const Case& tc : kCases) check(tc);
}

// --- Many waits ended at once ---------------------------------------------------

// Opens `n` Conns on `conninfo`, runs `statement` on each from a thread of
// its own under one context, and ends that context once the server shows all
// `n` running `active`: every wait ends at the same moment. Returns what each
// returned.
struct Burst {
  std::vector<std::unique_ptr<Conn>> conns;
  std::vector<std::string> pids;
  std::vector<Error> errs;
};

class BurstTest : public ConnFaultsTest {
 protected:
  Burst Run(int n, const std::string& conninfo, const std::string& active,
            const std::function<Error(Conn&, const Context&)>& statement) {
    Burst b;
    for (int i = 0; i < n; ++i) {
      auto c = Open(Context(), conninfo, server_options());
      EXPECT_TRUE(c.has_value()) << c.error().Message();
      if (!c) return b;
      b.pids.push_back(Pid(**c));
      b.conns.push_back(std::move(*c));
    }
    b.errs.resize(n);
    std::stop_source stop;
    const Context ctx = Context().WithStopToken(stop.get_token());
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&, i] { b.errs[i] = statement(*b.conns[i], ctx); });
    }
    AwaitActive(b.pids, active);
    stop.request_stop();
    Returns([&] {
      for (std::thread& t : threads) t.join();
      return true;
    });
    return b;
  }

  // Ends what a cancel never reached, so that a failing run leaves nothing.
  void TerminateAll(const Burst& b) {
    for (const std::string& pid : b.pids) Terminate(pid);
  }
};

struct BurstCase {
  const char* name;
  const char* active;  // what the server runs while the statement waits
  std::function<Error(Conn&, const Context&)> statement;
  const char* table;  // must hold no row afterwards
};

const BurstCase kBurstCases[] = {
    {"Statements", "select pg_sleep(3600)",
     [](Conn& c, const Context& ctx) { return ErrOf(c.Exec(ctx, "select pg_sleep(3600)", {})); }, "k"},
    {"Inserts", "INSERT INTO k SELECT 1 FROM pg_sleep(3600)",
     [](Conn& c, const Context& ctx) {
       return ErrOf(c.Exec(ctx, "INSERT INTO k SELECT 1 FROM pg_sleep(3600)", {}));
     },
     "k"},
    {"Commits", "COMMIT",
     [](Conn& c, const Context& ctx) {
       auto tx = c.Begin(Context());
       if (!tx) return tx.error();
       if (Error e = ErrOf((*tx)->Exec(Context(), "INSERT INTO slow VALUES (1)", {}))) return e;
       return (*tx)->Commit(ctx);  // the deferred trigger sleeps
     },
     "slow"},
};

void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class BurstCaseTest : public BurstTest, public ::testing::WithParamInterface<BurstCase> {};

// Every wait sends its cancel request, however many end at once: each
// statement stops at the server, which then holds no statement, every
// session is idle and usable, and nothing was written.
TEST_P(BurstCaseTest, EveryWaitOfABurstStopsItsStatement) {
  constexpr int kConns = 40;
  Burst b = Run(kConns, conninfo(), GetParam().active, GetParam().statement);
  ASSERT_EQ(b.errs.size(), static_cast<std::size_t>(kConns));
  for (int i = 0; i < kConns; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(b.errs[i] == ErrCanceled()) << b.errs[i].Message();
    EXPECT_FALSE(b.conns[i]->broken()) << b.conns[i]->broken().Message();
    EXPECT_EQ(State(b.pids[i]), "idle");
  }
  for (auto& c : b.conns) EXPECT_EQ(One(*c, "select 1"), "1");
  EXPECT_EQ(Rows("true", GetParam().table), "0");
  TerminateAll(b);
}

INSTANTIATE_TEST_SUITE_P(Cases, BurstCaseTest, ::testing::ValuesIn(kBurstCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A peer that takes cancel requests and never answers holds its own senders:
// the cancels of waits on another server go out all the same.
TEST_F(BurstTest, APeerHoldingCancelsDoesNotStopThoseOfAnotherServer) {
  auto proxy = FaultProxy::Start(conninfo());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  (*proxy)->SetCancels(FaultProxy::Cancels::kHold);
  constexpr int kHeld = 20;  // more than one server's senders
  auto sleep = [](Conn& c, const Context& ctx) { return ErrOf(c.Exec(ctx, "select pg_sleep(3600)", {})); };
  Burst held = Run(kHeld, (*proxy)->conninfo(), "select pg_sleep(3600)", sleep);
  EXPECT_EQ((*proxy)->cancels_seen(), internal::CancelRequest::kSendersPerServer);
  for (auto& c : held.conns) EXPECT_THAT(c->broken().Message(), StartsWith(kClosed));
  TerminateAll(held);

  Burst direct = Run(1, conninfo(), "select pg_sleep(3600)", sleep);
  ASSERT_EQ(direct.errs.size(), 1u);
  EXPECT_TRUE(direct.errs[0] == ErrCanceled()) << direct.errs[0].Message();
  EXPECT_FALSE(direct.conns[0]->broken()) << direct.conns[0]->broken().Message();
  EXPECT_EQ(State(direct.pids[0]), "idle");
  EXPECT_EQ(One(*direct.conns[0], "select 1"), "1");
  TerminateAll(direct);
}

// Behind the senders a peer holds, its server's queue takes
// kQueuedPerServer requests and no more: past that no request is made for
// that server, and a wait on it whose cancel cannot go out ends at its grace
// with its Conn closed and its statement left running, no request having
// reached the peer. A request taken back from the queue makes room for one
// more, and the cancels of another server go out as before. The senders and
// the queue are filled by requests for an idle session of the peer's
// (CancelRequest::Start needs nothing more), taken back at the end so that
// none goes out.
TEST_F(BurstTest, PastAPeersQueueNoCancelIsSentAndTheConnIsClosed) {
  using internal::CancelRequest;
  auto proxy = FaultProxy::Start(conninfo());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  (*proxy)->SetCancels(FaultProxy::Cancels::kHold);
  auto idle = Open(Context(), (*proxy)->conninfo(), server_options());
  ASSERT_TRUE(idle.has_value()) << idle.error().Message();
  auto c = Open(Context(), (*proxy)->conninfo(), server_options());
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  const std::string pid = Pid(**c);

  std::vector<std::shared_ptr<CancelRequest>> requests;
  // Taken back whatever the test's verdicts: a held sender that comes back
  // sends none of them.
  struct TakeBack {
    std::vector<std::shared_ptr<CancelRequest>>& requests;
    ~TakeBack() {
      for (auto& r : requests) {
        if (r) r->Withdraw();
      }
    }
  } take_back{requests};
  for (int i = 0; i < CancelRequest::kSendersPerServer; ++i) {
    requests.push_back(CancelRequest::Start((*idle)->raw()));
    ASSERT_NE(requests.back(), nullptr) << "sender " << i;
  }
  Returns([&] {
    while ((*proxy)->cancels_seen() < CancelRequest::kSendersPerServer) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  });
  for (int i = 0; i < CancelRequest::kQueuedPerServer; ++i) {
    requests.push_back(CancelRequest::Start((*idle)->raw()));
    ASSERT_NE(requests.back(), nullptr) << "queued " << i;
  }
  // One made all the same is kept to be taken back.
  auto refused = [&] {
    auto r = CancelRequest::Start((*idle)->raw());
    if (r) requests.push_back(r);
    return r == nullptr;
  };
  EXPECT_TRUE(refused()) << "a request past the queue's bound was made";
  for (auto& r : requests) EXPECT_FALSE(r && r->Handled());

  Error err = Returns([&] { return TimeOut(**c, Within(200)); });
  EXPECT_EQ(err.Message(), kUnknown);
  EXPECT_EQ((*c)->broken().Message(),
            "database connection closed: no answer from the database after the call was stopped "
            "(context deadline exceeded)");
  EXPECT_EQ((*proxy)->cancels_seen(), CancelRequest::kSendersPerServer);
  EXPECT_EQ(State(pid), "active");
  Terminate(pid);

  ASSERT_TRUE(requests.back()->Withdraw());
  requests.pop_back();
  requests.push_back(CancelRequest::Start((*idle)->raw()));
  EXPECT_NE(requests.back(), nullptr) << "no room made by the request taken back";
  EXPECT_TRUE(refused()) << "a request past the queue's bound was made";

  auto sleep = [](Conn& conn, const Context& ctx) { return ErrOf(conn.Exec(ctx, "select pg_sleep(3600)", {})); };
  Burst direct = Run(1, conninfo(), "select pg_sleep(3600)", sleep);
  ASSERT_EQ(direct.errs.size(), 1u);
  EXPECT_TRUE(direct.errs[0] == ErrCanceled()) << direct.errs[0].Message();
  EXPECT_FALSE(direct.conns[0]->broken()) << direct.conns[0]->broken().Message();
  TerminateAll(direct);
}

// --- What a Commit tells -----------------------------------------------------------

struct CommitCase {
  const char* name;
  // Sets the proxy's fault and commits the transaction, which has inserted
  // a row of `gated`.
  std::function<Error(ConnFaultsTest&, FaultProxy&, Tx&)> commit;
  bool unknown;          // ErrCommitUnknown
  const char* cause;     // in the error's text; empty: no error
  const char* committed; // the rows another session sees afterwards
};

const CommitCase kCommitCases[] = {
    // The server's answer comes after the deadline; the cancel request never
    // reaches it, so the COMMIT goes through, and its answer decides.
    {"AnsweredAfterTheDeadline",
     [](ConnFaultsTest& t, FaultProxy& p, Tx& tx) {
       p.SetCancels(FaultProxy::Cancels::kHold);
       std::future<Error> done = std::async(std::launch::async, [&] { return tx.Commit(Within(100)); });
       Returns([&] {
         while (p.cancels_seen() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
         return true;
       });
       t.OpenGate();
       return done.get();
     },
     false, "", "1"},
    {"ConnectionLostBeforeTheAnswer",
     [](ConnFaultsTest& t, FaultProxy& p, Tx& tx) {
       t.OpenGate();
       p.CloseOnReply();
       return tx.Commit(Context());
     },
     true, "the outcome of COMMIT is unknown: reading from the database: server closed the connection unexpectedly",
     "1"},
    {"NoAnswerBeforeTheDeadline",
     [](ConnFaultsTest& t, FaultProxy& p, Tx& tx) {
       t.OpenGate();
       p.DropReplies();
       return tx.Commit(Within(300));
     },
     true, "the outcome of COMMIT is unknown: context deadline exceeded", "1"},
    // The server refused the COMMIT at once, and its answer came after the
    // deadline: its reason, not the context's.
    {"RefusedAndAnsweredAfterTheDeadline",
     [](ConnFaultsTest& t, FaultProxy& p, Tx& tx) {
       t.OpenGate();
       EXPECT_FALSE(ErrOf(tx.Exec(Context(), "INSERT INTO once VALUES (1), (1)", {})));
       p.HoldRepliesUntilCancel();
       return tx.Commit(Within(100));
     },
     false, "duplicate key value violates unique constraint \"once_id_key\" (SQLSTATE 23505)", "0"},
};

void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }

class CommitTest : public ConnFaultsTest, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(CommitTest, TellsWhatTheServerDid) {
  const CommitCase& tc = GetParam();
  CloseGate();
  auto proxy = FaultProxy::Start(conninfo());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  auto c = Open(Context(), (*proxy)->conninfo(), server_options());
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  const std::string pid = Pid(**c);
  auto tx = (*c)->Begin(Context());
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  ASSERT_FALSE(ErrOf((*tx)->Exec(Context(), "INSERT INTO gated VALUES (1)", {})));

  Error err = Returns([&] { return tc.commit(*this, **proxy, **tx); });
  EXPECT_EQ(errors::Is(err, ErrCommitUnknown()), tc.unknown) << err.Message();
  if (*tc.cause) {
    EXPECT_THAT(err.Message(), StartsWith(tc.cause));
  } else {
    EXPECT_FALSE(err) << err.Message();
  }
  OpenGate();
  c->reset();
  Terminate(pid);
  proxy->reset();
  EXPECT_TRUE(Gone(pid));
  EXPECT_EQ(Rows("true", "gated"), tc.committed);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommitTest, ::testing::ValuesIn(kCommitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Sessions ----------------------------------------------------------------------

TEST_F(ConnFaultsTest, ASessionTheServerEndedIsBroken) {
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  const std::string pid = Pid(*c);
  Terminate(pid);
  ASSERT_TRUE(Gone(pid));
  auto r = c->Exec(Context(), "select 1", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(c->broken().Message(), StartsWith(kClosed));
  auto later = c->Exec(Context(), "select 1", {});
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error(), c->broken());
}

TEST_F(ConnFaultsTest, StatementsTheSessionDroppedArePreparedAgain) {
  auto text = [](int i) { return "select $1::int + " + std::to_string(i); };
  auto run = [&](Executor& ex, int i) {
    auto r = ex.QueryRow(Context(), text(i), std::vector<Value>{Encode(i)});
    return r ? std::string(r->Get(0, 0).text) : "error: " + r.error().Message();
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run(conn(), i), std::to_string(2 * i));
  // What a pooler's reset does between clients.
  ASSERT_FALSE(conn().ExecScript(Context(), "DEALLOCATE ALL"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run(conn(), i), std::to_string(2 * i));

  // Inside a transaction too, the Conn prepares the statement again, and
  // the transaction goes on: dropped there, or before it began.
  {
    auto tx = conn().Begin(Context());
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    ASSERT_FALSE(ErrOf((*tx)->Exec(Context(), "DEALLOCATE ALL", {})));
    EXPECT_EQ(run(**tx, 1), "2");
    ASSERT_FALSE(ErrOf((*tx)->Exec(Context(), "INSERT INTO k VALUES (1)", {})));
    EXPECT_FALSE((*tx)->Commit(Context()));
    EXPECT_EQ(Rows("id = 1"), "1");
  }
  ASSERT_FALSE(conn().ExecScript(Context(), "DEALLOCATE ALL"));
  {
    auto tx = conn().Begin(Context());
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    EXPECT_EQ(run(**tx, 1), "2");
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run(conn(), i), std::to_string(2 * i));
  // A statement that itself fails so is the caller's error, not a cue.
  auto missing = Returns([&] { return conn().Exec(Context(), "EXECUTE missing", {}); });
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "prepared statement \"missing\" does not exist (SQLSTATE 26000)");
  // One per text, BEGIN's, the one above and the count's own: none lost, none twice.
  EXPECT_EQ(One(conn(), "select count(*) from pg_prepared_statements"), "6");
}

TEST_F(ConnFaultsTest, TheSessionsFormsOutliveAReset) {
  // Defaults of the session's own that the value readers cannot read.
  auto c = Open(Context(), conninfo(), server_options() + " -c DateStyle=SQL,DMY -c bytea_output=escape");
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  for (const char* reset : {"", "RESET ALL", "DISCARD ALL", "RESET datestyle"}) {
    SCOPED_TRACE(reset);
    if (*reset) {
      ASSERT_FALSE((*c)->ExecScript(Context(), reset));
    }
    auto r = (*c)->QueryRow(Context(), "select '2020-01-02 03:04:05+00'::timestamptz, current_setting('bytea_output')",
                            {});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    Time t;
    ASSERT_FALSE(Scan(r->Get(0, 0), &t));
    EXPECT_EQ(t.String(), "2020-01-02 03:04:05.000000+00");
    EXPECT_EQ(r->Get(0, 1).text, "hex");
  }
}

// --- The session's client encoding ------------------------------------------------

// However the caller asks for another client encoding, at the start-up or by
// a statement, the Conn's next statement goes out in UTF-8, the encoding the
// texts of arrays and key lists are written in byte by byte: such a text
// means the elements it was made of, and one the caller wrote in another
// encoding gets the server's refusal. A statement sent in UTF-8 whose answer
// comes in another encoding fails, its answer unread: outside a transaction
// its outcome is unknown, and a transaction it ran in is aborted.
struct EncodingStep {
  const char* sql;
  const char* fails = nullptr;  // the error it fails with, if it fails
  bool script = false;          // run by ExecScript on the Conn, else by Exec
};

constexpr char kUnknownInSjis[] = "the outcome of the statement is unknown: its answer came in client encoding SJIS";
constexpr char kAbortedInSjis[] = "the statement's answer came in client encoding SJIS; the transaction is aborted";

struct EncodingCase {
  const char* name;
  const char* conninfo = "";  // added to the connection string
  const char* options = "";   // added to the server options
  const char* env = "";       // PGCLIENTENCODING while Open runs
  // The caller's statements after Open, in turn: in a transaction of the
  // Conn's when `in_tx`, where the lists run as well unless it is rolled
  // back after the steps or `aborted` by them.
  std::vector<EncodingStep> steps = {};
  bool in_tx = false;
  bool rollback = false;
  bool aborted = false;
  const char* left = "UTF8";  // the client encoding the steps leave
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

const EncodingCase kEncodingCases[] = {
    {.name = "ConnectionString", .conninfo = " client_encoding=SJIS"},
    {.name = "Environment", .env = "SJIS"},
    {.name = "ServerOptions", .options = " -c client_encoding=SJIS"},
    {.name = "Set", .steps = {{"SET client_encoding TO SJIS", kUnknownInSjis}}, .left = "SJIS"},
    {.name = "SetConfig",
     .steps = {{"select set_config('client_encoding', 'SJIS', false)", kUnknownInSjis}},
     .left = "SJIS"},
    // The aborted transaction has taken back what was set in it.
    {.name = "SetInATransaction", .steps = {{"SET client_encoding TO SJIS", kAbortedInSjis}}, .in_tx = true,
     .aborted = true},
    {.name = "SetLocal", .steps = {{"SET LOCAL client_encoding TO SJIS", kAbortedInSjis}}, .in_tx = true,
     .aborted = true},
    {.name = "SetInATransactionRolledBack", .steps = {{"SET client_encoding TO SJIS", kAbortedInSjis}},
     .in_tx = true, .rollback = true},
    {.name = "SetInAScriptThatCommits",
     .steps = {{"BEGIN; SET client_encoding TO SJIS; COMMIT", kUnknownInSjis, true}}, .left = "SJIS"},
    // Set back before the answer, it is not reported.
    {.name = "SetInAScriptThatRollsBack", .steps = {{"BEGIN; SET client_encoding TO SJIS; ROLLBACK", nullptr, true}}},
    // The rollback to the savepoint runs while the transaction is in error,
    // where nothing can be set: the settings are set after it. A failure is
    // the server's answer, sent before the failed savepoint takes back the
    // Conn's UTF-8.
    {.name = "SetBeforeAFailureRolledBackToASavepoint",
     .steps = {{"BEGIN; SET client_encoding TO SJIS; SAVEPOINT s; select 1/0", "division by zero (SQLSTATE 22012)",
                true},
               {"ROLLBACK TO SAVEPOINT s"}},
     .left = "SJIS"},
    // The start-up's UTF-8 is the session's own value, whatever the caller
    // asked for there: a reset returns to it.
    {.name = "ResetWithTheConnectionStrings", .conninfo = " client_encoding=SJIS",
     .steps = {{"RESET client_encoding"}}},
    {.name = "SetToDefaultWithTheConnectionStrings", .conninfo = " client_encoding=SJIS",
     .steps = {{"SET client_encoding TO DEFAULT"}}},
    {.name = "ResetAllWithTheConnectionStrings", .conninfo = " client_encoding=SJIS", .steps = {{"RESET ALL"}}},
    {.name = "DiscardAllWithTheConnectionStrings", .conninfo = " client_encoding=SJIS", .steps = {{"DISCARD ALL"}}},
    {.name = "DiscardAllInAScriptWithTheConnectionStrings", .conninfo = " client_encoding=SJIS",
     .steps = {{"DISCARD ALL", nullptr, true}}},
    {.name = "ResetAllWithTheEnvironments", .env = "SJIS", .steps = {{"RESET ALL"}}},
    {.name = "DiscardAllWithTheServerOptions", .options = " -c client_encoding=SJIS", .steps = {{"DISCARD ALL"}}},
    {.name = "ResetInADoBlockWithTheServerOptions", .options = " -c client_encoding=SJIS",
     .steps = {{"DO $$BEGIN RESET client_encoding; END$$"}}},
};

class EncodingTest : public ConnFaultsTest, public ::testing::WithParamInterface<EncodingCase> {
 protected:
  void SetUp() override {
    ConnFaultsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_FALSE(conn().ExecScript(Context(), "INSERT INTO k VALUES (1, 'aソ'), (2, 'victim'), (3, ',victim,bソ')"));
  }

  // Read in an encoding whose character ソ ends in a backslash (SJIS), the
  // array of the refused list would name "victim".
  static void ExpectListsInUtf8(Executor& ex) {
    auto named = ex.QueryRow(Context(),
                             "select current_setting('client_encoding'), array_agg(id order by id) from k "
                             "where note in (select * from unnest($1::text[]))",
                             std::vector<Value>{Value::Text(FormatTextArray({"aソ", ",victim,bソ"}))});
    ASSERT_TRUE(named.has_value()) << named.error().Message();
    EXPECT_EQ(named->Get(0, 0).text, "UTF8");
    EXPECT_EQ(named->Get(0, 1).text, "{1,3}");
    auto refused = ex.Exec(Context(), "delete from k where note in (select * from unnest($1::text[]))",
                           std::vector<Value>{Value::Text(FormatTextArray({"a\x83\x5c", ",victim,b\x83\x5c"}))});
    EXPECT_EQ(ErrOf(refused).Message(), R"(invalid byte sequence for encoding "UTF8": 0x83 (SQLSTATE 22021))");
  }
};

TEST_P(EncodingTest, TheConnSpeaksUtf8WhateverTheCallerSet) {
  const EncodingCase& tc = GetParam();
  // The environment is the process's: as it was once Open has read it.
  const char* env = std::getenv("PGCLIENTENCODING");
  const std::optional<std::string> saved = env ? std::optional<std::string>(env) : std::nullopt;
  if (*tc.env) setenv("PGCLIENTENCODING", tc.env, 1);
  auto c = Open(Context(), conninfo() + tc.conninfo, server_options() + tc.options);
  if (saved) {
    setenv("PGCLIENTENCODING", saved->c_str(), 1);
  } else {
    unsetenv("PGCLIENTENCODING");
  }
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  Conn& conn = **c;
  std::unique_ptr<Tx> tx;
  if (tc.in_tx) {
    auto begun = conn.Begin(Context());
    ASSERT_TRUE(begun.has_value()) << begun.error().Message();
    tx = std::move(*begun);
  }
  Executor& ex = tx ? static_cast<Executor&>(*tx) : conn;
  for (const EncodingStep& step : tc.steps) {
    Error e = step.script ? conn.ExecScript(Context(), step.sql) : ErrOf(ex.Exec(Context(), step.sql, {}));
    EXPECT_EQ(e.Message(), step.fails ? step.fails : "") << step.sql;
    EXPECT_EQ(errors::Is(e, ErrOutcomeUnknown()), step.fails == kUnknownInSjis) << step.sql;
  }
  if (tc.rollback) {
    ASSERT_FALSE(tx->Rollback(Context()));
    tx.reset();
  }
  EXPECT_STREQ(pg_encoding_to_char(PQclientEncoding(conn.raw())), tc.left);
  if (tc.aborted) {
    // Nothing more runs in it, and it is not committed.
    EXPECT_THAT(ErrOf(tx->Exec(Context(), "select 1", {})).Message(), HasSubstr("(SQLSTATE 25P02)"));
    EXPECT_EQ(tx->Commit(Context()).Message(),
              "the transaction was rolled back, not committed: a statement in it had failed");
    tx.reset();
  }
  ExpectListsInUtf8(tx ? static_cast<Executor&>(*tx) : conn);
  if (tx) {
    tx.reset();  // rolled back
    ExpectListsInUtf8(conn);
  }
  EXPECT_FALSE(conn.broken()) << conn.broken().Message();
  EXPECT_EQ(Rows("note = 'victim'"), "1");
}

// A statement that sets the client encoding to its default, in whatever form
// and whether or not the Conn can tell it by its tag, leaves the start-up's
// UTF-8, whatever the connection string asked for: the session's own value,
// which no configuration reload overrides (lib/dbx/encoding_reload_test.cc).
TEST_F(ConnFaultsTest, AClientEncodingSetToItsDefaultIsTheStartupsUtf8) {
  auto opened = Open(Context(), conninfo() + " client_encoding=SJIS", server_options());
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  Conn& c = **opened;
  ASSERT_FALSE(c.ExecScript(Context(), "CREATE FUNCTION reset_encoding() RETURNS void LANGUAGE plpgsql "
                                            "AS $$BEGIN RESET client_encoding; END$$"));
  struct Case {
    const char* sql;
    bool in_tx;  // may run inside a transaction block
  };
  const Case kCases[] = {
      {"SET client_encoding TO DEFAULT", true},
      {"SET SESSION client_encoding = default", true},
      {"SET NAMES DEFAULT", true},
      {"SET U&\"client\\005fencoding\" TO DEFAULT", true},
      {"RESET client_encoding", true},
      {"RESET ALL", true},
      {"DISCARD ALL", false},
      {"DO $$BEGIN RESET client_encoding; END$$", true},
      {"select set_config('client_encoding', NULL, false)", true},
      {"select reset_encoding()", true},
  };
  // The value, and the one a reset returns to.
  const std::string kSource = "select current_setting('client_encoding') || ' ' || reset_val from pg_settings "
                              "where name = 'client_encoding'";
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.sql);
    for (bool in_tx : {false, true}) {
      if (in_tx && !tc.in_tx) continue;
      std::unique_ptr<Tx> tx;
      if (in_tx) {
        auto begun = c.Begin(Context());
        ASSERT_TRUE(begun.has_value()) << begun.error().Message();
        tx = std::move(*begun);
      }
      Executor& ex = tx ? static_cast<Executor&>(*tx) : c;
      auto r = ex.Exec(Context(), tc.sql, {});
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_STREQ(pg_encoding_to_char(PQclientEncoding(c.raw())), "UTF8");
      EXPECT_EQ(One(ex, kSource), "UTF8 UTF8");
      if (tx) {
        ASSERT_FALSE(tx->Commit(Context()));
      }
      EXPECT_EQ(One(c, kSource), "UTF8 UTF8");
    }
    // A script of several statements runs as one transaction block.
    ASSERT_FALSE(c.ExecScript(Context(), std::string(tc.sql) + (tc.in_tx ? "; select 1" : "")));
    EXPECT_EQ(One(c, kSource), "UTF8 UTF8");
  }
  EXPECT_FALSE(c.broken()) << c.broken().Message();
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodingTest, ::testing::ValuesIn(kEncodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnFaultsTest, AFinishAfterAStatementEndedTheTransactionFails) {
  constexpr char kEnded[] = "the transaction was already ended by a statement run in it";
  struct Case {
    const char* statement;
    bool commit;
    const char* rows;  // the rows other sessions see
  };
  for (const Case& tc : {Case{"rollback", true, "0"}, Case{"commit", false, "1"}}) {
    SCOPED_TRACE(tc.statement);
    ASSERT_FALSE(conn().ExecScript(Context(), "DELETE FROM k"));
    auto tx = conn().Begin(Context());
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    ASSERT_FALSE(ErrOf((*tx)->Exec(Context(), "INSERT INTO k VALUES (1)", {})));
    ASSERT_FALSE(ErrOf((*tx)->Exec(Context(), tc.statement, {})));
    EXPECT_EQ((tc.commit ? (*tx)->Commit(Context()) : (*tx)->Rollback(Context())).Message(), kEnded);
    EXPECT_EQ(Rows("true"), tc.rows);
    EXPECT_EQ(One(conn(), "select 1"), "1");
  }
}

// --- A text holding a NUL ---------------------------------------------------------

// libpq takes a statement's text as a C string: one holding a NUL would reach
// the server cut there, and "DELETE FROM k\0 WHERE id = 0" would delete every
// row. Each call that takes a text refuses it before anything is sent, naming
// the NUL's offset, and the Conn goes on, on the same session where it has one
// of its own; in a transaction, which goes on too. A text refused so leaves
// no prepared statement behind: "SELECT $1::int4 + 1" called with an int4
// argument, whose text and type such a text spells out whole, runs.
struct NulCase {
  const char* call;
  std::function<Error(Executor&, Conn&, const std::string& sql)> run;
  const char* text;  // what the error names
};

const NulCase kNulCases[] = {
    {"Exec", [](Executor& ex, Conn&, const std::string& sql) { return ErrOf(ex.Exec(Context(), sql, {})); },
     "the statement's text"},
    {"Query", [](Executor& ex, Conn&, const std::string& sql) { return ErrOf(ex.Query(Context(), sql, {})); },
     "the statement's text"},
    {"QueryRow", [](Executor& ex, Conn&, const std::string& sql) { return ErrOf(ex.QueryRow(Context(), sql, {})); },
     "the statement's text"},
    {"ExecPlannedForArgs",
     [](Executor& ex, Conn&, const std::string& sql) { return ErrOf(ex.ExecPlannedForArgs(Context(), sql, {})); },
     "the statement's text"},
    {"QueryPlannedForArgs",
     [](Executor& ex, Conn&, const std::string& sql) { return ErrOf(ex.QueryPlannedForArgs(Context(), sql, {})); },
     "the statement's text"},
    {"ExecScript", [](Executor&, Conn& c, const std::string& sql) { return c.ExecScript(Context(), sql); },
     "the script's text"},
};

class NulTest : public ConnFaultsTest {
 protected:
  // Every call on `c`, outside a transaction and in one (ExecScript outside
  // only), with the table's name as `c` reaches it.
  void RefusesEachText(Conn& c, const std::string& table, bool own_session) {
    using namespace std::string_literals;
    const std::string del = "DELETE FROM " + table + "\0 WHERE id = 0"s;
    const std::string offset = std::to_string(("DELETE FROM " + table).size());
    ASSERT_FALSE(ErrOf(conn().Exec(Context(), "INSERT INTO k VALUES (1), (2), (3)", {})));
    const std::string pid = Pid(c);
    for (bool in_tx : {false, true}) {
      for (const NulCase& tc : kNulCases) {
        if (in_tx && std::string_view(tc.call) == "ExecScript") continue;
        SCOPED_TRACE(fmt::format("{}{}", tc.call, in_tx ? " in a transaction" : ""));
        std::unique_ptr<Tx> tx;
        if (in_tx) {
          auto begun = c.Begin(Context());
          ASSERT_TRUE(begun.has_value()) << begun.error().Message();
          tx = std::move(*begun);
        }
        Executor& ex = tx ? static_cast<Executor&>(*tx) : c;
        EXPECT_EQ(tc.run(ex, c, del).Message(), std::string(tc.text) + " holds a NUL byte at offset " + offset);
        EXPECT_FALSE(c.broken()) << c.broken().Message();
        EXPECT_EQ(One(ex, "select count(*) from " + table), "3");
        if (tx) {
          EXPECT_FALSE(tx->Commit(Context()));
        }
        if (own_session) {
          EXPECT_EQ(Pid(c), pid);
        }
      }
    }
    const std::string spelled = "SELECT $1::int4 + 1\0\x17\0\0\0"s;
    EXPECT_EQ(ErrOf(c.Query(Context(), spelled, {})).Message(), "the statement's text holds a NUL byte at offset 19");
    Value one = Value::Text("1");
    one.type = 23;  // int4
    const Value args[] = {one};
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      EXPECT_EQ(One(c, "SELECT $1::int4 + 1", args), "2");
    }
    EXPECT_FALSE(c.broken()) << c.broken().Message();
  }
};

TEST_F(NulTest, ATextHoldingANulIsRefusedBeforeAnythingIsSent) {
  RefusesEachText(conn(), "k", /*own_session=*/true);
}

TEST_F(NulTest, ATextHoldingANulIsRefusedBeforeAnythingIsSentThroughAPooler) {
  RequirePooler();
  if (HasFatalFailure() || IsSkipped()) return;
  std::unique_ptr<Conn> pooled = Pooled();
  ASSERT_TRUE(pooled);
  RefusesEachText(*pooled, fmt::format("\"{}\".k", schema()), /*own_session=*/false);
}

// A connection string or server options holding a NUL, which libpq would
// read only up to it, are refused before anything is looked up or sent: a
// string whose text before the NUL opens a session would otherwise open it
// on what that text names, whatever the rest asks (another database here).
// The listener reads no start-up.
TEST_F(NulTest, AConnectionStringOrServerOptionsHoldingANulAreRefusedBeforeAnythingIsSent) {
  using namespace std::string_literals;
  auto silent = SilentServer::Start(/*complete_startup=*/true);
  ASSERT_TRUE(silent.has_value()) << silent.error().Message();
  const std::string listening = (*silent)->conninfo();
  struct Case {
    const char* what;
    std::string conninfo;
    std::string options;
    std::string want;
  };
  const Case cases[] = {
      {"a database named after the NUL", conninfo() + "\0 dbname=nosuchdb"s, "",
       "connecting to the database: the connection string holds a NUL byte at offset " +
           std::to_string(conninfo().size())},
      {"a name to look up before the NUL", "host=nosuch.invalid\0 dbname=postgres"s, "",
       "connecting to the database: the connection string holds a NUL byte at offset 19"},
      {"a NUL first", "\0host=nosuch.invalid"s, "",
       "connecting to the database: the connection string holds a NUL byte at offset 0"},
      {"a listener before the NUL", listening + "\0 port=1"s, "",
       "connecting to the database: the connection string holds a NUL byte at offset " +
           std::to_string(listening.size())},
      {"the server options", listening, "-c search_path=a\0b"s,
       "connecting to the database: the text of the server options holds a NUL byte at offset 16"},
      {"both", "host=nosuch.invalid\0"s, "\0"s,
       "connecting to the database: the connection string holds a NUL byte at offset 19"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    auto opened = Open(Context(), tc.conninfo, tc.options);
    EXPECT_EQ(opened ? "opened" : opened.error().Message(), tc.want);
  }
  EXPECT_EQ((*silent)->startups_read(), 0);
}

TEST_F(ConnFaultsTest, ACallLibpqRefusesLeavesTheSessionUsable) {
  const std::vector<Value> args(70000, Encode(1));
  // A WARNING of the caller's own with the server's code of a session it
  // ends leads no error of a session that goes on.
  ASSERT_FALSE(conn().ExecScript(
      Context(), "DO $$BEGIN RAISE WARNING 'the caller''s own' USING ERRCODE = 'admin_shutdown'; END$$"));
  for (std::size_t size : {std::size_t{1}, std::size_t{2} << 20}) {
    const std::string sql = "select " + std::string(size, ' ') + "1";
    auto r = conn().Exec(Within(60000), sql, args);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "sending to the database: number of parameters must be between 0 and 65535");
    EXPECT_FALSE(conn().broken()) << conn().broken().Message();
    EXPECT_EQ(One(conn(), sql), "1");
  }
}

TEST_F(ConnFaultsTest, ALargeSendWithoutAThreadToWatchItFailsAndLeavesTheSessionUsable) {
  const std::vector<Value> args = {Value::Text(std::string(2 << 20, 'x'))};
  EXPECT_EXIT(
      {
        std::unique_ptr<Conn> c = Connect();
        // No room left for another thread's stack: a new thread's is larger
        // than any stack the process kept from threads that ended, and the
        // address space has no room for it.
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, std::size_t{256} << 20);
        pthread_setattr_default_np(&attr);
        rlimit old{};
        getrlimit(RLIMIT_AS, &old);
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
          std::fclose(f);
        }
        rlimit tight = old;
        tight.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (6 << 20);
        setrlimit(RLIMIT_AS, &tight);
        auto r = c->Exec(Within(60000), "select length($1)", args);
        setrlimit(RLIMIT_AS, &old);
        const std::string got = ErrOf(r).Message();
        std::fprintf(stderr, "%s\n", got.c_str());
        const bool usable = !c->broken() && One(*c, "select length($1)", args) == std::to_string(2 << 20);
        std::fprintf(stderr, "usable: %d\n", usable);
        std::_Exit(got.starts_with("sending to the database: no thread to watch the send: ") && usable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ConnFaultsTest, LargeArgumentsArriveWhole) {
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  for (const Context& ctx : {Context(), Within(120000)}) {
    auto r = conn().QueryRow(ctx, "select length($1::bytea), md5($1::bytea) = md5($2::bytea)",
                             std::vector<Value>{Value::Binary(big), Value::Binary(big)});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->Get(0, 0).text, std::to_string(big.size()));
    EXPECT_EQ(r->Get(0, 1).text, "t");
  }
  EXPECT_EQ(One(conn(), "select 1"), "1");
}

// Each argument reaches the server as the call gave it (its bytes, NULL, the
// binary form, the type it names) at counts on both sides of the most that
// a call's arrays hold on its stack, through each form of call and in a
// transaction, on its second run as on its first (which prepares it), and
// through a pooler, where every statement runs unnamed.
TEST_F(ConnFaultsTest, EachArgumentArrivesInItsPlaceAtAnyCount) {
  RequirePooler();
  if (HasFatalFailure() || IsSkipped()) return;
  std::unique_ptr<Conn> pooled = Pooled();
  ASSERT_TRUE(pooled);
  using QueryFn = Result<dbx::Rows> (Executor::*)(const Context&, std::string_view, std::span<const Value>);
  const std::pair<const char*, QueryFn> forms[] = {{"Query", &Executor::Query},
                                                   {"QueryPlannedForArgs", &Executor::QueryPlannedForArgs}};
  for (int n : {0, 1, 15, 16, 17, 40}) {
    // Argument i is in turn a text, NULL, a bytea in binary form (a NUL
    // first: a text would end there) and an int4 that names its type.
    std::string sql = "SELECT concat_ws('|', 'n'";
    std::string want = "n";
    std::vector<Value> args;
    for (int i = 1; i <= n; ++i) {
      const std::string p = "$" + std::to_string(i);
      const std::string digits = std::to_string(i);
      switch (i % 4) {
        case 0:
          sql += ", " + p + "::text";
          want += "|t" + digits;
          args.push_back(Value::Text("t" + digits));
          break;
        case 1:
          sql += ", coalesce(" + p + "::text, 'null')";
          want += "|null";
          args.push_back(Value::Null());
          break;
        case 2: {
          sql += ", encode(" + p + "::bytea, 'hex')";
          want += "|0062";
          for (char c : digits) want += fmt::format("{:02x}", c);
          args.push_back(Value::Binary(std::string("\0b", 2) + digits));
          break;
        }
        case 3: {
          sql += ", pg_typeof(" + p + ")::text || ':' || " + p;
          want += "|integer:" + digits;
          Value typed = Value::Text(digits);
          typed.type = 23;  // int4
          args.push_back(typed);
          break;
        }
      }
    }
    sql += ")";
    for (const auto& [form, query] : forms) {
      for (Conn* c : {&conn(), pooled.get()}) {
        for (bool in_tx : {false, true}) {
          std::unique_ptr<Tx> tx;
          if (in_tx) {
            auto begun = c->Begin(Context());
            ASSERT_TRUE(begun.has_value()) << begun.error().Message();
            tx = std::move(*begun);
          }
          Executor& ex = tx ? static_cast<Executor&>(*tx) : *c;
          for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(fmt::format("{} arguments, {}{}{}, run {}", n, form, c == &conn() ? "" : " through the pooler",
                                     in_tx ? " in a transaction" : "", run));
            auto r = (ex.*query)(Context(), sql, args);
            ASSERT_TRUE(r.has_value()) << r.error().Message();
            EXPECT_EQ(r->Get(0, 0).text, want);
          }
          if (tx) {
            EXPECT_FALSE(tx->Commit(Context()));
          }
        }
      }
    }
  }
  EXPECT_EQ(One(conn(), "SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE 'SELECT concat_ws%'"), "6");
}

}  // namespace
}  // namespace corvane::lib::dbx
