// The server's reason when it ends every session. After a crash of another
// server process (the server then restarts: restart_after_crash), and at an
// immediate shutdown, the server sends each session its reason as a
// WARNING and closes the connection; the error of every kind of call whose
// statement was running then, and of one made on a Conn that was idle then,
// carries that reason once, between the call's own words and libpq's
// account of the closed connection, as it carries a FATAL line; and so does
// every later call's (the Conn's broken()). Over each kind of connection:
// a Unix socket, TCP, TLS. Such a test ends every session of its server:
// the test starts a server of its own (testing/startup_kinds_server.h).
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dbx/conn.h"
#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/pgtest.h"
#include "lib/dbx/testing/plain_client.h"
#include "lib/dbx/testing/startup_kinds_server.h"

namespace corvane::lib::dbx {
namespace {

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

template <typename T>
Error ErrOf(const Result<T>& r) {
  return r ? Error() : r.error();
}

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

}  // namespace
}  // namespace corvane::lib::dbx
