// A process that forks after it has opened Conns (so the runtime's threads
// run in it): the child's own Conns cancel as the parent's do, the child
// never waits on a lock or a lookup of the parent's threads, nor on state
// they were making, and a Conn of the parent's in the child sends nothing
// on the parent's session: a drop leaves it alone, any other call is
// refused. Each child is a fork of the test's process, watched to its end,
// or of a program of the test's own (testing/fork_child.cc), for a parent
// that must be a process of its own.
//
// This binary replaces the global operator new, so that a call can be cut
// by an exception (testing/failing_allocation.h).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/dbx/conn.h"
#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/lookup.h"
#include "lib/dbx/table.h"
#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/failing_allocation.h"
#include "lib/dbx/testing/pgtest.h"
#include "lib/dbx/testing/program.h"
#include "lib/dbx/testing/startup_kinds_server.h"

namespace corvane::lib::dbx {
namespace {

using testing::FailingAllocation;
using testing::Ran;
using testing::Returns;
using testing::RunProgram;
using testing::TempDir;

constexpr char kAbandoned[] =
    "database connection closed: a call ended by an exception, which left the session's state unknown";
constexpr char kOtherProcess[] =
    "database connection closed: the connection belongs to the process that opened it, not to this one";

template <typename T>
Error ErrorOf(const Result<T>& r) {
  return r ? Error() : r.error();
}

Context Within(std::chrono::milliseconds d) { return Context().WithTimeout(d); }
Context Far() { return Within(std::chrono::minutes(2)); }

// Runs `body` in a fork of this process and returns how the child ended:
// "0" when it ended with no failure, else its exit status or signal. The
// child's failures are printed by the child. A child that has not ended
// after `bound` hangs: it is killed, and the result says so.
std::string InAChild(const std::function<void()>& body, std::chrono::seconds bound = std::chrono::seconds(150)) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    // The child's own failures: the parent's before the fork are copied in.
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int before = result.total_part_count();
    body();
    bool failed = false;
    for (int i = before; i < result.total_part_count(); ++i) failed = failed || result.GetTestPartResult(i).failed();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(failed ? 1 : 0);
  }
  return testing::Reap(pid, bound);
}

enum class Via { kDirect, kPooler };

// The fixture has opened its Conns before any test forks: the runtime's
// threads (the cancel courier among them) run in every parent.
class ForkTest : public testing::PgTest, public ::testing::WithParamInterface<Via> {
 public:
  std::string_view Ddl() const override { return "CREATE TABLE k (id int PRIMARY KEY);"; }

 protected:
  void SetUp() override {
    PgTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    if (GetParam() == Via::kPooler) RequirePooler();
  }
  // Behind the pooler, whose few server sessions other tests may hold for
  // seconds, the session's set-up waits as long as a call may (not the
  // 10 s of a context without a deadline).
  std::unique_ptr<Conn> Open() {
    if (GetParam() == Via::kDirect) return Connect();
    auto c = Conn::Open(Far(), pooler());
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    return c ? std::move(*c) : nullptr;
  }
  std::string Table() const { return fmt::format("\"{}\".k", schema()); }

  // Waits until no session runs `sql` (a hang fails the test).
  void AwaitNoneRunning(const std::string& sql) {
    EXPECT_TRUE(Returns([&] {
      const Value arg[] = {Value::Text(sql)};
      while (true) {
        auto r =
            conn().QueryRow(Far(), "select count(*) from pg_stat_activity where state = 'active' and query = $1", arg);
        if (r && r->Get(0, 0).text == "0") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }));
  }
  std::string Rows() {
    auto r = conn().QueryRow(Far(), "select coalesce(string_agg(id::text, ',' order by id), '') from k", {});
    return r ? std::string(r->Get(0, 0).text) : "error: " + r.error().Message();
  }
  // What `sql` returns on `exec`, its first column, or its error.
  static std::string First(Executor& exec, std::string_view sql, std::span<const Value> args = {}) {
    auto r = exec.QueryRow(Far(), sql, args);
    return r ? std::string(r->Get(0, 0).text) : "error: " + r.error().Message();
  }
  // The last statement that server process `pid` was sent, and its state,
  // as the server shows them.
  std::string LastStatementOf(const std::string& pid) {
    const Value arg[] = {Value::Text(pid)};
    return First(conn(), "select state || ': ' || query from pg_stat_activity where pid = $1::int", arg);
  }
  // The program of testing/fork_child.cc, or the test is skipped.
  std::string ForkChild() {
    const char* child = std::getenv("CORVANE_FORK_CHILD");
    return child ? child : "";
  }
};

// A Conn the child opened, closed by an exception while its statement runs
// (memory that runs out in the wait): the server stops the statement first,
// and what it would have written is never written. A child whose courier
// was its parent's would queue the request for no thread, close after the
// whole grace, and leave the statement to write its row.
TEST_P(ForkTest, AChildsConnCutByAnExceptionHasTheServerStopItsStatement) {
  const std::string sql = fmt::format("insert into {} select 1 from pg_sleep(30)", Table());
  const std::string ended = InAChild([&] {
    // As in call_faults_test: every allocation fails from the nth on, and
    // the first n at which the statement went out is an exception in its
    // wait.
    for (long n = 1;; ++n) {
      SCOPED_TRACE(fmt::format("allocation {}", n));
      std::unique_ptr<Conn> c = Open();
      ASSERT_TRUE(c);
      // Its deadline's cancel goes out, and the Conn stays usable.
      auto once = c->Exec(Within(std::chrono::milliseconds(10)), sql, {});
      ASSERT_FALSE(once.has_value());
      ASSERT_EQ(once.error().Message(), "context deadline exceeded");
      ASSERT_FALSE(c->broken()) << c->broken().Message();
      const std::uint64_t sends = c->sends();
      bool threw = false;
      {
        FailingAllocation fail(n, FailingAllocation::kAndEveryLater);
        try {
          (void)c->Exec(Within(std::chrono::milliseconds(100)), sql, {});
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      }
      ASSERT_TRUE(threw) << "the call ended with no allocation failed";
      if (c->sends() == sends) continue;
      EXPECT_EQ(c->broken().Message(), kAbandoned);
      return;
    }
  });
  EXPECT_EQ(ended, "0");
  // Stopped, not left to run its 30 s and write its row.
  AwaitNoneRunning(sql);
  EXPECT_EQ(Rows(), "");
}

// Forks while the parent's threads keep sending cancel requests (their
// deadlines pass, on Conns of the server's they also close and open
// again): every child opens its own Conn, whose deadline's cancel goes out
// and is answered, and ends. A lock of the runtime that a thread of the parent held at the fork
// would stay held in the child for ever.
TEST_P(ForkTest, EachChildForkedWhileThreadsSendCancelsEnds) {
  constexpr int kThreads = 32;
  constexpr int kForks = 40;
  std::atomic<bool> stop{false};
  std::atomic<int> canceled{0};
  std::mutex mu;
  std::vector<std::string> failures;  // guarded by mu; no assertion runs on the threads
  auto failed = [&](std::string what) {
    std::lock_guard<std::mutex> l(mu);
    failures.push_back(std::move(what));
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        auto opened = Conn::Open(Far(), conninfo());
        if (!opened) return failed(opened.error().Message());
        for (int j = 0; j < 5 && !stop; ++j) {
          auto r = (*opened)->Exec(Within(std::chrono::milliseconds(2)), "select pg_sleep(0.05)", {});
          if (r) continue;  // answered before its deadline
          if (!r.error().Message().ends_with("context deadline exceeded")) return failed(r.error().Message());
          if ((*opened)->broken()) return failed((*opened)->broken().Message());
          ++canceled;
        }
      }
    });
  }
  for (int i = 0; i < kForks; ++i) {
    SCOPED_TRACE(fmt::format("fork {}", i));
    const std::string ended = InAChild([&] {
      std::unique_ptr<Conn> c = Open();
      ASSERT_TRUE(c);
      auto r = c->Exec(Within(std::chrono::milliseconds(20)), "select pg_sleep(60)", {});
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), "context deadline exceeded");
      // Answered after its cancel, not given up past the grace (behind a
      // pooler whose sessions the other tests hold, the statement may wait
      // in its queue past the grace).
      if (GetParam() == Via::kDirect) {
        EXPECT_FALSE(c->broken()) << c->broken().Message();
      }
    });
    EXPECT_EQ(ended, "0");
    if (ended == "hangs") break;
  }
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_GT(canceled, 0) << "no deadline passed on the parent's threads";
}

// A Conn of the parent's that the child drops, with a transaction open on
// it: the child sends nothing on the parent's session (no ROLLBACK, no
// Terminate), and the parent's transaction goes on and commits.
TEST_P(ForkTest, AParentsConnThatTheChildDropsLeavesTheParentsSessionAlone) {
  std::unique_ptr<Conn> c = Open();
  ASSERT_TRUE(c);
  auto tx = c->Begin(Far());
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  auto in = (*tx)->Exec(Far(), fmt::format("insert into {} values (7)", Table()), {});
  ASSERT_TRUE(in.has_value()) << in.error().Message();
  const std::string ended = InAChild([&] {
    tx->reset();
    EXPECT_EQ(c->broken().Message(),
              "database connection closed: the connection belongs to the process that opened it, not to "
              "this one");
    c.reset();
  });
  EXPECT_EQ(ended, "0");
  auto more = (*tx)->Exec(Far(), fmt::format("insert into {} values (8)", Table()), {});
  ASSERT_TRUE(more.has_value()) << more.error().Message();
  Error committed = (*tx)->Commit(Far());
  EXPECT_FALSE(committed) << committed.Message();
  EXPECT_EQ(Rows(), "7,8");
  // And a Conn the child drops with no transaction on it.
  EXPECT_EQ(InAChild([&] { c.reset(); }), "0");
  auto after = c->QueryRow(Far(), "select 1", {});
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_FALSE(c->broken()) << c->broken().Message();
}

// A fork that lands inside the process's first cancel request (the
// program's own prepare handler, which runs once the runtime's have taken
// its locks, stops a thread's call and holds the fork until that thread
// waits on a lock): the child's own first cancel goes out and stops its
// statement, and the parent's goes out once the fork is over. A registry of
// cancel requests made at the first request would be half made in that
// child, its making's guard taken for ever, and the child's first cancel
// would wait for it for ever.
TEST_P(ForkTest, AForkInsideTheProcesssFirstCancelLeavesTheChildsFirstCancelToEnd) {
  const std::string child = ForkChild();
  if (child.empty()) GTEST_SKIP() << "run by ctest: CORVANE_FORK_CHILD names the program";
  TempDir dir;
  const Ran ran = RunProgram({child, "first-cancel", GetParam() == Via::kDirect ? conninfo() : pooler()}, {},
                             dir.path());
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::string out = ran.out;
  if (GetParam() == Via::kPooler) {
    // Behind a pooler whose sessions other tests hold, the child's
    // statement may wait in its queue past the grace.
    const std::size_t line = out.find("child's Conn: ");
    if (line != std::string::npos) out.erase(line, out.find('\n', line) + 1 - line);
  }
  EXPECT_EQ(out, std::string("child: context deadline exceeded\n") +
                     (GetParam() == Via::kDirect ? "child's Conn: usable\n" : "") +
                     "landed: the first cancel waited on a lock\n"
                     "parent: context canceled\n");
}

// A fork that lands while a thread makes, at its first use, a value that
// calls return or keep (what the process's first Open makes, a text of the
// runtime's, libpq's catalogue, a package's list of its tables and its
// error), at any step of that use (testing/fork_child.cc, "first-uses"):
// the child's own Open, its first statement and the same use all end. Open
// makes every value a later call returns first, so those uses make none;
// the first Open's and the package's are made under the lock a fork waits
// for. One made as a function-local static would be left half made in the
// child, its making's guard taken for ever, and the child's use would wait
// for it for ever; fork handlers that took the list of hooks' lock before
// the first-use lock would wait for a making that waits for that list, and
// the process making it would never end.
TEST_P(ForkTest, AForkDuringAFirstUseOfAValueLeavesTheChildsOwnCallsToEnd) {
  const std::string child = ForkChild();
  if (child.empty()) GTEST_SKIP() << "run by ctest: CORVANE_FORK_CHILD names the program";
  TempDir dir;
  const Ran ran = RunProgram({child, "first-uses", GetParam() == Via::kDirect ? conninfo() : pooler()}, {},
                             dir.path());
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "the process's first Open: every child ended\n"
            "no rows: every child ended\n"
            "a deadline passed: every child ended\n"
            "a stop asked: every child ended\n"
            "a text holding a NUL: every child ended\n"
            "an answer in another client encoding: every child ended\n"
            "a Conn abandoned: every child ended\n"
            "a Conn of another process's: every child ended\n"
            "libpq's catalogue: every child ended\n"
            "a package's list of its tables: every child ended\n"
            "a package's error of an insert's sync: every child ended\n");
}

// Each kind of call on a Conn of the parent's, and on a transaction open on
// it, made in a child: it fails at once with the error of a Conn of another
// process's, having sent nothing, and so does every later call there; the
// Conn there says so (broken), hands no libpq handle and is in no
// transaction. The parent's session is the one it had (the same server
// process, which was sent nothing since the parent's last statement), it
// prepares the text the child ran as its own, and its transaction goes on
// and commits; with none open, its next statement commits on its own.
TEST_P(ForkTest, EachCallOnAParentsConnInAChildFailsAndSendsNothing) {
  const std::string insert = fmt::format("insert into {} values (9)", Table());
  // Run by the parent only after the child: a child that prepared it on the
  // parent's session would have the parent's Prepare fail (42P05).
  const std::string later = fmt::format("select count(*) from {} where id <> 9", Table());
  const Context ended = Context().WithDeadline(Context::Clock::now() - std::chrono::seconds(1));
  // The check of a described question, which the child never reaches.
  const std::function<Error(const dbx::Rows&)> accept = [](const dbx::Rows&) {
    ADD_FAILURE() << "the question was described in the child";
    return Error();
  };
  struct Case {
    const char* what;
    bool in_tx;  // the parent has a transaction open on the Conn
    std::function<Error(Conn&, Tx*)> call;
  };
  const Case cases[] = {
      {"Exec", false, [&](Conn& c, Tx*) { return ErrorOf(c.Exec(Far(), insert, {})); }},
      {"Query", false, [&](Conn& c, Tx*) { return ErrorOf(c.Query(Far(), later, {})); }},
      {"QueryRow", false, [&](Conn& c, Tx*) { return ErrorOf(c.QueryRow(Far(), later, {})); }},
      {"ExecScript", false, [&](Conn& c, Tx*) { return c.ExecScript(Far(), insert); }},
      {"ExecPlannedForArgs", false, [&](Conn& c, Tx*) { return ErrorOf(c.ExecPlannedForArgs(Far(), insert, {})); }},
      {"QueryPlannedForArgs", false, [&](Conn& c, Tx*) { return ErrorOf(c.QueryPlannedForArgs(Far(), later, {})); }},
      {"ExecAfterDescribe", false,
       [&](Conn& c, Tx*) { return ErrorOf(c.ExecAfterDescribe(Far(), later, {}, accept, insert, {})); }},
      {"Begin", false, [&](Conn& c, Tx*) { return ErrorOf(c.Begin(Far())); }},
      {"a COPY, which breaks the Conn", false,
       [&](Conn& c, Tx*) { return ErrorOf(c.Exec(Far(), fmt::format("copy {} to stdout", Table()), {})); }},
      {"a call whose context has ended", false, [&](Conn& c, Tx*) { return ErrorOf(c.Exec(ended, insert, {})); }},
      {"Abandon", false,
       [&](Conn& c, Tx*) {
         c.Abandon();
         return ErrorOf(c.Exec(Far(), insert, {}));
       }},
      {"Exec in the transaction", true, [&](Conn&, Tx* tx) { return ErrorOf(tx->Exec(Far(), insert, {})); }},
      {"Query in the transaction", true, [&](Conn&, Tx* tx) { return ErrorOf(tx->Query(Far(), later, {})); }},
      {"ExecPlannedForArgs in the transaction", true,
       [&](Conn&, Tx* tx) { return ErrorOf(tx->ExecPlannedForArgs(Far(), insert, {})); }},
      {"QueryPlannedForArgs in the transaction", true,
       [&](Conn&, Tx* tx) { return ErrorOf(tx->QueryPlannedForArgs(Far(), later, {})); }},
      {"ExecAfterDescribe in the transaction", true,
       [&](Conn&, Tx* tx) { return ErrorOf(tx->ExecAfterDescribe(Far(), later, {}, accept, insert, {})); }},
      {"Commit", true, [&](Conn&, Tx* tx) { return tx->Commit(Far()); }},
      {"Rollback", true, [&](Conn&, Tx* tx) { return tx->Rollback(Far()); }},
      {"Begin beside the transaction", true, [&](Conn& c, Tx*) { return ErrorOf(c.Begin(Far())); }},
      {"Exec on the Conn of the transaction", true,
       [&](Conn& c, Tx*) { return ErrorOf(c.Exec(Far(), insert, {})); }},
      {"Abandon of the transaction", true,
       [&](Conn&, Tx* tx) {
         tx->Abandon();
         return tx->Commit(Far());
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    ASSERT_FALSE(ErrorOf(conn().Exec(Far(), "delete from k", {})));
    std::unique_ptr<Conn> c = Open();
    ASSERT_TRUE(c);
    EXPECT_EQ(First(*c, "select 1"), "1");
    std::unique_ptr<Tx> tx;
    if (tc.in_tx) {
      auto begun = c->Begin(Far());
      ASSERT_TRUE(begun.has_value()) << begun.error().Message();
      tx = std::move(*begun);
      ASSERT_FALSE(ErrorOf(tx->Exec(Far(), fmt::format("insert into {} values (7)", Table()), {})));
    }
    // Inside a transaction, behind a pooler too, the session's own process.
    Executor& on = tx ? static_cast<Executor&>(*tx) : *c;
    const std::string pid = First(on, "select pg_backend_pid()");
    const bool same_process = GetParam() == Via::kDirect || tc.in_tx;
    const std::string ended_child = InAChild([&] {
      EXPECT_EQ(tc.call(*c, tx.get()).Message(), kOtherProcess);
      EXPECT_EQ(c->broken().Message(), kOtherProcess);
      EXPECT_EQ(c->raw(), nullptr);
      EXPECT_FALSE(c->in_transaction());
      EXPECT_EQ(ErrorOf(c->QueryRow(Far(), later, {})).Message(), kOtherProcess);
      if (tx) {
        EXPECT_FALSE(tx->in_transaction());
        EXPECT_EQ(ErrorOf(tx->Exec(Far(), insert, {})).Message(), kOtherProcess);
        EXPECT_EQ(tx->Commit(Far()).Message(), kOtherProcess);
      }
    });
    EXPECT_EQ(ended_child, "0");
    if (same_process) {
      EXPECT_EQ(LastStatementOf(pid), std::string(tc.in_tx ? "idle in transaction" : "idle") +
                                          ": select pg_backend_pid()");
    }
    ASSERT_FALSE(c->broken()) << c->broken().Message();
    if (same_process) {
      EXPECT_EQ(First(on, "select pg_backend_pid()"), pid);
    }
    EXPECT_EQ(First(on, later), tc.in_tx ? "1" : "0");
    if (tc.in_tx) {
      ASSERT_FALSE(ErrorOf(tx->Exec(Far(), fmt::format("insert into {} values (8)", Table()), {})));
      EXPECT_EQ(Rows(), "");
      Error committed = tx->Commit(Far());
      EXPECT_FALSE(committed) << committed.Message();
      EXPECT_EQ(Rows(), "7,8");
    } else {
      ASSERT_FALSE(ErrorOf(c->Exec(Far(), fmt::format("insert into {} values (8)", Table()), {})));
      EXPECT_EQ(Rows(), "8");
      EXPECT_FALSE(c->in_transaction());
    }
    EXPECT_FALSE(c->broken()) << c->broken().Message();
  }
}

// What a Conn of the parent's, and a transaction open on it, say in a child
// when the child reads them before any call: the error of a Conn of another
// process's, no libpq handle, no transaction; each read first in a child of
// its own. The parent's transaction goes on, on the session it had, and
// commits.
TEST_P(ForkTest, AParentsConnReadFirstInAChildSaysItIsAnotherProcesss) {
  struct Case {
    const char* what;
    std::function<void(Conn&, Tx&)> read;
  };
  const Case cases[] = {
      {"broken", [](Conn& c, Tx&) { EXPECT_EQ(c.broken().Message(), kOtherProcess); }},
      {"raw", [](Conn& c, Tx&) { EXPECT_EQ(c.raw(), nullptr); }},
      {"in_transaction", [](Conn& c, Tx&) { EXPECT_FALSE(c.in_transaction()); }},
      {"the transaction's in_transaction", [](Conn&, Tx& tx) { EXPECT_FALSE(tx.in_transaction()); }},
  };
  std::unique_ptr<Conn> c = Open();
  ASSERT_TRUE(c);
  auto tx = c->Begin(Far());
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  ASSERT_FALSE(ErrorOf((*tx)->Exec(Far(), fmt::format("insert into {} values (7)", Table()), {})));
  const std::string pid = First(**tx, "select pg_backend_pid()");
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    EXPECT_EQ(InAChild([&] { tc.read(*c, **tx); }), "0");
    EXPECT_EQ(LastStatementOf(pid), "idle in transaction: select pg_backend_pid()");
    EXPECT_FALSE(c->broken()) << c->broken().Message();
    EXPECT_NE(c->raw(), nullptr);
    EXPECT_TRUE(c->in_transaction());
  }
  EXPECT_EQ(First(**tx, "select pg_backend_pid()"), pid);
  Error committed = (*tx)->Commit(Far());
  EXPECT_FALSE(committed) << committed.Message();
  EXPECT_EQ(Rows(), "7");
}

// A Conn that a child opened is that child's: its calls run there, and in
// the child's own child they fail as those on a parent's Conn do.
// A fork in a child waits for the locks the child's fork handlers take: a
// child that did not have them anew would hang there, which the child's
// bound names (well within the test's time).
TEST_P(ForkTest, AConnThatAChildOpenedRunsThereAndNotInItsChild) {
  const std::string ended = InAChild(
      [&] {
        std::unique_ptr<Conn> c = Open();
        ASSERT_TRUE(c);
        EXPECT_EQ(First(*c, "select 1"), "1");
        const std::string grandchild = InAChild(
            [&] { EXPECT_EQ(ErrorOf(c->QueryRow(Far(), "select 2", {})).Message(), kOtherProcess); },
            std::chrono::seconds(20));
        EXPECT_EQ(grandchild, "0");
        EXPECT_EQ(First(*c, "select 3"), "3");
        EXPECT_FALSE(c->broken()) << c->broken().Message();
      },
      std::chrono::seconds(60));
  EXPECT_EQ(ended, "0");
}

// A child that ends by exit() or by returning from main while it holds the
// parent's Conns, each with a transaction open (one Conn held by main's
// frame, which a return destroys, one by a static, which both destroy):
// the parent goes on with both transactions on the sessions they had and
// commits them, and runs the statement it had run before the fork.
TEST_P(ForkTest, AChildThatEndsByExitOrByReturningFromMainLeavesTheParentsSessionsAlone) {
  const std::string child = ForkChild();
  if (child.empty()) GTEST_SKIP() << "run by ctest: CORVANE_FORK_CHILD names the program";
  for (const char* mode : {"exit", "return"}) {
    SCOPED_TRACE(mode);
    ASSERT_FALSE(ErrorOf(conn().Exec(Far(), "delete from k", {})));
    TempDir dir;
    const Ran ran =
        RunProgram({child, mode, GetParam() == Via::kDirect ? conninfo() : pooler(), Table()}, {}, dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out,
              "child: 0\n"
              "same sessions: yes\n"
              "main's: committed\n"
              "static's: committed\n"
              "statement: 4 rows\n");
    EXPECT_EQ(Rows(), "1,2,3,4");
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, ForkTest, ::testing::Values(Via::kDirect, Via::kPooler),
                         [](const auto& info) { return info.param == Via::kDirect ? "Direct" : "ThroughAPooler"; });

// A fork that lands inside the first use of what a call makes first (the
// program's own prepare handler, which runs once the runtime's have taken
// their locks, has a thread start the process's first call of the kind and
// holds the fork until that thread waits on a lock or for the server): the
// child's own first call of that kind ends. A table's description made as a
// function-local static would wait, its statement caches' hooks, on the
// list of hooks the fork holds: that child would find its making's guard
// taken for ever. A statement's and a list's calls reach no lock before their
// wait for the server, and make nothing a child could find half made.
class ForkFirstUseTest : public testing::PgTest {
 public:
  std::string_view Ddl() const override { return dbxtest::SchemaDDL(); }
};

TEST_F(ForkFirstUseTest, AForkInsideAFirstUseLeavesTheChildsFirstUseToEnd) {
  const char* child = std::getenv("CORVANE_FORK_CHILD");
  if (child == nullptr) GTEST_SKIP() << "run by ctest: CORVANE_FORK_CHILD names the program";
  struct Case {
    const char* kind;
    const char* landed;
    const char* result;  // the parent's and the child's
  };
  const Case cases[] = {
      {"statement", "the call waited on no lock", "2"},
      {"layer", "the first use waited on a lock", "0 rows"},
      {"load", "the first use waited on a lock", "loaded none"},
      {"list", "the call waited on no lock", "0 rows"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.kind);
    TempDir dir;
    const Ran ran = RunProgram({child, "first-use", tc.kind, conninfo(), server_options()}, {}, dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, fmt::format("child: {}\nlanded: {}\nparent: {}\n", tc.result, tc.landed, tc.result));
  }
}

// Six forks, some 100 us apart, while another thread runs the process's
// first statement: each child's own first statement ends. A statement named
// with a library's digest made that digest's state at its first use, under
// a lock that such a fork left taken in the child: about half the children
// waited for ever.
TEST(ForkFirstStatementTest, ChildrenForkedDuringTheFirstStatementEnd) {
  const char* child = std::getenv("CORVANE_FORK_CHILD");
  if (child == nullptr) GTEST_SKIP() << "run by ctest: CORVANE_FORK_CHILD names the program";
  std::string conninfo;
  testing::RequireServer(&conninfo);
  if (conninfo.empty()) return;
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    TempDir dir;
    const Ran ran = RunProgram({child, "forks-in-first-statement", conninfo}, {}, dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "children: ended\n");
  }
}

// A fork inside a fork handler of the program's own (registered before the
// runtime's), in its prepare handler or its child handler: each child, the
// nested one and the outer one, refuses its parent's Conn, having sent
// nothing, and opens and uses a Conn of its own; the parent's next
// statement, which the children tried, runs on its session. A one-flag mark
// of the forking thread, cleared by the nested fork's parent handler, left
// the outer child with its parent's state: its statement ran on the
// parent's session, and the parent's then failed (42P05, the statement
// prepared already).
TEST(ForkNestedTest, AForkInsideAProgramsOwnForkHandlerLeavesEachChildItsOwnConns) {
  const char* child = std::getenv("CORVANE_FORK_CHILD");
  if (child == nullptr) GTEST_SKIP() << "run by ctest: CORVANE_FORK_CHILD names the program";
  std::string conninfo;
  testing::RequireServer(&conninfo);
  if (conninfo.empty()) return;
  for (const char* where : {"prepare", "child"}) {
    SCOPED_TRACE(where);
    TempDir dir;
    const Ran ran = RunProgram({child, "nested-fork", where, conninfo}, {}, dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, fmt::format("nested child: the parent's Conn: {}\n"
                                   "nested child: its own Conn: 2\n"
                                   "outer child: the parent's Conn: {}\n"
                                   "outer child: its own Conn: 2\n"
                                   "parent: 2\n",
                                   kOtherProcess, kOtherProcess));
  }
}

// The fork child program (CORVANE_FORK_CHILD) and a server of the test's
// own that takes every start-up kind, for the tests that fork beside
// start-ups, closes and hooks (where the database tests run). `server`
// stays null where the test is skipped or has failed.
void ServerForForks(const char** child, std::unique_ptr<testing::StartupKindsServer>* server) {
  *child = std::getenv("CORVANE_FORK_CHILD");
  if (*child == nullptr) GTEST_SKIP() << "run by ctest: CORVANE_FORK_CHILD names the program";
  std::string shared;
  testing::RequireServer(&shared);
  if (shared.empty()) return;
  auto started = std::make_unique<testing::StartupKindsServer>();
  ASSERT_EQ(started->failure(), "");
  *server = std::move(started);
}

// Runs the fork child program `runs` times, each run's children ending.
// A run whose children hang waits out their bound: `*hung` is set at the
// first, and no run follows it.
void ChildrenEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env, int runs,
                 bool* hung) {
  for (int run = 0; run < runs && !*hung; ++run) {
    SCOPED_TRACE(fmt::format("run {}", run));
    TempDir dir;
    const Ran ran = RunProgram(argv, env, dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "children: ended\n");
    *hung = ran.out.find("hangs") != std::string::npos;
  }
}

// Forks while three threads of the parent start sessions one after another
// (the process's first Open among them), each start-up of one kind, on a
// server of the test's own that takes every kind: 12 children a run, 0-600
// us apart, each starting a session of its own kind and running a
// statement (testing/fork_child.cc, "forks-in-start-ups"). No child hangs:
// a fork waits for the parent's start-up step under way. Without that wait
// a child hung where its parent's thread held libpq's TLS set-up lock (a
// TLS start-up, which holds it through OpenSSL's set-up; the child's next
// start-up of any kind waits for it), OpenSSL's locks (a TLS hand-shake, a
// SCRAM or MD5 exchange) or GSSAPI's (TCP with libpq's default gssencmode).
// The parent's Unix-socket start-ups take libpq's TLS set-up lock at their
// first step, PQconnectStartParams, which a fork waits for as for the
// others.
TEST(ForkStartupTest, ChildrenForkedWhileThreadsStartSessionsOfEachKindEnd) {
  const char* child = nullptr;
  std::unique_ptr<testing::StartupKindsServer> server;
  ServerForForks(&child, &server);
  if (server == nullptr) return;
  using testing::StartupKind;
  constexpr int kRuns = 6;
  bool hung = false;
  for (StartupKind parents : {StartupKind::kUnixTrust, StartupKind::kTcpPlain, StartupKind::kTcpScram,
                              StartupKind::kTcpMd5, StartupKind::kTls}) {
    for (StartupKind childs : {StartupKind::kUnixTrust, StartupKind::kTcpPlain, StartupKind::kTcpScram,
                               StartupKind::kTcpMd5, StartupKind::kTls}) {
      SCOPED_TRACE(fmt::format("the parent's threads: {}; the children: {}", testing::NameOf(parents),
                               testing::NameOf(childs)));
      ChildrenEnd({child, "forks-in-start-ups", server->Conninfo(parents), server->Conninfo(childs)}, {}, kRuns,
                  &hung);
      if (HasFatalFailure()) return;
    }
  }
}

// A child made by a fork inside a fork handler of the program's own
// (registered before the runtime's), one fork deep or two, in its prepare
// handler or its child handler: its own threads start sessions, and its own
// forks, which it makes inside the handlers of the forks around it, each
// wait for the step under way, as any process's do: 12 children, each
// starting a TLS session and running a statement, end
// (testing/fork_child.cc, "nested-forks-in-start-ups"). A child that kept
// the nesting of the forks around it took no lock at its forks: its
// children hung in OpenSSL at their first TLS start-up, 7 of 12 a run.
TEST(ForkHandlerTest, AChildMadeInsideAHandlerWaitsForItsThreadsStartupsAtItsForks) {
  const char* child = nullptr;
  std::unique_ptr<testing::StartupKindsServer> server;
  ServerForForks(&child, &server);
  if (server == nullptr) return;
  using testing::StartupKind;
  bool hung = false;
  for (const char* where : {"prepare", "child"}) {
    for (const char* depth : {"1", "2"}) {
      for (StartupKind parents : {StartupKind::kTcpScram, StartupKind::kTls}) {
        SCOPED_TRACE(fmt::format("in the {} handler, {} deep; the threads: {}", where, depth,
                                 testing::NameOf(parents)));
        ChildrenEnd({child, "nested-forks-in-start-ups", where, depth, server->Conninfo(parents),
                     server->Conninfo(StartupKind::kTls)},
                    {}, 3, &hung);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// An Open inside a fork handler of the program's own that runs while the
// fork holds the runtime's locks (registered before the runtime's: its
// prepare handler, and its child handler, before the child's state is made
// anew) is refused at once; a Conn dropped there closes; and the forks
// after them still wait for the start-up steps under way: 12 children
// forked while three threads start sessions, each starting a TLS session of
// its own, end (testing/fork_child.cc, "open-in-handler"). An Open whose
// first step failed there let go of the fork's own hold of the lock that
// forks wait for, and no later fork of the process waited again; one that
// went on waited there for ever on a lock the fork held.
TEST(ForkHandlerTest, AnOpenInsideAHandlerHoldingTheLocksIsRefusedAndForksStillWait) {
  const char* child = nullptr;
  std::unique_ptr<testing::StartupKindsServer> server;
  ServerForForks(&child, &server);
  if (server == nullptr) return;
  using testing::StartupKind;
  // A socket folder that is not there: libpq's first step fails.
  const std::string failing = "host=/nonexistent/corvane port=1 dbname=postgres";
  for (const char* where : {"prepare", "child"}) {
    for (StartupKind parents : {StartupKind::kTcpScram, StartupKind::kTls}) {
      SCOPED_TRACE(fmt::format("in the {} handler; the threads: {}", where, testing::NameOf(parents)));
      for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(fmt::format("run {}", run));
        TempDir dir;
        const Ran ran = RunProgram({child, "open-in-handler", where, failing, server->Conninfo(parents),
                                    server->Conninfo(StartupKind::kTls)},
                                   {}, dir.path());
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, fmt::format("in the {} handler: connecting to the database: called inside a fork handler "
                                       "while the fork holds the runtime's locks; a Conn dropped\n"
                                       "children: ended\n",
                                       where));
        if (ran.out.find("hangs") != std::string::npos) return;
      }
    }
  }
}

// Forks while three threads of the parent open TLS sessions and end them,
// OpenSSL holding each write lock it takes while it frees a session's TLS
// state 3 ms (testing/ssl_free_shim.cc): 12 children a run, each starting a
// session of its own (TLS, or a SCRAM exchange, which takes OpenSSL's locks
// too) and running a statement, end. Each session is closed by its drop as
// soon as it is open; or ended by the server (a statement of the session's
// that terminates it, whose read finds the end); or reset by a proxy once
// open, before a statement of 17 KB, whose send finds the reset (libpq
// reads where a send fails); or ended by a proxy that has stopped reading
// it, once the send of a statement of 600 KB has returned part-sent, the
// statement's wait finding the end where it flushes the rest (libpq reads
// where the socket takes nothing more); or refused by the server after the
// TLS hand-shake, the attempt's close freeing its state. A close, and a
// read, a send and a flush of an encrypted session, are calls a fork waits
// for, as a start-up step is. Without that wait 37 of 48 children hung at
// their first TLS start-up, in OpenSSL, and the start-up test above about
// one run in 25 unforced; with the sends outside it, 9 of a run's 12
// children hung beside the reset sessions, with the wait's flush outside it
// 6 of 12 beside the ended ones, and with a refused attempt's close outside
// it 8 of 12 beside the refused ones.
TEST(ForkCloseTest, ChildrenForkedWhileThreadsEndTlsSessionsEnd) {
  const char* shim = std::getenv("CORVANE_SSL_FREE_SHIM");
  if (shim == nullptr) GTEST_SKIP() << "run by ctest: CORVANE_SSL_FREE_SHIM names the shim";
  const char* child = nullptr;
  std::unique_ptr<testing::StartupKindsServer> server;
  ServerForForks(&child, &server);
  if (server == nullptr) return;
  using testing::StartupKind;
  const std::string tls = server->Conninfo(StartupKind::kTls);
  struct Case {
    const char* mode;
    std::string parents;
  };
  const Case cases[] = {
      {"forks-in-start-ups", tls},
      {"forks-in-session-ends", tls},
      {"forks-in-reset-sends", tls},
      {"forks-in-ended-flushes", tls},
      {"forks-in-refused-start-ups", tls + " dbname=no_such_database"},
  };
  bool hung = false;
  for (const Case& tc : cases) {
    for (StartupKind childs : {StartupKind::kTls, StartupKind::kTcpScram}) {
      SCOPED_TRACE(fmt::format("{}; the children: {}", tc.mode, testing::NameOf(childs)));
      ChildrenEnd({child, tc.mode, tc.parents, server->Conninfo(childs)},
                  {fmt::format("LD_PRELOAD={}", shim), "CORVANE_SSL_FREE_HOLD_US=3000"}, 4, &hung);
      if (HasFatalFailure()) return;
    }
  }
}

// A fork inside a hook that libpq calls back during a start-up step (the
// program's PQsetSSLKeyPassHook_OpenSSL, asked for the password of an
// encrypted client key), while three other threads start TLS sessions: the
// fork waits for the other threads' steps, not for the one its own thread
// is inside, and goes on (testing/fork_child.cc, "fork-in-key-hook"). Its
// child that ends at once, or opens a TLS session of its own and runs a
// statement, ends; one that goes on with its parent's start-up is refused
// there, the session its parent's; the parent's start-up and its threads'
// go on. The fork waited for the step its own thread held, and every other
// thread's start-up waited behind it, for ever.
TEST(ForkHookTest, AForkInsideALibpqHookDuringAStartupStepGoesOn) {
  const char* child = nullptr;
  std::unique_ptr<testing::StartupKindsServer> server;
  ServerForForks(&child, &server);
  if (server == nullptr) return;
  using testing::StartupKind;
  TempDir keys;
  const std::string cert = keys.path() + "/client.crt";
  const std::string key = keys.path() + "/client.key";
  const Ran made = RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-passout", "pass:key-password", "-days", "2", "-subj", "/CN=postgres", "-keyout", key,
                               "-out", cert},
                              {}, keys.path());
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(chmod(key.c_str(), 0600), 0);
  const std::string tls = server->Conninfo(StartupKind::kTls);
  const std::string keyed = fmt::format("{} sslcert={} sslkey={}", tls, cert, key);
  struct Case {
    const char* child;
    const char* out;
  };
  const Case cases[] = {
      {"exit", "child: 0\nparent: session\nparent's threads: went on\n"},
      {"open", "child: 1\nparent: session\nparent's threads: went on\n"},
      {"return",
       "child: connecting to the database: the start-up belongs to the process that forked inside it, not to this "
       "one\nparent: ended\nparent's threads: went on\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.child);
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(fmt::format("run {}", run));
      TempDir dir;
      const Ran ran = RunProgram({child, "fork-in-key-hook", tc.child, tls, keyed}, {}, dir.path());
      ASSERT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(ran.out, tc.out);
      if (ran.out.find("hangs") != std::string::npos) return;
    }
  }
}

// A lookup of a name under way on a thread of the parent's when it forks:
// the child's lookup of the same name is its own, not a wait for a run
// that the child does not have.
TEST(ForkLookupTest, AChildLooksUpANameThatWasUnderWayInTheParent) {
  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  std::atomic<int> calls{0};
  const internal::SharedLookup lookup([&](const std::string&, const std::string&) {
    if (calls++ == 0) {
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [&] { return go; });
    }
    return internal::Addresses{{"127.0.0.1"}, 0};
  });
  std::thread waiting([&] { (void)lookup.Within(Far(), "db.example", "5432"); });
  // Forked once the parent's run is inside its resolver, with a caller
  // waiting for it.
  while (calls < 1 || lookup.waiting() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string ended = InAChild([&] {
    EXPECT_EQ(lookup.pending(), 0);
    EXPECT_EQ(lookup.waiting(), 0);
    auto found = lookup.Within(Within(std::chrono::seconds(20)), "db.example", "5432");
    ASSERT_TRUE(found.has_value()) << found.error().Message();
    EXPECT_EQ(found->numeric, std::vector<std::string>{"127.0.0.1"});
  });
  EXPECT_EQ(ended, "0");
  {
    std::lock_guard<std::mutex> l(mu);
    go = true;
  }
  cv.notify_all();
  waiting.join();
  EXPECT_EQ(calls, 1);
}

// A table's statement cache that the parent's threads keep reading while
// it forks: each child writes to it and ends.
TEST(ForkCacheTest, EachChildForkedWhileThreadsReadACacheWritesToIt) {
  StatementCache<int> cache;
  cache.Put("a", std::make_shared<const int>(1));
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      while (!stop) (void)cache.Get("a");
    });
  }
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(fmt::format("fork {}", i));
    const std::string ended = InAChild(
        [&] {
          cache.Put("b", std::make_shared<const int>(2));
          EXPECT_EQ(cache.size(), 2u);
        },
        std::chrono::seconds(20));
    EXPECT_EQ(ended, "0");
    if (ended == "hangs") break;
  }
  stop = true;
  for (auto& t : readers) t.join();
}

}  // namespace
}  // namespace corvane::lib::dbx
