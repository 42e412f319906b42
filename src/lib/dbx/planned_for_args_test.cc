// Statements planned for their arguments (ExecPlannedForArgs and
// QueryPlannedForArgs) against a real server: each runs prepared, planned
// for its values at every run, past the sixth too, with the caller's
// plan_cache_mode in force before and after it, in and out of transactions;
// the statements that set the mode around it are prepared again when the
// session drops them; a failure among them is the server's answer.
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/pgtest.h"

namespace corvane::lib::dbx {
namespace {

constexpr char kCount[] = "SELECT count(*) FROM k WHERE id <= $1";
constexpr char kUpdate[] = "UPDATE k SET note = $2 WHERE id <= $1";
constexpr int kRuns = 8;  // past the sixth, from which a generic plan may be kept

std::string Text(const Result<Rows>& r) {
  if (!r) return "error: " + r.error().Message();
  Cell c = r->Get(0, 0);
  return c.null ? "NULL" : std::string(c.text);
}

std::string One(Executor& ex, const std::string& sql, std::vector<Value> args = {}) {
  return Text(ex.QueryRow(Context(), sql, args));
}

class PlannedForArgsTest : public testing::PgTest {
 public:
  std::string_view Ddl() const override {
    return "CREATE TABLE k (id int PRIMARY KEY, note text);"
           "INSERT INTO k SELECT i, '' FROM generate_series(1, 100) i;";
  }

  // How the session ran `sql`: "<generic plans>/<custom plans>", or "none"
  // when it holds no statement of that text.
  std::string Plans(Executor& ex, const std::string& sql) {
    auto r = ex.QueryRow(Context(),
                         "SELECT generic_plans || '/' || custom_plans FROM pg_prepared_statements WHERE statement = $1",
                         std::vector<Value>{Value::Text(sql)});
    if (!r && r.error() == ErrNoRows()) return "none";
    return Text(r);
  }

  std::string Mode(Executor& ex) { return One(ex, "SELECT current_setting('plan_cache_mode')"); }
};

TEST_F(PlannedForArgsTest, RunsPreparedPlannedForItsValuesUnderTheCallersSetting) {
  struct Case {
    const char* name;
    const char* before;  // the caller's script, on the Conn
    bool in_tx;
    const char* in_tx_before;  // the caller's statement in the transaction
    const char* mode_in_tx;    // the caller's setting in the transaction
    const char* mode_after;
  };
  const Case cases[] = {
      {"outside a transaction", "", false, nullptr, "auto", "auto"},
      {"outside, the caller forcing generic plans", "SET plan_cache_mode TO force_generic_plan", false, nullptr,
       "force_generic_plan", "force_generic_plan"},
      {"in a transaction", "SET plan_cache_mode TO force_generic_plan", true, nullptr, "force_generic_plan",
       "force_generic_plan"},
      {"in a transaction, the caller's SET LOCAL", "", true, "SET LOCAL plan_cache_mode TO force_generic_plan",
       "force_generic_plan", "auto"},
      {"in a transaction, the caller's SET", "", true, "SET plan_cache_mode TO force_generic_plan",
       "force_generic_plan", "force_generic_plan"},
  };
  // A statement after one whose pipeline the Conn left open would wait for
  // ever: each case runs within a bound that names it.
  auto check = [&](const Case& cs) {
    SCOPED_TRACE(cs.name);
    std::unique_ptr<Conn> c = Connect();
    ASSERT_FALSE(c->ExecScript(Context(), cs.before));
    std::unique_ptr<Tx> tx;
    if (cs.in_tx) {
      tx = std::move(c->Begin(Context()).value());
      if (cs.in_tx_before) {
        ASSERT_TRUE(tx->Exec(Context(), cs.in_tx_before, {}).has_value());
      }
    }
    Executor& ex = tx ? static_cast<Executor&>(*tx) : *c;
    for (int run = 1; run <= kRuns; ++run) {
      const std::vector<Value> args{Encode(run), Value::Text("run " + std::to_string(run))};
      auto updated = ex.ExecPlannedForArgs(Context(), kUpdate, args);
      ASSERT_TRUE(updated.has_value()) << updated.error().Message();
      EXPECT_EQ(updated->RowsAffected().value(), run);
      EXPECT_EQ(Text(ex.QueryPlannedForArgs(Context(), kCount, std::vector<Value>{Encode(run)})),
                std::to_string(run));
      EXPECT_EQ(Mode(ex), cs.mode_in_tx) << "run " << run;
    }
    if (tx) {
      ASSERT_FALSE(tx->Commit(Context()));
    }
    EXPECT_EQ(Mode(*c), cs.mode_after);
    EXPECT_EQ(Plans(*c, kCount), "0/" + std::to_string(kRuns));
    EXPECT_EQ(Plans(*c, kUpdate), "0/" + std::to_string(kRuns));
    EXPECT_EQ(One(*c, "SELECT count(*) FROM k WHERE note = 'run " + std::to_string(kRuns) + "'"),
              std::to_string(kRuns));
  };
  for (const Case& cs : cases) {
    const std::string what = std::string("statements planned for their arguments, ") + cs.name;
    testing::Returns([&] { check(cs); }, what.c_str());
  }
}

TEST_F(PlannedForArgsTest, TheSettingsStatementsThatTheSessionDroppedArePreparedAgain) {
  // The statements that set the mode around the call are the Conn's: they
  // are found in the session by their text.
  const std::string setting = "SELECT name FROM pg_prepared_statements WHERE statement LIKE '%force_custom_plan%' "
                              "ORDER BY prepare_time LIMIT 1";
  const std::vector<std::function<std::string(Conn&)>> drops = {
      [](Conn&) { return std::string("DEALLOCATE ALL"); },
      [](Conn&) { return std::string("DISCARD ALL"); },
      [&](Conn& c) { return "DEALLOCATE " + One(c, setting); },
  };
  for (std::size_t i = 0; i < drops.size(); ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<Conn> c = Connect();
    for (int run = 1; run <= kRuns; ++run) {
      EXPECT_EQ(Text(c->QueryPlannedForArgs(Context(), kCount, std::vector<Value>{Encode(run)})),
                std::to_string(run));
      if (run == kRuns / 2) {
        ASSERT_FALSE(c->ExecScript(Context(), drops[i](*c)));
      }
    }
    EXPECT_EQ(Mode(*c), "auto");
    const std::string plans = Plans(*c, kCount);
    EXPECT_EQ(plans.substr(0, 2), "0/") << plans;
  }
}

TEST_F(PlannedForArgsTest, AFailureIsTheServersAndTakesItsSettingWithIt) {
  constexpr char kDivide[] = "SELECT 1 / $1::int";
  const std::string kByZero = "division by zero (SQLSTATE 22012)";
  std::unique_ptr<Conn> c = Connect();
  ASSERT_FALSE(c->ExecScript(Context(), "SET plan_cache_mode TO force_generic_plan"));
  // Outside a transaction.
  auto failed = c->QueryPlannedForArgs(Context(), kDivide, std::vector<Value>{Encode(0)});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), kByZero);
  EXPECT_EQ(Mode(*c), "force_generic_plan");
  EXPECT_EQ(Text(c->QueryPlannedForArgs(Context(), kDivide, std::vector<Value>{Encode(1)})), "1");

  // In a transaction, back to a savepoint: the setting is the caller's
  // again, and the transaction goes on.
  auto tx = std::move(c->Begin(Context()).value());
  ASSERT_TRUE(tx->Exec(Context(), "SAVEPOINT s", {}).has_value());
  failed = tx->QueryPlannedForArgs(Context(), kDivide, std::vector<Value>{Encode(0)});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), kByZero);
  ASSERT_TRUE(tx->Exec(Context(), "ROLLBACK TO SAVEPOINT s", {}).has_value());
  EXPECT_EQ(Mode(*tx), "force_generic_plan");
  EXPECT_EQ(Text(tx->QueryPlannedForArgs(Context(), kDivide, std::vector<Value>{Encode(1)})), "1");
  EXPECT_EQ(Mode(*tx), "force_generic_plan");
  ASSERT_FALSE(tx->Commit(Context()));
  EXPECT_EQ(Mode(*c), "force_generic_plan");
}

TEST_F(PlannedForArgsTest, AFailureAtTheImplicitCommitIsTheServersOnTheSameSession) {
  // Outside a transaction block the call's round trip is one implicit
  // transaction, which commits at its end: a deferred constraint fails
  // there, after the statement's own result.
  Error made = conn().ExecScript(Context(), R"(CREATE TABLE d (id int PRIMARY KEY, code int, ref int,
                        CONSTRAINT d_code UNIQUE (code) DEFERRABLE INITIALLY DEFERRED);
         CREATE TABLE d_refs (id int PRIMARY KEY);
         ALTER TABLE d ADD CONSTRAINT d_ref FOREIGN KEY (ref) REFERENCES d_refs DEFERRABLE INITIALLY DEFERRED;
         CREATE FUNCTION d_check() RETURNS trigger LANGUAGE plpgsql AS
           $$BEGIN IF NEW.code < 0 THEN RAISE EXCEPTION 'code % refused at commit', NEW.code
                                        USING ERRCODE = 'P0042'; END IF; RETURN NULL; END$$;
         CREATE CONSTRAINT TRIGGER d_checked AFTER INSERT OR UPDATE ON d DEFERRABLE INITIALLY DEFERRED
           FOR EACH ROW EXECUTE FUNCTION d_check();
         INSERT INTO d (id, code) SELECT i, i FROM generate_series(1, 4) i;)");
  ASSERT_FALSE(made) << made.Message();
  struct Case {
    const char* name;
    const char* sql;
    std::vector<Value> args;
    const char* error;
  };
  const std::string ids = "{1,2,3}";
  const Case cases[] = {
      {"a deferred unique constraint", "UPDATE d SET code = $1 WHERE id = ANY($2::int[])",
       {Encode(7), Value::Text(ids)},
       "duplicate key value violates unique constraint \"d_code\" (SQLSTATE 23505)"},
      {"a deferred foreign key", "UPDATE d SET ref = $1 WHERE id = ANY($2::int[])", {Encode(9), Value::Text(ids)},
       "insert or update on table \"d\" violates foreign key constraint \"d_ref\" (SQLSTATE 23503)"},
      {"a deferred constraint trigger", "UPDATE d SET code = -id - $1 WHERE id = ANY($2::int[])",
       {Encode(0), Value::Text(ids)}, "code -1 refused at commit (SQLSTATE P0042)"},
      {"a deferred constraint trigger, a query's", "WITH u AS (UPDATE d SET code = -id - $1 WHERE id = ANY($2::int[])"
       " RETURNING id) SELECT count(*) FROM u", {Encode(0), Value::Text(ids)},
       "code -1 refused at commit (SQLSTATE P0042)"},
  };
  const std::string kRows = "SELECT string_agg(id || ':' || code || ':' || coalesce(ref, 0), ',' ORDER BY id) FROM d";
  for (const Case& cs : cases) {
    for (bool query : {false, true}) {
      SCOPED_TRACE(std::string(cs.name) + (query ? ", QueryPlannedForArgs" : ", ExecPlannedForArgs"));
      std::unique_ptr<Conn> c = Connect();
      const std::string pid = One(*c, "SELECT pg_backend_pid()");
      const std::string before = One(*c, kRows);
      for (int run = 1; run <= 2; ++run) {  // the second on the statements the first prepared
        Error err;
        if (query) {
          auto r = c->QueryPlannedForArgs(Context(), cs.sql, cs.args);
          if (!r) err = r.error();
        } else {
          auto r = c->ExecPlannedForArgs(Context(), cs.sql, cs.args);
          if (!r) err = r.error();
        }
        ASSERT_TRUE(err) << "run " << run;
        EXPECT_EQ(err.Message(), cs.error) << "run " << run;
        EXPECT_FALSE(c->broken()) << c->broken().Message();
        EXPECT_FALSE(c->in_transaction());
      }
      EXPECT_EQ(One(*c, "SELECT pg_backend_pid()"), pid);
      EXPECT_EQ(One(*c, kRows), before);
      EXPECT_EQ(Mode(*c), "auto");
      EXPECT_EQ(Text(c->QueryPlannedForArgs(Context(), kCount, std::vector<Value>{Encode(3)})), "3");
    }
  }
}

TEST_F(PlannedForArgsTest, AStatementStoppedAtItsDeadlineLeavesTheSessionAsItWas) {
  // The server stops the call's statement at its cancel request; the
  // setting after it in a transaction never runs, and the transaction's end
  // takes the one before it back.
  constexpr char kSleep[] = "SELECT pg_sleep($1::float8)";
  std::unique_ptr<Conn> c = Connect();
  ASSERT_FALSE(c->ExecScript(Context(), "SET plan_cache_mode TO force_generic_plan"));
  const Context soon = Context().WithTimeout(std::chrono::milliseconds(200));
  const std::vector<Value> long_sleep{Encode(30.0)};
  auto stopped = c->QueryPlannedForArgs(soon, kSleep, long_sleep);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().Message(), "context deadline exceeded");
  EXPECT_FALSE(c->broken());
  EXPECT_EQ(Mode(*c), "force_generic_plan");

  auto tx = std::move(c->Begin(Context()).value());
  stopped = tx->QueryPlannedForArgs(Context().WithTimeout(std::chrono::milliseconds(200)), kSleep, long_sleep);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().Message(), "context deadline exceeded");
  EXPECT_EQ(tx->Rollback(Context()), Error());
  EXPECT_EQ(Mode(*c), "force_generic_plan");
  EXPECT_EQ(Text(c->QueryPlannedForArgs(Context(), kCount, std::vector<Value>{Encode(3)})), "3");
}

TEST_F(PlannedForArgsTest, ASessionTheServerEndsMidStatementNamesTheServersReason) {
  // The server's FATAL line leads libpq's account of the lost connection,
  // once, whichever call sent the statement and whether it went in a
  // pipeline or alone (libpq gathers the latter's account itself). The
  // lines after it are libpq's own. An ordinary WARNING of a healthy call
  // before, worded as the reason the server gives when it ends every
  // session, is no part of it.
  const std::string kWhole =
      "the outcome of the statement is unknown: reading from the database: FATAL:  terminating connection due to "
      "administrator command\n"
      "server closed the connection unexpectedly\n"
      "\tThis probably means the server terminated abnormally\n"
      "\tbefore or while processing the request.";
  constexpr char kSleep[] = "SELECT pg_sleep($1::float8)";
  constexpr char kEnd[] = "SELECT pg_terminate_backend(pg_backend_pid())";
  constexpr char kWarning[] =
      "DO $$BEGIN RAISE WARNING 'terminating connection because of crash of another server process'; END$$";
  const std::vector<Value> sleep_args{Encode(30.0)};
  auto error = [](const auto& r) { return r ? Error() : r.error(); };
  struct Case {
    const char* name;
    bool by_another;  // ended by another session while it sleeps, else by its own statement
    std::function<Error(Conn&)> call;
  };
  const std::vector<Case> cases = {
      {"Query, ended by another session", true, [&](Conn& c) { return error(c.Query(Context(), kSleep, sleep_args)); }},
      {"QueryPlannedForArgs, ended by another session", true,
       [&](Conn& c) { return error(c.QueryPlannedForArgs(Context(), kSleep, sleep_args)); }},
      {"Query", false, [&](Conn& c) { return error(c.Query(Context(), kEnd, {})); }},
      {"Exec", false, [&](Conn& c) { return error(c.Exec(Context(), kEnd, {})); }},
      {"QueryRow", false, [&](Conn& c) { return error(c.QueryRow(Context(), kEnd, {})); }},
      {"ExecScript", false, [&](Conn& c) { return c.ExecScript(Context(), kEnd); }},
      {"QueryPlannedForArgs", false, [&](Conn& c) { return error(c.QueryPlannedForArgs(Context(), kEnd, {})); }},
      {"ExecPlannedForArgs", false, [&](Conn& c) { return error(c.ExecPlannedForArgs(Context(), kEnd, {})); }},
      {"a Tx's Query", false,
       [&](Conn& c) {
         auto tx = std::move(c.Begin(Context()).value());
         return error(tx->Query(Context(), kEnd, {}));
       }},
      {"a Tx's QueryPlannedForArgs", false,
       [&](Conn& c) {
         auto tx = std::move(c.Begin(Context()).value());
         return error(tx->QueryPlannedForArgs(Context(), kEnd, {}));
       }},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    std::unique_ptr<Conn> c = Connect();
    ASSERT_FALSE(c->ExecScript(Context(), kWarning));
    std::thread ender;
    if (cs.by_another) {
      const std::string pid = One(*c, "SELECT pg_backend_pid()");
      ender = std::thread([&, pid] {
        std::unique_ptr<Conn> k = Connect();
        const std::string running = "SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND state = 'active' "
                                    "AND query LIKE '%pg_sleep%'";
        while (One(*k, running, {Value::Text(pid)}) != "1") {
        }
        One(*k, "SELECT pg_terminate_backend($1)", {Value::Text(pid)});
      });
    }
    const Error e = cs.call(*c);
    if (ender.joinable()) ender.join();
    EXPECT_TRUE(errors::Is(e, ErrOutcomeUnknown()));
    EXPECT_EQ(e.Message(), kWhole);
    EXPECT_TRUE(c->broken());
  }
}

}  // namespace
}  // namespace corvane::lib::dbx
