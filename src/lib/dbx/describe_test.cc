// ExecAfterDescribe against a real server: the question is described and
// nothing of it runs (its data-modifying WITH query writes no row), `check`
// sees its columns and their tables, and the change runs in the question's
// transaction on the question's server session, on a session of the Conn's
// own and through a transaction-mode pooler whose other clients churn its
// server sessions; each way the call can fail leaves nothing of the call
// and a usable Conn, and inside a transaction leaves it as any failed
// statement (or a refusal of the caller's own) leaves it.
//
// No verdict rests on a time: what the question's transaction holds is read
// from another session while `check` runs, when the call waits on nothing
// but the caller; a change that must be running when its deadline hits
// sleeps on the server far longer, and a `check` that must outlast the
// deadline returns once the context says it has ended.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/fault_proxy.h"
#include "lib/dbx/testing/pgtest.h"
#include "lib/errors/text_value.h"

namespace corvane::lib::dbx {
namespace {

using testing::ErrOf;
using testing::One;
using errors::New;

// Every row of the first column, in the order the query gives.
std::vector<std::string> All(Executor& ex, const std::string& sql) {
  std::vector<std::string> out;
  auto r = ex.Query(Context(), sql, {});
  if (!r) return {"error: " + r.error().Message()};
  for (int i = 0; i < r->size(); ++i) out.emplace_back(r->Get(i, 0).text);
  return out;
}

// A question whose WITH query would write a row of h_log if it ran.
constexpr char kQuestion[] =
    "WITH ins AS (INSERT INTO h_log (note) VALUES ('q') RETURNING id) "
    "SELECT t.*, t.n + 1 AS next FROM t WHERE t.id > $1";

// What the change writes: the server session it ran on and the virtual
// transaction it ran in, as "pid vxid", which pg_locks names its locks by.
constexpr char kMarkChange[] =
    "UPDATE {} SET who = pg_backend_pid(), mark = pg_backend_pid() || ' ' || "
    "(SELECT virtualtransaction FROM pg_locks WHERE pid = pg_backend_pid() AND locktype = 'virtualxid') "
    "WHERE id = 1";

class DescribeTest : public testing::PgTest {
 public:
  std::string_view Ddl() const override {
    return R"(
      CREATE TABLE t (id int PRIMARY KEY, n int NOT NULL CHECK (n < 100), who int, mark text);
      INSERT INTO t (id, n) VALUES (1, 10), (2, 20), (3, 30);
      CREATE TABLE h_log (id serial PRIMARY KEY, note text);
      -- Checked at the commit: a row of 1 more fails there.
      CREATE TABLE d (id int UNIQUE DEFERRABLE INITIALLY DEFERRED);
      INSERT INTO d VALUES (1);
    )";
  }

  // The rows of t and of d, and h_log's count, as one text.
  std::string Tables() {
    return One(conn(),
               "SELECT (SELECT string_agg(id || ':' || n, ',' ORDER BY id) FROM t) || ' d=' || "
               "(SELECT count(*) FROM d) || ' h_log=' || (SELECT count(*) FROM h_log)");
  }

  // As "pid vxid", the sessions and transactions that hold the
  // AccessShareLock of `table` (as conn() names it), read from conn().
  std::vector<std::string> Holders(const std::string& table) {
    return All(conn(), fmt::format("SELECT pid || ' ' || virtualtransaction FROM pg_locks WHERE relation = "
                                   "'{}'::regclass AND mode = 'AccessShareLock' AND granted ORDER BY 1",
                                   table));
  }
};

// The question's columns reach `check` with their names and tables, and
// nothing of the question runs; the change runs once, with its arguments,
// on a Conn and in a Tx.
TEST_F(DescribeTest, TheQuestionRunsNothingAndTheChangeRunsOnce) {
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  const std::string t = One(conn(), "SELECT 't'::regclass::oid");
  for (const bool in_tx : {false, true}) {
    SCOPED_TRACE(in_tx ? "in a transaction" : "outside a transaction");
    ASSERT_FALSE(ErrOf(conn().Exec(Context(), "UPDATE t SET n = id * 10", {})));
    std::unique_ptr<Tx> tx;
    if (in_tx) {
      auto begun = c->Begin(Context());
      ASSERT_TRUE(begun.has_value()) << begun.error().Message();
      tx = std::move(*begun);
    }
    Executor& ex = tx ? static_cast<Executor&>(*tx) : *c;
    std::vector<std::string> names;
    std::vector<std::string> tables;
    int rows = -1;
    auto check = [&](const Rows& described) {
      rows = described.size();
      for (int i = 0; i < described.columns(); ++i) {
        names.emplace_back(described.ColumnName(i));
        tables.push_back(std::to_string(described.TableOf(i)));
      }
      return Error();
    };
    const std::vector<Value> asked = {Encode(0)};
    const std::vector<Value> args = {Encode(5), Encode(2)};
    const std::uint64_t sends = ex.sends();
    auto r = ex.ExecAfterDescribe(Context(), kQuestion, asked, check, "UPDATE t SET n = n + $1 WHERE id <= $2", args);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->RowsAffected().value_or(-1), 2);
    // Two messages: the question's, and the change's.
    EXPECT_EQ(ex.sends() - sends, 2u);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "n", "who", "mark", "next"}));
    EXPECT_EQ(tables, (std::vector<std::string>{t, t, t, t, "0"}));
    if (tx) {
      EXPECT_TRUE(tx->in_transaction());
      EXPECT_EQ(One(*tx, "SELECT n FROM t WHERE id = 2"), "25");
      EXPECT_FALSE(tx->Commit(Context()));
    }
    EXPECT_EQ(Tables(), "1:15,2:25,3:30 d=1 h_log=0");
    EXPECT_FALSE(c->in_transaction());
    EXPECT_FALSE(c->broken()) << c->broken().Message();
  }
}

// Each way the call fails once something went out: its error, nothing of
// the call left, the Conn usable. Inside a transaction a failure of the
// server's leaves the transaction in error, as any failed statement does;
// a refusal of `check` leaves it open and usable.
struct FailureCase {
  const char* name;
  const char* question;
  bool accept;      // `check` accepts the question's columns
  const char* change;
  const char* error;  // the call's error; empty: `check`'s own
  bool described;   // `check` is called
  bool aborts;      // inside a transaction, the transaction is in error after it
  bool in_tx;       // also run inside a transaction (a deferred check fails at its Commit there)
};

const FailureCase kFailureCases[] = {
    {"the server refuses the question",
     "WITH ins AS (INSERT INTO h_log (note) VALUES ('q') RETURNING id) SELECT nope FROM t", true,
     "UPDATE t SET n = 0", "column \"nope\" does not exist (SQLSTATE 42703)", false, true, true},
    {"check refuses the columns", kQuestion, false, "UPDATE t SET n = 0", "", true, false, true},
    {"the change fails", kQuestion, true, "UPDATE t SET n = n * 10",
     "new row for relation \"t\" violates check constraint \"t_n_check\" (SQLSTATE 23514)", true, true, true},
    {"the commit at the exchange's end fails", kQuestion, true, "INSERT INTO d VALUES (1)",
     "duplicate key value violates unique constraint \"d_id_key\" (SQLSTATE 23505)", true, true, false},
};

class DescribeFailureTest : public DescribeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DescribeFailureTest, LeavesNothingOfTheCallAndAUsableConn) {
  const FailureCase& tc = GetParam();
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  const std::string before = Tables();
  const Error refusal = New("the columns are not the ones asked for");
  for (const bool in_tx : {false, true}) {
    if (in_tx && !tc.in_tx) continue;
    SCOPED_TRACE(in_tx ? "in a transaction" : "outside a transaction");
    std::unique_ptr<Tx> tx;
    if (in_tx) {
      auto begun = c->Begin(Context());
      ASSERT_TRUE(begun.has_value()) << begun.error().Message();
      tx = std::move(*begun);
    }
    Executor& ex = tx ? static_cast<Executor&>(*tx) : *c;
    bool called = false;
    auto check = [&](const Rows&) {
      called = true;
      return tc.accept ? Error() : refusal;
    };
    const std::vector<Value> asked = {Encode(0)};
    const std::uint64_t sends = ex.sends();
    auto r = ex.ExecAfterDescribe(Context(), tc.question, asked, check, tc.change, {});
    ASSERT_FALSE(r.has_value());
    if (*tc.error == '\0') {
      EXPECT_TRUE(r.error() == refusal) << r.error().Message();
    } else {
      EXPECT_EQ(r.error().Message(), tc.error);
    }
    EXPECT_EQ(called, tc.described);
    EXPECT_EQ(ex.sends() - sends, 2u);
    EXPECT_FALSE(c->broken()) << c->broken().Message();
    if (tx) {
      EXPECT_TRUE(tx->in_transaction());
      if (tc.aborts) {
        EXPECT_EQ(One(*tx, "SELECT 1"),
                  "error: current transaction is aborted, commands ignored until end of transaction block "
                  "(SQLSTATE 25P02)");
        EXPECT_EQ(tx->Commit(Context()).Message(),
                  "the transaction was rolled back, not committed: a statement in it had failed");
      } else {
        // Open and usable: what it writes after the refusal commits.
        EXPECT_FALSE(ErrOf(tx->Exec(Context(), "INSERT INTO h_log (note) VALUES ('after')", {})));
        EXPECT_FALSE(tx->Commit(Context()));
        EXPECT_EQ(One(conn(), "SELECT count(*) FROM h_log WHERE note = 'after'"), "1");
        ASSERT_FALSE(ErrOf(conn().Exec(Context(), "DELETE FROM h_log", {})));
      }
    }
    EXPECT_FALSE(c->in_transaction());
    EXPECT_EQ(One(*c, "SELECT 1"), "1");
    EXPECT_EQ(Tables(), before);
    EXPECT_FALSE(c->broken()) << c->broken().Message();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DescribeFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char ch : std::string_view(info.param.name)) {
                             if (ch == '\'') continue;
                             if (ch == ' ') {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
                             upper = false;
                           }
                           return name;
                         });

// What the call refuses before anything is sent, as Exec refuses its own:
// a text holding a NUL, a text argument holding one, of either statement.
TEST_F(DescribeTest, ATextOrArgumentHoldingANulIsRefusedBeforeAnythingIsSent) {
  using namespace std::string_literals;
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  const std::string before = Tables();
  const std::vector<Value> plain = {Encode(0)};
  const std::vector<Value> nul = {Value::Text("a\0b"s)};
  struct Case {
    const char* name;
    std::string question;
    std::span<const Value> asked;
    std::string change;
    std::span<const Value> args;
    std::string error;
  };
  const std::string change = "UPDATE t SET n = 0";
  // More arguments than libpq reads the description of.
  const std::vector<Value> many(7499, Encode(0));
  std::string many_question = "SELECT t.* FROM t WHERE id IN (";
  for (std::size_t i = 1; i <= many.size(); ++i) many_question += (i > 1 ? ",$" : "$") + std::to_string(i);
  many_question += ")";
  const std::vector<Case> cases = {
      {"a question of more arguments than a description holds", many_question, many, change, {},
       "the described statement has 7499 arguments, more than the 7498 whose description libpq reads"},
      {"the question's text", "SELECT t.* FROM t\0 WHERE id > $1"s, plain, change, {},
       "the described statement's text holds a NUL byte at offset 17"},
      {"the change's text", kQuestion, plain, "UPDATE t\0 SET n = 0"s, {},
       "the statement's text holds a NUL byte at offset 8"},
      {"an argument of the question", kQuestion, nul, change, {}, errors::ErrNULInText().Message()},
      {"an argument of the change", kQuestion, plain, "UPDATE t SET mark = $1", nul,
       errors::ErrNULInText().Message()},
  };
  for (const bool in_tx : {false, true}) {
    for (const Case& tc : cases) {
      SCOPED_TRACE(fmt::format("{}{}", tc.name, in_tx ? " in a transaction" : ""));
      std::unique_ptr<Tx> tx;
      if (in_tx) {
        auto begun = c->Begin(Context());
        ASSERT_TRUE(begun.has_value()) << begun.error().Message();
        tx = std::move(*begun);
      }
      Executor& ex = tx ? static_cast<Executor&>(*tx) : *c;
      bool called = false;
      const std::uint64_t sends = ex.sends();
      auto r = ex.ExecAfterDescribe(
          Context(), tc.question, tc.asked,
          [&](const Rows&) {
            called = true;
            return Error();
          },
          tc.change, tc.args);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), tc.error);
      EXPECT_FALSE(called);
      EXPECT_EQ(ex.sends(), sends);
      EXPECT_EQ(One(ex, "SELECT 1"), "1");
      if (tx) {
        EXPECT_FALSE(tx->Commit(Context()));
      }
      EXPECT_FALSE(c->broken()) << c->broken().Message();
    }
  }
  EXPECT_EQ(Tables(), before);
}

// While `check` runs outside a transaction block, the question's implicit
// transaction is open on the Conn's session, holding the lock its parse
// took; the change runs in that transaction, and the exchange's end
// commits it and lets the lock go.
TEST_F(DescribeTest, TheChangeRunsInTheQuestionsTransaction) {
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  const std::string pid = One(*c, "SELECT pg_backend_pid()");
  ASSERT_EQ(Holders("t"), std::vector<std::string>{});
  std::vector<std::string> held;
  auto r = c->ExecAfterDescribe(
      Context(), "SELECT t.* FROM t", {},
      [&](const Rows&) {
        held = Holders("t");
        return Error();
      },
      fmt::format(kMarkChange, "t"), {});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->RowsAffected().value_or(-1), 1);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(held[0].starts_with(pid + " ")) << held[0];
  // Committed: another session reads the change, and the lock is gone.
  EXPECT_EQ(One(conn(), "SELECT mark FROM t WHERE id = 1"), held[0]);
  EXPECT_EQ(Holders("t"), std::vector<std::string>{});
}

// An exception out of `check` leaves the Conn broken (something went out),
// and the closed session takes back the question's transaction: the change
// never ran.
TEST_F(DescribeTest, AnExceptionOutOfCheckLeavesTheConnBroken) {
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  const std::string before = Tables();
  EXPECT_THROW(c->ExecAfterDescribe(
                   Context(), kQuestion, std::vector<Value>{Encode(0)},
                   [](const Rows&) -> Error { throw std::runtime_error("check"); }, "UPDATE t SET n = 0", {}),
               std::runtime_error);
  EXPECT_EQ(c->broken().Message(),
            "database connection closed: a call ended by an exception, which left the session's state unknown");
  EXPECT_EQ(Tables(), before);
}

// A change whose answer came in another client encoding (it set one) is
// read no further, as Exec's: outside a transaction its outcome is unknown,
// inside one the transaction is aborted. The Conn speaks UTF-8 again at its
// next statement.
TEST_F(DescribeTest, AChangeAnsweredInAnotherClientEncodingIsReadNoFurther) {
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  const std::string change =
      "UPDATE t SET n = n + 1 WHERE id = 1 AND set_config('client_encoding', 'SJIS', false) IS NOT NULL";
  for (const bool in_tx : {false, true}) {
    SCOPED_TRACE(in_tx ? "in a transaction" : "outside a transaction");
    std::unique_ptr<Tx> tx;
    if (in_tx) {
      auto begun = c->Begin(Context());
      ASSERT_TRUE(begun.has_value()) << begun.error().Message();
      tx = std::move(*begun);
    }
    Executor& ex = tx ? static_cast<Executor&>(*tx) : *c;
    const std::string before = Tables();
    auto r = ex.ExecAfterDescribe(Context(), kQuestion, std::vector<Value>{Encode(0)},
                                  [](const Rows&) { return Error(); }, change, {});
    ASSERT_FALSE(r.has_value());
    if (tx) {
      EXPECT_EQ(r.error().Message(), "the statement's answer came in client encoding SJIS; the transaction is aborted");
      EXPECT_EQ(tx->Commit(Context()).Message(),
                "the transaction was rolled back, not committed: a statement in it had failed");
      EXPECT_EQ(Tables(), before);
    } else {
      EXPECT_EQ(r.error().Message(),
                "the outcome of the statement is unknown: its answer came in client encoding SJIS");
      EXPECT_TRUE(errors::Is(r.error(), ErrOutcomeUnknown()));
    }
    EXPECT_FALSE(c->broken()) << c->broken().Message();
    EXPECT_EQ(One(*c, "SHOW client_encoding"), "UTF8");
  }
}

// A context that ends during the call, at each step of it: while `check`
// runs (the change is not sent, and the exchange ends with nothing of the
// call), while the change runs (the server stops it at the cancel request),
// and where no answer comes: to the change (its outcome is unknown) or to
// the question (nothing of the change went out). Each runs through a proxy
// that misbehaves as the case asks.
struct StopCase {
  const char* name;
  enum class Fault { kNone, kHoldCancels, kSilent } fault;
  bool check_waits;  // `check` returns once the context has ended
  const char* change;
  const char* want;  // the call's error
  bool closed;       // the Conn is broken after it
  bool aborts;       // inside a transaction, the transaction is in error after it
};

constexpr char kSleepingChange[] = "UPDATE t SET n = 0 WHERE id = (SELECT 1 FROM pg_sleep(3600))";

const StopCase kStopCases[] = {
    {"WhileCheckRuns", StopCase::Fault::kNone, true, "UPDATE t SET n = 0", "context deadline exceeded", false, false},
    {"WhileTheChangeRuns", StopCase::Fault::kNone, false, kSleepingChange, "context deadline exceeded", false, true},
    {"TheChangesAnswerNeverComes", StopCase::Fault::kHoldCancels, false, kSleepingChange,
     "the outcome of the statement is unknown: context deadline exceeded", true, false},
    {"TheQuestionsAnswerNeverComes", StopCase::Fault::kSilent, false, "UPDATE t SET n = 0",
     "context deadline exceeded", true, false},
};

class DescribeStopTest : public DescribeTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  // Waits until the server has ended session `pid`; false if it never does.
  bool Gone(const std::string& pid) {
    return testing::Returns([&] {
      while (One(conn(), "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) != "0") {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return true;
    });
  }
};

TEST_P(DescribeStopTest, EndsTheCallAndLeavesNothingOfIt) {
  const StopCase& tc = GetParam();
  const std::string before = Tables();
  for (const bool in_tx : {false, true}) {
    if (in_tx && tc.closed) continue;
    SCOPED_TRACE(in_tx ? "in a transaction" : "outside a transaction");
    auto proxy = testing::FaultProxy::Start(conninfo());
    ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
    auto opened = Conn::Open(Context(), (*proxy)->conninfo(), server_options());
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    std::unique_ptr<Conn> c = std::move(*opened);
    const std::string pid = One(*c, "SELECT pg_backend_pid()");
    std::unique_ptr<Tx> tx;
    if (in_tx) {
      auto begun = c->Begin(Context());
      ASSERT_TRUE(begun.has_value()) << begun.error().Message();
      tx = std::move(*begun);
    }
    Executor& ex = tx ? static_cast<Executor&>(*tx) : *c;
    if (tc.fault == StopCase::Fault::kHoldCancels) (*proxy)->SetCancels(testing::FaultProxy::Cancels::kHold);
    if (tc.fault == StopCase::Fault::kSilent) (*proxy)->GoSilent();
    const Context ctx = Context().WithTimeout(std::chrono::milliseconds(300));
    bool called = false;
    auto check = [&](const Rows&) {
      called = true;
      while (tc.check_waits && !ctx.Err()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return Error();
    };
    auto r = testing::Returns(
        [&] { return ex.ExecAfterDescribe(ctx, kQuestion, std::vector<Value>{Encode(0)}, check, tc.change, {}); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), tc.want);
    EXPECT_TRUE(errors::Is(r.error(), ErrDeadlineExceeded())) << r.error().Message();
    EXPECT_EQ(called, tc.fault != StopCase::Fault::kSilent);
    if (tc.closed) {
      EXPECT_TRUE(c->broken());
      c.reset();
      One(conn(), "SELECT pg_terminate_backend(" + pid + ")");  // a sleep the cancel never reached
      proxy->reset();
      EXPECT_TRUE(Gone(pid));
    } else {
      EXPECT_FALSE(c->broken()) << c->broken().Message();
      // Past `check` nothing of the session's runs: no cancel request.
      EXPECT_EQ((*proxy)->cancels_seen(), tc.check_waits ? 0 : 1);
      if (tx) {
        EXPECT_EQ(One(*tx, "SELECT 1") == "1", !tc.aborts);
        EXPECT_EQ(static_cast<bool>(tx->Commit(Context())), tc.aborts);
      }
      EXPECT_FALSE(c->in_transaction());
      EXPECT_EQ(One(*c, "SELECT 1"), "1");
    }
    EXPECT_EQ(Tables(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DescribeStopTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Through a transaction-mode pooler whose other clients keep its few server
// sessions busy, each call's change runs on the server session and in the
// transaction that held the question's lock while `check` ran, and the
// exchange's end lets it go; a question the server refuses leaves the
// pooled Conn usable.
TEST_F(DescribeTest, TheChangeRunsOnTheQuestionsSessionThroughAPooler) {
  RequirePooler();
  if (HasFatalFailure() || IsSkipped()) return;
  std::unique_ptr<Conn> pooled = Pooled();
  ASSERT_TRUE(pooled);
  const std::string table = fmt::format("\"{}\".t", schema());
  constexpr int kChurners = 3;
  std::vector<std::unique_ptr<Conn>> others;
  for (int i = 0; i < kChurners; ++i) {
    others.push_back(Pooled());
    ASSERT_TRUE(others.back());
  }
  // Stopped and joined however the test ends.
  testing::PoolChurn churn(std::move(others), "SELECT pg_backend_pid()");
  constexpr int kCalls = 20;
  for (int call = 0; call < kCalls; ++call) {
    SCOPED_TRACE(call);
    std::vector<std::string> held;
    auto r = pooled->ExecAfterDescribe(
        Context(), fmt::format("SELECT t.* FROM {} t WHERE t.id = $1", table), std::vector<Value>{Encode(1)},
        [&](const Rows& described) {
          held = Holders(table);
          return described.columns() == 4 ? Error() : New("{} columns", described.columns());
        },
        fmt::format(kMarkChange, table), {});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->RowsAffected().value_or(-1), 1);
    const std::string mark = One(conn(), "SELECT mark FROM t WHERE id = 1");
    EXPECT_NE(std::find(held.begin(), held.end(), mark), held.end())
        << mark << " among " << fmt::format("{}", fmt::join(held, "; "));
    EXPECT_EQ(Holders(table), std::vector<std::string>{});
  }
  auto refused = pooled->ExecAfterDescribe(
      Context(), fmt::format("SELECT nope FROM {}", table), {}, [](const Rows&) { return Error(); },
      fmt::format("UPDATE {} SET n = 0", table), {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "column \"nope\" does not exist (SQLSTATE 42703)");
  EXPECT_EQ(One(*pooled, "SELECT 1"), "1");
  EXPECT_FALSE(pooled->broken()) << pooled->broken().Message();
  churn.Stop();
  for (const auto& other : churn.clients()) EXPECT_FALSE(other->broken()) << other->broken().Message();
  EXPECT_EQ(One(conn(), "SELECT string_agg(n::text, ',' ORDER BY id) FROM t"), "10,20,30");
}

}  // namespace
}  // namespace corvane::lib::dbx
