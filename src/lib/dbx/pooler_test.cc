// The executor behind a pooler in transaction mode, which hands each round
// trip outside a transaction to any of its server sessions: the pooler of
// scripts/test.sh (CORVANE_TEST_PGBOUNCER), 3 server sessions in front of the
// test server, serving the database "postgres" alone.
//
// Sessions of the pooler have no search_path of the test's: statements name
// the test's schema.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/fault_proxy.h"
#include "lib/dbx/testing/pgtest.h"
#include "lib/dbx/testing/plain_client.h"

namespace corvane::lib::dbx {
namespace {

using ::testing::HasSubstr;

class PoolerTest : public testing::PgTest {
 public:
  std::string_view Ddl() const override {
    return R"(
      CREATE TABLE k (id int PRIMARY KEY, note text);
      CREATE SEQUENCE runs;
      -- Raises `message` with `state`, its %s the name the statement that
      -- called it was prepared under (none when it runs unnamed); counts its
      -- runs in a sequence, which no rollback takes back.
      CREATE FUNCTION cue(state text, message text) RETURNS int LANGUAGE plpgsql
        SET search_path FROM CURRENT AS $$
        BEGIN
          PERFORM nextval('runs');
          RAISE EXCEPTION USING ERRCODE = state, MESSAGE = format(message,
            coalesce((SELECT name FROM pg_prepared_statements WHERE statement = current_query()), '-'));
        END $$;
    )";
  }

  void SetUp() override {
    PgTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    RequirePooler();
  }

  std::string Runs() {
    auto r = conn().QueryRow(Context(), "select case when is_called then last_value else 0 end from runs", {});
    return r ? std::string(r->Get(0, 0).text) : "error: " + r.error().Message();
  }


  // Waits for the turn of this test among those that hold the pool's
  // sessions, those of other processes too, and keeps it to the test's end:
  // two holding a part of the pool each would wait for the rest until their
  // Opens fail. False when it could not be taken.
  bool TakeTurn() {
    if (turn_) return true;
    turn_ = Connect();  // on the server itself, whose session keeps the lock
    if (!turn_) return false;
    auto locked = turn_->QueryRow(Context(), "select pg_advisory_lock(hashtext('corvane: the pool is held'))", {});
    EXPECT_TRUE(locked.has_value()) << locked.error().Message();
    return locked.has_value();
  }

  // Holds `n` of the pool's server sessions, each in an open transaction of
  // a Conn of its own, until the holder is dropped; in the test's turn.
  struct Holder {
    std::unique_ptr<Conn> conn;
    std::unique_ptr<Tx> tx;
  };
  std::vector<Holder> Hold(int n) {
    if (!TakeTurn()) return {};
    std::vector<Holder> held;
    for (int i = 0; i < n; ++i) {
      Holder h{Pooled(), nullptr};
      if (!h.conn) break;
      auto tx = h.conn->Begin(Context());
      EXPECT_TRUE(tx.has_value()) << tx.error().Message();
      if (!tx) break;
      h.tx = std::move(*tx);
      held.push_back(std::move(h));
    }
    return held;
  }

 private:
  std::unique_ptr<Conn> turn_;  // holds the turn of the tests that hold the pool
};

constexpr int kPoolSize = 3;  // the server sessions of scripts/pgbouncer.sh's pool

using testing::PlainClient;

TEST_F(PoolerTest, EveryCallRunsItsOwnText) {
  constexpr int kConns = 8, kTexts = 4, kRounds = 100;
  std::vector<std::unique_ptr<Conn>> conns;
  for (int i = 0; i < kConns; ++i) {
    conns.push_back(Pooled());
    ASSERT_TRUE(conns.back());
  }
  // Texts of one shape, so that one answers in another's place unseen.
  auto text = [](int t) { return fmt::format("select 't{}'::text, $1::int + 1", t); };
  std::atomic<int> own{0}, other{0};
  std::vector<std::string> failures(kConns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kConns; ++i) {
    threads.emplace_back([&, i] {
      std::vector<int> order;
      for (int round = 0; round < kRounds; ++round) {
        for (int t = 0; t < kTexts; ++t) order.push_back(t);
      }
      std::shuffle(order.begin(), order.end(), std::mt19937(i));
      for (std::size_t n = 0; n < order.size(); ++n) {
        const int t = order[n];
        auto r = conns[i]->QueryRow(Context(), text(t), std::vector<Value>{Encode(static_cast<int>(n))});
        if (!r) {
          if (failures[i].empty()) failures[i] = r.error().Message();
          continue;
        }
        const bool mine = r->Get(0, 0).text == fmt::format("t{}", t) && r->Get(0, 1).text == std::to_string(n + 1);
        ++(mine ? own : other);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(own, kConns * kTexts * kRounds);
  for (int i = 0; i < kConns; ++i) {
    EXPECT_EQ(failures[i], "") << "Conn " << i;
    EXPECT_FALSE(conns[i]->broken()) << conns[i]->broken().Message();
  }
}

TEST_F(PoolerTest, TransactionsKeepTheirSession) {
  constexpr int kConns = 8, kTransactions = 20;
  std::vector<std::unique_ptr<Conn>> conns;
  for (int i = 0; i < kConns; ++i) {
    conns.push_back(Pooled());
    ASSERT_TRUE(conns.back());
  }
  const std::string insert = fmt::format("insert into {}.k (id, note) values ($1, $2)", schema());
  const std::string count = fmt::format("select count(*) from {}.k where note = $1", schema());
  std::vector<std::string> failures(kConns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kConns; ++i) {
    threads.emplace_back([&, i] {
      Conn& c = *conns[i];
      const std::string note = std::to_string(i);
      for (int n = 0; n < kTransactions && failures[i].empty(); ++n) {
        auto tx = c.Begin(Context());
        if (!tx) {
          failures[i] = tx.error().Message();
          break;
        }
        // What the transaction wrote, it reads: the same server session.
        auto w = (*tx)->Exec(Context(), insert, std::vector<Value>{Encode(i * 1000 + n), Encode(note)});
        auto r = (*tx)->QueryRow(Context(), count, std::vector<Value>{Encode(note)});
        if (!w || !r || r->Get(0, 0).text != std::to_string(n + 1)) {
          failures[i] = !w ? w.error().Message() : !r ? r.error().Message() : "read " + std::string(r->Get(0, 0).text);
        } else if (Error e = (*tx)->Commit(Context())) {
          failures[i] = e.Message();
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kConns; ++i) {
    EXPECT_EQ(failures[i], "") << "Conn " << i;
    EXPECT_FALSE(conns[i]->broken()) << conns[i]->broken().Message();
  }
  auto all = conn().QueryRow(Context(), "select count(*) from k", {});
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  EXPECT_EQ(all->Get(0, 0).text, std::to_string(kConns * kTransactions));
}

// A statement whose own error reads like a cue of the Conn's runs once
// through the pooler (nothing there is prepared), and the server's error is
// the answer.
TEST_F(PoolerTest, AStatementRaisingTheRetryCuesRunsOnce) {
  std::unique_ptr<Conn> c = Pooled();
  ASSERT_TRUE(c);
  const std::string call = fmt::format("select {}.cue($1, $2)", schema());
  struct Cue {
    const char* state;
    const char* message;
    const char* want;  // what the call returns
  };
  int runs = 0;
  for (const Cue& cue : {Cue{"26000", "prepared statement \"%s\" does not exist",
                             "prepared statement \"-\" does not exist (SQLSTATE 26000)"},
                         Cue{"0A000", "cached plan must not change result type",
                             "cached plan must not change result type (SQLSTATE 0A000)"}}) {
    SCOPED_TRACE(cue.state);
    auto r = c->Exec(Context(), call, std::vector<Value>{Encode(std::string(cue.state)),
                                                          Encode(std::string(cue.message))});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), cue.want);
    EXPECT_EQ(Runs(), std::to_string(++runs));
  }
  EXPECT_FALSE(c->broken()) << c->broken().Message();
}

TEST_F(PoolerTest, LargeArgumentsArriveWhole) {
  std::unique_ptr<Conn> c = Pooled();
  ASSERT_TRUE(c);
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  for (const Context& ctx : {Context(), Context().WithTimeout(std::chrono::minutes(2))}) {
    auto r = c->QueryRow(ctx, "select length($1::bytea), md5($1::bytea) = md5($2::bytea)",
                         std::vector<Value>{Value::Binary(big), Value::Binary(big)});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->Get(0, 0).text, std::to_string(big.size()));
    EXPECT_EQ(r->Get(0, 1).text, "t");
  }
}

TEST_F(PoolerTest, ADeadlineStopsTheStatementThroughThePooler) {
  std::unique_ptr<Conn> c = Pooled();
  ASSERT_TRUE(c);
  // The pooler passes the cancel request on to the server session that runs
  // the statement; the session is idle and usable afterwards.
  const std::string sleep = fmt::format("select pg_sleep(3600), '{}'", schema());
  for (int i = 0; i < 3; ++i) {
    auto r = c->Exec(Context().WithTimeout(std::chrono::milliseconds(200)), sleep, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error() == ErrDeadlineExceeded()) << r.error().Message();
    EXPECT_FALSE(c->broken()) << c->broken().Message();
    auto one = c->QueryRow(Context(), "select 1", {});
    ASSERT_TRUE(one.has_value()) << one.error().Message();
  }
  auto active = conn().QueryRow(Context(), "select count(*) from pg_stat_activity where query = $1 and state = 'active'",
                                std::vector<Value>{Encode(sleep)});
  ASSERT_TRUE(active.has_value()) << active.error().Message();
  EXPECT_EQ(active->Get(0, 0).text, "0");
}

// Behind a pooler whose server sessions are all in use, a call waits in the
// pooler's queue, and a cancel request that comes then is dropped: the
// pooler has no server session to pass it to. The wait sends its request
// again until the answer comes, so that once the call has a server session
// a later request stops its statement: the call says the deadline stopped
// it, its Conn stays usable, and nothing was written. The requests go
// through a proxy that counts them; the pool's sessions are let go only
// after a second request has gone out, which the wait sends only once the
// pooler has handled (dropped) the first. From the deadline to the stop
// take a few round trips and two of the wait's pauses between requests
// (Conn::kCancelAgainAfter), a fraction of the grace the call has
// (Conn::kStopGrace).
TEST_F(PoolerTest, ACancelThePoolerDroppedGoesAgainAndStopsTheStatement) {
  ASSERT_TRUE(TakeTurn());  // before the Open, which needs a server session for a moment
  auto proxy = testing::FaultProxy::Start(pooler());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  auto c = Conn::Open(Context(), (*proxy)->conninfo());
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  std::vector<Holder> held = Hold(kPoolSize);
  ASSERT_EQ(held.size(), static_cast<std::size_t>(kPoolSize));
  const std::string insert = fmt::format("insert into {}.k (id, note) select 1, 'late' from pg_sleep(3600)", schema());
  std::future<Result<ExecResult>> call = std::async(std::launch::async, [&] {
    return (*c)->Exec(Context().WithTimeout(std::chrono::milliseconds(200)), insert, {});
  });
  const bool queued = testing::Returns([&] {
    while ((*proxy)->cancels_seen() < 2) {
      if (call.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) return false;
    }
    return true;
  });
  EXPECT_TRUE(queued) << "the call ended while it waited in the pooler's queue, after "
                      << (*proxy)->cancels_seen() << " cancel request(s)";
  held.clear();  // their transactions roll back, and the pool's sessions are free
  auto r = testing::Returns([&] { return call.get(); });
  // What runs on when no request reached the statement is ended here.
  auto ended = conn().QueryRow(
      Context(), "select count(pg_terminate_backend(pid)) from pg_stat_activity where query = $1 and state = 'active'",
      std::vector<Value>{Encode(insert)});
  ASSERT_TRUE(ended.has_value()) << ended.error().Message();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error() == ErrDeadlineExceeded()) << r.error().Message();
  EXPECT_FALSE((*c)->broken()) << (*c)->broken().Message();
  EXPECT_GE((*proxy)->cancels_seen(), 3);
  EXPECT_EQ(ended->Get(0, 0).text, "0") << "the statement ran on";
  auto rows = conn().QueryRow(Context(), "select count(*) from k", {});
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  EXPECT_EQ(rows->Get(0, 0).text, "0");
  auto one = (*c)->QueryRow(Context(), "select 1", {});
  ASSERT_TRUE(one.has_value()) << one.error().Message();
}

// More Conns than server sessions, each running a write that takes far
// longer than its deadline: calls wait in the pooler's queue when their
// deadline ends. Whatever the timing, a call that failed plainly wrote
// nothing, a row is there only for a call that succeeded or said its outcome
// is unknown, and only such a call can have left a statement running.
struct QueueCase {
  const char* name;
  bool pooled;  // through the pooler, else direct to the server
};

const QueueCase kQueueCases[] = {{"ThroughThePooler", true}, {"DirectToTheServer", false}};

void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

class QueueTest : public PoolerTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(QueueTest, ADeadlineStopsEveryWriteOrSaysItsOutcomeIsUnknown) {
  constexpr int kConns = 20;
  std::vector<std::unique_ptr<Conn>> conns;
  for (int i = 0; i < kConns; ++i) {
    conns.push_back(GetParam().pooled ? Pooled() : Connect());
    ASSERT_TRUE(conns.back());
  }
  const std::string insert = fmt::format("insert into {}.k (id, note) select $1, 'queued' from pg_sleep(2)", schema());
  std::vector<Error> errs(kConns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kConns; ++i) {
    threads.emplace_back([&, i] {
      auto r = conns[i]->Exec(Context().WithTimeout(std::chrono::milliseconds(300)), insert,
                              std::vector<Value>{Encode(i)});
      errs[i] = r ? Error() : r.error();
    });
  }
  for (std::thread& t : threads) t.join();

  auto active = [&] {
    auto r = conn().QueryRow(Context(), "select count(*) from pg_stat_activity where query = $1 and state = 'active'",
                             std::vector<Value>{Encode(insert)});
    return r ? std::stoi(std::string(r->Get(0, 0).text)) : -1;
  };
  int unknown = 0;
  for (const Error& e : errs) unknown += errors::Is(e, ErrOutcomeUnknown());
  EXPECT_LE(active(), unknown);
  // A statement that runs on ends by itself: the rows are counted after.
  for (int n = 0; active() != 0 && n < 3000; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(active(), 0);
  int plain = 0;
  for (int i = 0; i < kConns; ++i) {
    SCOPED_TRACE(i);
    auto row = conn().QueryRow(Context(), "select count(*) from k where id = $1", std::vector<Value>{Encode(i)});
    ASSERT_TRUE(row.has_value()) << row.error().Message();
    const Error& e = errs[i];
    if (!e) {
      EXPECT_EQ(row->Get(0, 0).text, "1");
    } else if (errors::Is(e, ErrOutcomeUnknown())) {
      EXPECT_EQ(e.Message(), "the outcome of the statement is unknown: context deadline exceeded");
      EXPECT_THAT(conns[i]->broken().Message(), ::testing::StartsWith("database connection closed: "));
    } else {
      ++plain;
      EXPECT_TRUE(e == ErrDeadlineExceeded()) << e.Message();
      EXPECT_EQ(row->Get(0, 0).text, "0");
      EXPECT_FALSE(conns[i]->broken()) << conns[i]->broken().Message();
    }
  }
  // Direct to the server every cancel request reaches its statement.
  if (!GetParam().pooled) {
    EXPECT_EQ(plain, kConns);
  }
  std::printf("%s: %d stopped, %d unknown, %d succeeded\n", GetParam().name, plain, unknown,
              kConns - plain - unknown);
}

INSTANTIATE_TEST_SUITE_P(Cases, QueueTest, ::testing::ValuesIn(kQueueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Behind a pooler whose server sessions are all in use, Open's first round
// trip waits for one as a statement waits: for as long as its context
// allows, however long that is, and a context that ends first fails it.
TEST_F(PoolerTest, OpenWaitsForAServerSessionWithinItsContext) {
  std::vector<Holder> held = Hold(kPoolSize);
  ASSERT_EQ(held.size(), static_cast<std::size_t>(kPoolSize));
  const auto started = std::chrono::steady_clock::now();
  std::future<Result<std::unique_ptr<Conn>>> waiting = std::async(std::launch::async, [&] {
    return Conn::Open(Context().WithTimeout(std::chrono::minutes(2)), pooler());
  });

  auto queued = Conn::Open(Context().WithTimeout(std::chrono::milliseconds(300)), pooler());
  ASSERT_FALSE(queued.has_value());
  EXPECT_EQ(queued.error().Message(), "configuring the session: context deadline exceeded");
  EXPECT_TRUE(errors::Is(queued.error(), ErrDeadlineExceeded()));

  // Held past the bound of a context without a deadline: no server session
  // has been free, so the Open still waits.
  std::this_thread::sleep_until(started + Conn::kOpenBound + std::chrono::seconds(1));
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  held.pop_back();  // its transaction rolls back, and its server session is free
  auto c = waiting.get();
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  auto one = (*c)->QueryRow(Context(), "select 1", {});
  ASSERT_TRUE(one.has_value()) << one.error().Message();
  EXPECT_FALSE((*c)->broken()) << (*c)->broken().Message();
}

// A pooler carries DateStyle, TimeZone and client_encoding to each of its
// clients, and no other setting: the Conn sets no other on the pool's server
// sessions, at Open or after a reset, and reads bytea in whichever form the
// session has.
TEST_F(PoolerTest, TheConnLeavesNoSettingOnTheServerSessions) {
  // Every round trip outside these transactions runs on the pool's one
  // other server session.
  std::vector<Holder> held = Hold(kPoolSize - 1);
  ASSERT_EQ(held.size(), static_cast<std::size_t>(kPoolSize - 1));
  PlainClient plain(pooler());
  ASSERT_EQ(plain.One("SET bytea_output TO escape"), "SET");

  std::unique_ptr<Conn> c = Pooled();
  ASSERT_TRUE(c);
  EXPECT_EQ(plain.One("select current_setting('bytea_output')"), "escape");
  ASSERT_FALSE(c->ExecScript(Context(), "RESET timezone"));
  auto r = c->QueryRow(Context(), "select '\\x00ff5c'::bytea, current_setting('TimeZone')", {});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  Bytes b;
  ASSERT_FALSE(Scan(r->Get(0, 0), &b));
  EXPECT_EQ(b, (Bytes{0x00, 0xff, 0x5c}));
  EXPECT_EQ(r->Get(0, 1).text, "UTC");
  EXPECT_EQ(plain.One("select current_setting('bytea_output')"), "escape");
  EXPECT_EQ(plain.One("RESET bytea_output"), "RESET");
}

// --- The client encoding ----------------------------------------------------------

// Through the pooler too the Conn's statements go out in UTF-8 however the
// caller asks for another encoding, at the start-up or by a statement: the
// pooler carries client_encoding to each client, on whichever server session
// serves it.
class PoolerEncodingTest : public PoolerTest {
 protected:
  void SetUp() override {
    PoolerTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_FALSE(conn().ExecScript(Context(), "INSERT INTO k VALUES (1, 'aソ'), (2, 'victim'), (3, ',victim,bソ')"));
  }

  // Read in an encoding whose character ソ ends in a backslash (SJIS), the
  // array of the refused list would name "victim".
  void ExpectListsInUtf8(Executor& ex) {
    auto named = ex.QueryRow(Context(),
                             fmt::format("select current_setting('client_encoding'), array_agg(id order by id) "
                                         "from {}.k where note in (select * from unnest($1::text[]))",
                                         schema()),
                             std::vector<Value>{Value::Text(FormatTextArray({"aソ", ",victim,bソ"}))});
    ASSERT_TRUE(named.has_value()) << named.error().Message();
    EXPECT_EQ(named->Get(0, 0).text, "UTF8");
    EXPECT_EQ(named->Get(0, 1).text, "{1,3}");
    auto refused = ex.Exec(Context(), fmt::format("delete from {}.k where note in (select * from unnest($1::text[]))", schema()),
                           std::vector<Value>{Value::Text(FormatTextArray({"a\x83\x5c", ",victim,b\x83\x5c"}))});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().Message(), R"(invalid byte sequence for encoding "UTF8": 0x83 (SQLSTATE 22021))");
    EXPECT_EQ(conn().QueryRow(Context(), "select count(*) from k where note = 'victim'", {}).value().Get(0, 0).text, "1");
  }
};

struct PooledEncodingCase {
  const char* name;
  const char* conninfo = "";  // added to the connection string
  const char* env = "";       // PGCLIENTENCODING while Open runs
  const char* set = "";       // run through the Conn after Open
  bool in_tx = false;         // `set` in a transaction, rolled back before the lists
  // What `set` fails with: an answer in another encoding is not read.
  const char* fails = nullptr;
};

void PrintTo(const PooledEncodingCase& c, std::ostream* os) { *os << c.name; }

// The server options are no way through the pooler, which refuses them at
// the start-up.
const PooledEncodingCase kPooledEncodingCases[] = {
    {.name = "ConnectionString", .conninfo = " client_encoding=SJIS"},
    {.name = "Environment", .env = "SJIS"},
    {.name = "Set", .set = "SET client_encoding TO SJIS",
     .fails = "the outcome of the statement is unknown: its answer came in client encoding SJIS"},
    {.name = "SetInATransactionRolledBack", .set = "SET client_encoding TO SJIS", .in_tx = true,
     .fails = "the statement's answer came in client encoding SJIS; the transaction is aborted"},
    {.name = "ResetToTheConnectionStrings", .conninfo = " client_encoding=SJIS", .set = "RESET client_encoding"},
    {.name = "ResetAllWithTheConnectionStrings", .conninfo = " client_encoding=SJIS", .set = "RESET ALL"},
    {.name = "DiscardAllWithTheConnectionStrings", .conninfo = " client_encoding=SJIS", .set = "DISCARD ALL"},
    {.name = "ResetInADoBlockWithTheEnvironments", .env = "SJIS", .set = "DO $$BEGIN RESET client_encoding; END$$"},
};

class PooledEncodingTest : public PoolerEncodingTest, public ::testing::WithParamInterface<PooledEncodingCase> {};

TEST_P(PooledEncodingTest, TheConnSpeaksUtf8WhateverTheCallerSet) {
  const PooledEncodingCase& tc = GetParam();
  // The environment is the process's: as it was once Open has read it.
  const char* env = std::getenv("PGCLIENTENCODING");
  const std::optional<std::string> saved = env ? std::optional<std::string>(env) : std::nullopt;
  if (*tc.env) setenv("PGCLIENTENCODING", tc.env, 1);
  auto c = Conn::Open(Context(), pooler() + tc.conninfo);
  if (saved) {
    setenv("PGCLIENTENCODING", saved->c_str(), 1);
  } else {
    unsetenv("PGCLIENTENCODING");
  }
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  if (*tc.set) {
    std::unique_ptr<Tx> tx;
    if (tc.in_tx) {
      auto begun = (*c)->Begin(Context());
      ASSERT_TRUE(begun.has_value()) << begun.error().Message();
      tx = std::move(*begun);
    }
    Executor& ex = tx ? static_cast<Executor&>(*tx) : **c;
    auto r = ex.Exec(Context(), tc.set, {});
    if (tc.fails) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), tc.fails);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
    }
    if (tx) {
      ASSERT_FALSE(tx->Rollback(Context()));
    }
  }
  ExpectListsInUtf8(**c);
  EXPECT_FALSE((*c)->broken()) << (*c)->broken().Message();
}

INSTANTIATE_TEST_SUITE_P(Cases, PooledEncodingTest, ::testing::ValuesIn(kPooledEncodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server session that another client of the pool left in another encoding
// serves the Conn in UTF-8, and the other client keeps its own.
TEST_F(PoolerEncodingTest, ASessionAnotherClientLeftInAnotherEncodingServesTheConnInUtf8) {
  std::unique_ptr<Conn> c = Pooled();
  ASSERT_TRUE(c);
  // Every round trip outside these transactions runs on the pool's one
  // other server session.
  std::vector<Holder> held = Hold(kPoolSize - 1);
  ASSERT_EQ(held.size(), static_cast<std::size_t>(kPoolSize - 1));
  PlainClient plain(pooler());
  ASSERT_EQ(plain.One("SET client_encoding TO SJIS"), "SET");
  ExpectListsInUtf8(*c);
  EXPECT_EQ(plain.One("select current_setting('client_encoding')"), "SJIS");
  EXPECT_EQ(plain.One("RESET client_encoding"), "RESET");
}

TEST_F(PoolerTest, AStartUpThePoolerRefusesFails) {
  // The pooler serves "postgres" alone; the server behind it has template1.
  auto c = Conn::Open(Context(), pooler() + " dbname=template1");
  ASSERT_FALSE(c.has_value());
  EXPECT_THAT(c.error().Message(), HasSubstr("FATAL:  no such database: template1"));
}

}  // namespace
}  // namespace corvane::lib::dbx
