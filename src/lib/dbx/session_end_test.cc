// The server's reason when it ends every session. After a crash of another
// server process (the server then restarts: restart_after_crash), and at an
// immediate shutdown, the server sends each session its reason as a
// WARNING and closes the connection; the error of every kind of call whose
// statement was running then, and of one made on a Conn that was idle then,
// carries that reason once, between the call's own words and libpq's
// account of the closed connection, as it carries a FATAL line; and so does
// every later call's (the Conn's broken()). Over each kind of connection:
// a Unix socket, TCP, TLS. A caller's notice hooks on raw() keep or lose
// that reason, and never crash the process; a caller's own WARNING of such
// a code is no reason. Such a test ends every session of its server: the
// test starts a server of its own (testing/startup_kinds_server.h).
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "lib/dbx/conn.h"
#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/pgtest.h"
#include "lib/dbx/testing/plain_client.h"
#include "lib/dbx/testing/startup_kinds_server.h"

namespace corvane::lib::dbx {
namespace {

using testing::ErrOf;
using testing::PlainClient;
using testing::Returns;
using testing::StartupKind;
using testing::StartupKindsServer;

constexpr char kClosed[] =
    "server closed the connection unexpectedly\n"
    "\tThis probably means the server terminated abnormally\n"
    "\tbefore or while processing the request.";

constexpr char kCrashReason[] =
    "WARNING:  terminating connection because of crash of another server process\n"
    "DETAIL:  The postmaster has commanded this server process to roll back the current transaction and exit, "
    "because another server process exited abnormally and possibly corrupted shared memory.\n"
    "HINT:  In a moment you should be able to reconnect to the database and repeat your command.";
constexpr char kShutdownReason[] = "WARNING:  terminating connection due to immediate shutdown command";

constexpr char kUnknown[] = "the outcome of the statement is unknown: ";
constexpr char kCommitUnknown[] = "the outcome of COMMIT is unknown: ";

// How the server ends its sessions, in this order.
struct Ending {
  const char* name;
  const char* reason;
  // Ends every session; its failure's account, else empty.
  std::function<std::string(StartupKindsServer&)> end;
  // The server restarts after it, for the next.
  bool restarts;
};

// Another server process crashes (a session's process is killed), and the
// server restarts once each of its processes has ended.
std::string Crash(StartupKindsServer& s) {
  PlainClient victim(s.Conninfo(StartupKind::kUnixTrust));
  const std::string pid = victim.One("select pg_backend_pid()");
  if (kill(static_cast<pid_t>(std::stol(pid)), SIGKILL) != 0) return "kill " + pid + " failed";
  return "";
}

// Waits until the server starts sessions again.
void AwaitRestart(StartupKindsServer& s) {
  Returns(
      [&] {
        while (true) {
          PlainClient c(s.Conninfo(StartupKind::kUnixTrust));
          if (c.ok() && c.One("select 1") == "1") return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      },
      "the server's sessions after its restart");
}

const Ending kEndings[] = {
    {"a crash of another server process", kCrashReason, Crash, true},
    {"an immediate shutdown", kShutdownReason, [](StartupKindsServer& s) { return s.StopNow(); }, false},
};

// The kinds of connection, each with libpq's account of its close.
struct Link {
  StartupKind kind;
  const char* closed;
};
const Link kLinks[] = {
    {StartupKind::kUnixTrust, kClosed},
    {StartupKind::kTcpPlain, kClosed},
    {StartupKind::kTls, "SSL SYSCALL error: EOF detected"},
};

constexpr char kSleep[] = "select pg_sleep(60)";
constexpr char kSleepArg[] = "select pg_sleep($1::float8)";
// The call's statement sleeps until the server ends its session: the test
// ends the sessions once this many sleep.
constexpr char kSleeping[] = "select count(*) from pg_stat_activity where wait_event = 'PgSleep'";

// A call, made on a Conn of the test's.
struct CallKind {
  const char* name;
  // What precedes the account: the outcome that no answer tells.
  const char* before;
  std::function<Error(Conn&)> call;
};

// The Tx's call, in a transaction begun on `c`.
Error InTx(Conn& c, const std::function<Error(Tx&)>& call) {
  auto tx = c.Begin(Context());
  if (!tx) return errors::Wrap(tx.error(), "BEGIN");
  return call(**tx);
}

// Each runs a statement that sleeps until the server ends the session.
const std::vector<CallKind>& RunningCalls() {
  static const std::vector<Value> kSleepArgs{Encode(60.0)};
  static const std::vector<CallKind> calls = {
      {"Query", kUnknown, [](Conn& c) { return ErrOf(c.Query(Context(), kSleep, {})); }},
      {"Exec", kUnknown, [](Conn& c) { return ErrOf(c.Exec(Context(), kSleep, {})); }},
      {"QueryRow", kUnknown, [](Conn& c) { return ErrOf(c.QueryRow(Context(), kSleep, {})); }},
      {"ExecScript", kUnknown, [](Conn& c) { return c.ExecScript(Context(), kSleep); }},
      {"QueryPlannedForArgs", kUnknown,
       [](Conn& c) { return ErrOf(c.QueryPlannedForArgs(Context(), kSleepArg, kSleepArgs)); }},
      {"ExecPlannedForArgs", kUnknown,
       [](Conn& c) { return ErrOf(c.ExecPlannedForArgs(Context(), kSleepArg, kSleepArgs)); }},
      {"a Tx's Query", kUnknown,
       [](Conn& c) { return InTx(c, [](Tx& tx) { return ErrOf(tx.Query(Context(), kSleep, {})); }); }},
      {"a Tx's Exec", kUnknown,
       [](Conn& c) { return InTx(c, [](Tx& tx) { return ErrOf(tx.Exec(Context(), kSleep, {})); }); }},
      {"a Tx's QueryRow", kUnknown,
       [](Conn& c) { return InTx(c, [](Tx& tx) { return ErrOf(tx.QueryRow(Context(), kSleep, {})); }); }},
      {"a Tx's QueryPlannedForArgs", kUnknown,
       [](Conn& c) {
         return InTx(c, [](Tx& tx) { return ErrOf(tx.QueryPlannedForArgs(Context(), kSleepArg, kSleepArgs)); });
       }},
      {"a Tx's ExecPlannedForArgs", kUnknown,
       [](Conn& c) {
         return InTx(c, [](Tx& tx) { return ErrOf(tx.ExecPlannedForArgs(Context(), kSleepArg, kSleepArgs)); });
       }},
      // Its row's deferred trigger sleeps in the COMMIT.
      {"a Tx's Commit", kCommitUnknown,
       [](Conn& c) {
         return InTx(c, [](Tx& tx) {
           if (Error e = ErrOf(tx.Exec(Context(), "insert into slow values (1)", {}))) return errors::Wrap(e, "insert");
           return tx.Commit(Context());
         });
       }},
  };
  return calls;
}

// Each is made on a Conn that was idle when the server ended its session:
// its message finds the connection closed. libpq reports a message whose
// write failed as sent, so that a statement sent alone has an outcome that
// is unknown; one that the Conn prepares first fails in its preparing.
const std::vector<CallKind>& IdleCalls() {
  static const std::vector<CallKind> calls = {
      {"Query", "", [](Conn& c) { return ErrOf(c.Query(Context(), "select 1", {})); }},
      {"ExecScript", kUnknown, [](Conn& c) { return c.ExecScript(Context(), "select 1"); }},
      {"QueryPlannedForArgs", "",
       [](Conn& c) { return ErrOf(c.QueryPlannedForArgs(Context(), kSleepArg, std::vector<Value>{Encode(0.0)})); }},
      {"Begin", "", [](Conn& c) { return ErrOf(c.Begin(Context())); }},
  };
  return calls;
}

class SessionEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ArmTheBound();
    std::string shared;
    // Where the database tests run, this one runs too (on a server of its own).
    testing::RequireServer(&shared);
    if (shared.empty()) return;
    server_ = std::make_unique<StartupKindsServer>();
    ASSERT_EQ(server_->failure(), "");
    PlainClient admin(server_->Conninfo(StartupKind::kUnixTrust));
    ASSERT_TRUE(admin.ok());
    ASSERT_EQ(admin.One(R"(
        create table slow (id int);
        create function slept() returns trigger language plpgsql as
          $$begin perform pg_sleep(60); return null; end$$;
        create constraint trigger slept after insert on slow deferrable initially deferred
          for each row execute function slept())"),
              "CREATE TRIGGER");
  }
  void TearDown() override {
    server_.reset();
    testing::DisarmTheBound();
  }

  // A Conn whose session speaks English, as the texts compared here do.
  std::unique_ptr<Conn> Connect(StartupKind kind) {
    auto c = Conn::Open(Context(), server_->Conninfo(kind), "-c lc_messages=C");
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    return c ? std::move(*c) : nullptr;
  }

  std::unique_ptr<StartupKindsServer> server_;
};

TEST_F(SessionEndTest, EveryCallCarriesTheServersReasonOnce) {
  if (IsSkipped() || HasFatalFailure()) return;
  const std::vector<CallKind>& running = RunningCalls();
  const std::vector<CallKind>& idle = IdleCalls();
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.name);
    // A Conn for each call and kind of connection: the running calls' first.
    struct Made {
      const Link& link;
      const CallKind& call;
      std::unique_ptr<Conn> conn;
      Error error = {};
    };
    std::vector<Made> made;
    for (const std::vector<CallKind>* calls : {&running, &idle}) {
      for (const Link& link : kLinks) {
        for (const CallKind& call : *calls) {
          made.push_back({link, call, Connect(link.kind)});
          ASSERT_TRUE(made.back().conn);
        }
      }
    }
    const std::size_t asleep = std::size(kLinks) * running.size();
    // Each running call on a thread of its own; the sessions end once
    // every one sleeps.
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < asleep; ++i) {
      threads.emplace_back([&made, i] { made[i].error = made[i].call.call(*made[i].conn); });
    }
    PlainClient watcher(server_->Conninfo(StartupKind::kUnixTrust));
    Returns(
        [&] {
          while (watcher.One(kSleeping) != std::to_string(asleep)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          return true;
        },
        "the calls' statements asleep");
    const std::string failed = ending.end(*server_);
    EXPECT_EQ(failed, "");
    // Where the server ended nothing, its statements end by themselves.
    Returns(
        [&] {
          for (std::thread& t : threads) t.join();
          return true;
        },
        "the calls whose sessions the server ended");
    if (!failed.empty()) return;
    for (std::size_t i = asleep; i < made.size(); ++i) {
      made[i].error = Returns([&] { return made[i].call.call(*made[i].conn); }, made[i].call.name);
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
      const Made& m = made[i];
      SCOPED_TRACE(std::string(i < asleep ? "" : "idle, then ") + m.call.name + ", " + NameOf(m.link.kind));
      const std::string account = std::string("reading from the database: ") + ending.reason + "\n" + m.link.closed;
      EXPECT_EQ(m.error.Message(), m.call.before + account);
      EXPECT_EQ(m.conn->broken().Message(), "database connection closed: " + account);
    }
    if (ending.restarts) AwaitRestart(*server_);
  }
}

// What a caller's hooks set on a Conn's raw() heard.
struct Heard {
  int notices = 0;
};

// The Conn's notice receiver, as PQsetNoticeReceiver returned it to a
// caller that replaced it (the same for every Conn).
PQnoticeReceiver replaced = nullptr;

void Counts(void* heard, const PGresult*) { ++static_cast<Heard*>(heard)->notices; }
void CountsAndPasses(void* heard, const PGresult* notice) {
  Counts(heard, notice);
  replaced(nullptr, notice);
}
void CountsAndPassesItsOwn(void* heard, const PGresult* notice) {
  Counts(heard, notice);
  replaced(heard, notice);
}
void Processes(void* heard, const char*) { ++static_cast<Heard*>(heard)->notices; }

void Replace(PGconn* c, PQnoticeReceiver mine, Heard* heard) { replaced = PQsetNoticeReceiver(c, mine, heard); }

// A caller's notice receiver or processor set on a Conn's raw(), and one
// put back: every notice goes on, never a crash, whatever argument the
// Conn's receiver is given (libpq gives no way to read the one it had, so a
// caller puts it back with none); the server's reason for ending the
// session (here, another server process crashed while the Conn was idle)
// is kept where the Conn's receiver still hears the notices, and lost where
// a receiver of the caller's replaced it.
TEST_F(SessionEndTest, ACallersHooksOnRawKeepTheReasonWhereTheConnStillHearsTheNotices) {
  if (IsSkipped() || HasFatalFailure()) return;
  struct Case {
    const char* name;
    // Set before the first of two notices; `after` (where not null) after it.
    void (*set)(PGconn*, Heard*);
    void (*after)(PGconn*);
    int heard;  // by the caller's hook, of the two
    bool keeps_reason;
  };
  const Case cases[] = {
      {"a receiver of the caller's, the Conn's put back with no argument",
       [](PGconn* c, Heard* h) { Replace(c, Counts, h); },
       [](PGconn* c) { PQsetNoticeReceiver(c, replaced, nullptr); }, 1, true},
      {"a receiver of the caller's that calls the Conn's with no argument",
       [](PGconn* c, Heard* h) { Replace(c, CountsAndPasses, h); }, nullptr, 2, true},
      {"a receiver of the caller's that calls the Conn's with its own argument",
       [](PGconn* c, Heard* h) { Replace(c, CountsAndPassesItsOwn, h); }, nullptr, 2, true},
      {"a receiver of the caller's in the Conn's place",
       [](PGconn* c, Heard* h) { Replace(c, Counts, h); }, nullptr, 2, false},
      {"a processor of the caller's",
       [](PGconn* c, Heard* h) { PQsetNoticeProcessor(c, Processes, h); }, nullptr, 2, true},
  };
  constexpr char kNotice[] = "DO $$BEGIN RAISE NOTICE 'heard'; END$$";
  std::vector<std::unique_ptr<Conn>> conns;
  std::vector<Heard> heard(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    conns.push_back(Connect(StartupKind::kUnixTrust));
    ASSERT_TRUE(conns.back());
    cases[i].set(conns.back()->raw(), &heard[i]);
    EXPECT_FALSE(conns.back()->ExecScript(Context(), kNotice));
    if (cases[i].after) cases[i].after(conns.back()->raw());
    EXPECT_FALSE(conns.back()->ExecScript(Context(), kNotice));
    EXPECT_EQ(heard[i].notices, cases[i].heard);
  }
  ASSERT_EQ(Crash(*server_), "");
  // Every session of the server's has ended once it restarts.
  AwaitRestart(*server_);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string reason = cases[i].keeps_reason ? std::string(kCrashReason) + "\n" : "";
    EXPECT_EQ(ErrOf(conns[i]->Query(Context(), "select 1", {})).Message(),
              "reading from the database: " + reason + kClosed);
  }
}

// A WARNING of the caller's own with a code of a session ended (a RAISE in
// a statement that completes) is no reason of the server's: a session that
// ends later with no reason of its own (its server process killed) gives
// libpq's account alone.
TEST_F(SessionEndTest, ACallersOwnWarningWithTheCodeOfAnEndIsNoReason) {
  if (IsSkipped() || HasFatalFailure()) return;
  std::unique_ptr<Conn> c = Connect(StartupKind::kUnixTrust);
  ASSERT_TRUE(c);
  auto pid = c->QueryRow(Context(), "select pg_backend_pid()", {});
  ASSERT_TRUE(pid.has_value()) << pid.error().Message();
  const std::string backend(pid->Get(0, 0).text);
  Error raised =
      c->ExecScript(Context(), "DO $$BEGIN RAISE WARNING 'the caller''s own' USING ERRCODE = '57P01'; END$$");
  ASSERT_FALSE(raised) << raised.Message();
  ASSERT_EQ(kill(static_cast<pid_t>(std::stol(backend)), SIGKILL), 0);
  AwaitRestart(*server_);
  const std::string account = std::string("reading from the database: ") + kClosed;
  EXPECT_EQ(ErrOf(c->Query(Context(), "select 1", {})).Message(), account);
  EXPECT_EQ(c->broken().Message(), "database connection closed: " + account);
}

}  // namespace
}  // namespace corvane::lib::dbx
