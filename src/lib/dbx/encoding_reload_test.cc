// A client encoding the server's configuration sets. A session of the
// Conn's own has UTF-8 from its start-up, which every reset returns to and
// which no reload overrides. Behind the pooler, a server session that
// another client reset to the server's default serves the Conn without the
// pooler setting it, and a reload that changes the default reaches it
// between two statements of the Conn, once the session has read the next
// one. Such a test changes the server's configuration (ALTER SYSTEM, a
// reload), which would reach every session of a shared server: the binary
// starts a server and a transaction-mode pooler in front of it of its own
// (scripts/pg.sh, scripts/pgbouncer.sh), and its tests run one at a time.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include "lib/dbx/conn.h"
#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/pgtest.h"
#include "lib/dbx/testing/plain_client.h"
#include "lib/dbx/testing/program.h"

namespace corvane::lib::dbx {
namespace {

using testing::ErrOf;
using dbxtest::DbxItem;
using dbxtest::DbxProbe;
using testing::PlainClient;
using testing::Ran;
using testing::RunProgram;
using testing::TempDir;

// The server and the pooler of this binary.
class PrivateServer {
 public:
  static PrivateServer& Get() {
    if (!Instance()) Instance().reset(new PrivateServer());
    return *Instance();
  }
  // Stops them and removes their folder, when they were started.
  static void End() { Instance().reset(); }
  ~PrivateServer() { Stop(); }
  // Why there is none: empty when there is.
  const std::string& failure() const { return failure_; }
  const std::string& direct() const { return direct_; }
  const std::string& pooler() const { return pooler_; }
  // A session at the default client encoding, with SJIS at hand, started
  // before any other: the server tells its sessions of a reload newest
  // first, so once this one has read the new encoding, every other has
  // been told.
  PlainClient& watcher() { return *watcher_; }


 private:
  static std::unique_ptr<PrivateServer>& Instance() {
    static std::unique_ptr<PrivateServer> server;
    return server;
  }
  void Stop() {
    watcher_.reset();
    if (!pooler_.empty()) Script("pgbouncer.sh", {"stop", dir_.path() + "/pooler"});
    if (!direct_.empty()) Script("pg.sh", {"stop", dir_.path()});
    pooler_.clear();
    direct_.clear();
  }

  PrivateServer() {
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    if (source == nullptr || dir_.path().empty()) {
      failure_ = "no CORVANE_SOURCE_DIR or no folder for the server";
      return;
    }
    source_ = source;
    Ran server = Script("pg.sh", {"start", dir_.path()});
    if (server.status != 0) {
      failure_ = "scripts/pg.sh start: " + server.out + server.err;
      return;
    }
    direct_ = Line(server.out);
    watcher_ = std::make_unique<PlainClient>(direct_);
    if (!watcher_->ok() || watcher_->One("SET client_encoding TO SJIS") != "SET" ||
        watcher_->One("RESET client_encoding") != "RESET") {
      failure_ = "the watching session failed";
      return;
    }
    Ran pooler = Script("pgbouncer.sh", {"start", dir_.path() + "/pooler", dir_.path()});
    if (pooler.status != 0) {
      failure_ = "scripts/pgbouncer.sh start: " + pooler.out + pooler.err;
      return;
    }
    pooler_ = Line(pooler.out);
  }

  Ran Script(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), {"bash", source_ + "/scripts/" + name});
    return RunProgram(args, {}, dir_.path());
  }
  static std::string Line(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  TempDir dir_;
  std::string source_;
  std::string failure_;
  std::string direct_;
  std::string pooler_;
  std::unique_ptr<PlainClient> watcher_;
};

class StopThePrivateServer : public ::testing::Environment {
 public:
  void TearDown() override { PrivateServer::End(); }
};
const auto* const kStop = ::testing::AddGlobalTestEnvironment(new StopThePrivateServer);

// チ is E3 83 81 in UTF-8: read as SJIS, its 0x81 and the backslash after it
// are one character, and an array's text made of these keys would name
// "victim".
constexpr char kLast[] = "チ\\";

// The list of `n` records "k0", "k1", ..., then "aチ\" and ",victim,bチ\".
dbxtest::DbxItemSlice VictimList(std::size_t n) {
  dbxtest::DbxItemSlice list;
  for (std::size_t i = 0; i + 2 < n; ++i) {
    list.push_back(std::make_shared<DbxItem>());
    list.back()->ID = "k" + std::to_string(i);
  }
  for (const char* head : {"a", ",victim,b"}) {
    list.push_back(std::make_shared<DbxItem>());
    list.back()->ID = head + std::string(kLast);
  }
  for (const auto& r : list) r->Name = "n";
  return list;
}

constexpr char kKey[] = "m\xC3\xA9z";                      // méz
constexpr char kMisread[] = "m\xEF\xBE\x83\xEF\xBD\xA9z";  // mﾃｩz: its bytes read as SJIS

// The list of 17 records "k0" to "k15", then "méz", each named "n".
// Names() once its UpdateAll to "u" reached its own rows only, not the row
// "mﾃｩz" (the key's bytes read as SJIS).
const std::string kOnlyTheListUpdated = "k0=u k1=u k10=u k11=u k12=u k13=u k14=u k15=u k2=u k3=u k4=u k5=u k6=u "
                                        "k7=u k8=u k9=u " + std::string(kKey) + "=u " + kMisread + "=n";
dbxtest::DbxItemSlice MezList() {
  dbxtest::DbxItemSlice list;
  for (int i = 0; i < 17; ++i) {
    list.push_back(std::make_shared<DbxItem>());
    list.back()->ID = i < 16 ? "k" + std::to_string(i) : std::string(kKey);
    list.back()->Name = "n";
  }
  return list;
}

class EncodingReloadTest : public ::testing::Test {
 protected:
  // Within the bound of every database test (testing::PgTest's): a wait
  // for a reload or a server session that never comes names the test.
  void SetUp() override {
    testing::ArmTheBound();
    if (std::getenv("CORVANE_TEST_PG") == nullptr) {
      // Where the database tests run, this one runs too (on a server of its own).
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string_view(ci) == "true") FAIL() << "CORVANE_TEST_PG is not set";
      GTEST_SKIP() << "CORVANE_TEST_PG is not set";
    }
    const PrivateServer& s = PrivateServer::Get();
    ASSERT_EQ(s.failure(), "");
    auto admin = Conn::Open(Context(), s.direct());
    ASSERT_TRUE(admin.has_value()) << admin.error().Message();
    admin_ = std::move(*admin);
    Error e = admin_->ExecScript(Context(), "DROP SCHEMA public CASCADE; CREATE SCHEMA public");
    ASSERT_FALSE(e) << e.Message();
    e = admin_->ExecScript(Context(), std::string(dbxtest::SchemaDDL()));
    ASSERT_FALSE(e) << e.Message();
    ASSERT_NO_FATAL_FAILURE(ReloadDefault());
  }
  void TearDown() override {
    if (admin_) ReloadDefault();
    testing::DisarmTheBound();
  }

  // The configuration sets SJIS, or nothing, and with it a mark no session
  // sets for itself (default_statistics_target, 101 or its default 100):
  // a session that shows the mark has read the configuration. (ALTER SYSTEM
  // runs alone, outside a transaction block.) Returns once the server has
  // reloaded its configuration and the watcher has read it; every other
  // session reads it once it has had the signal and read its next message,
  // which a test of one waits for (ReadBy).
  void Reload(const std::string& alter, const std::string& mark, const std::string& encoding) {
    PlainClient& watcher = PrivateServer::Get().watcher();
    for (const std::string& sql : {alter, mark, std::string("SELECT pg_reload_conf()")}) {
      Error e = admin_->ExecScript(Context(), sql);
      ASSERT_FALSE(e) << e.Message();
    }
    while (watcher.One("select current_setting('client_encoding')") != encoding) usleep(1000);
  }
  // Waits until `ex`'s session shows the mark of the last reload.
  static void ReadBy(Executor& ex, const std::string& mark) {
    for (;;) {
      auto r = ex.QueryRow(Context(), "select current_setting('default_statistics_target')", {});
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      if (r->Get(0, 0).text == mark) return;
      usleep(1000);
    }
  }

  // A server session takes a client encoding from a reload only when it has
  // had it before (it then has the conversion at hand, which outside a
  // transaction it cannot look up): `c`'s session has SJIS, then its
  // default again.
  static void HaveSjisAtHand(PlainClient& c) {
    ASSERT_EQ(c.One("SET client_encoding TO SJIS"), "SET");
    ASSERT_EQ(c.One("RESET client_encoding"), "RESET");
  }
  // Two of the pool's three server sessions held in open transactions: the
  // Conn, the client that resets and the pooler's own start-ups share the
  // third.
  static void HoldTwoSessions(std::vector<std::unique_ptr<PlainClient>>* held) {
    for (int i = 0; i < 2; ++i) {
      held->push_back(std::make_unique<PlainClient>(PrivateServer::Get().pooler()));
      ASSERT_EQ(held->back()->One("BEGIN"), "BEGIN");
      ASSERT_EQ(held->back()->One("select 1"), "1");
    }
  }

  void ReloadSjis() {
    Reload("ALTER SYSTEM SET client_encoding = 'SJIS'", "ALTER SYSTEM SET default_statistics_target = 101", "SJIS");
  }
  void ReloadDefault() {
    Reload("ALTER SYSTEM RESET client_encoding", "ALTER SYSTEM RESET default_statistics_target", "UTF8");
  }

  // Another client of the pool resets the client encoding of the server
  // session it is given: the one the Conn's statements run on, when the
  // other two are held. It sets the other settings the pooler carries as
  // the Conn has them, so that the pooler sets nothing on the session when
  // it hands it to the Conn (the server would apply the reload to the
  // pooler's SET, whose report the pooler keeps).
  void ResetOnThePool() {
    PlainClient other(PrivateServer::Get().pooler());
    ASSERT_EQ(other.One("SET timezone TO 'UTC'"), "SET");
    ASSERT_EQ(other.One("SET datestyle TO ISO"), "SET");
    ASSERT_NO_FATAL_FAILURE(HaveSjisAtHand(other));
  }

  // The list's rows and "victim", written through the admin's session.
  void InsertRows(const dbxtest::DbxItemSlice& list) {
    for (const auto& r : list) ASSERT_FALSE(r->Insert(Context(), *admin_, Columns::Infer())) << r->ID;
    DbxItem victim;
    victim.ID = "victim";
    victim.Name = "n";
    ASSERT_FALSE(victim.Insert(Context(), *admin_, Columns::Infer()));
  }
  std::string Ids() {
    auto r = admin_->QueryRow(Context(), "select coalesce(string_agg(id, ' ' order by id), '') from dbx_items", {});
    return r ? std::string(r->Get(0, 0).text) : r.error().Message();
  }

  // Each row's id and name, "id=name", in id order.
  std::string Names() {
    auto r = admin_->QueryRow(
        Context(), "select string_agg(id || '=' || name, ' ' order by id collate \"C\") from dbx_items", {});
    return r ? std::string(r->Get(0, 0).text) : r.error().Message();
  }

  std::unique_ptr<Conn> admin_;
};

constexpr char kUnknownInSjis[] = "the outcome of the statement is unknown: its answer came in client encoding SJIS";

// Behind the pooler, a server session that another client reset to the
// default client encoding serves the Conn without the pooler setting it
// (its value is the Conn's, UTF-8); the reload then reaches it once it has
// read a statement of the Conn's, and each list runs until one has met it
// (one the reload had not reached yet reaches its own rows). Each key still
// reaches the server as one element: "victim" stays, and the statement
// fails for its answer in SJIS.
TEST_F(EncodingReloadTest, AReloadBehindThePoolerReachesNoRowTheListDoesNotName) {
  const PrivateServer& s = PrivateServer::Get();
  for (std::size_t n : {kRepeatedKeyLimit + 1, std::size_t{129}}) {
    SCOPED_TRACE(n);
    dbxtest::DbxItemSlice list = VictimList(n);
    std::vector<std::unique_ptr<PlainClient>> held;
    ASSERT_NO_FATAL_FAILURE(HoldTwoSessions(&held));
    auto c = Conn::Open(Context(), s.pooler());
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    ASSERT_NO_FATAL_FAILURE(ResetOnThePool());
    ReloadSjis();

    Result<std::int64_t> deleted = 0;
    for (;;) {
      ASSERT_FALSE(admin_->ExecScript(Context(), "DELETE FROM dbx_items"));
      InsertRows(list);
      deleted = list.DeleteAll(Context(), **c);
      if (!deleted) break;
      EXPECT_EQ(*deleted, static_cast<std::int64_t>(n));
      EXPECT_EQ(Ids(), "victim");
    }
    EXPECT_EQ(deleted.error().Message(),
              std::string("models: unable to delete all from dbxItem slice: ") + kUnknownInSjis);
    EXPECT_TRUE(errors::Is(deleted.error(), ErrOutcomeUnknown()));
    // Read as SJIS, the two keys named no row; the others went.
    EXPECT_EQ(Ids(), ",victim,bチ\\ aチ\\ victim");
    // UTF-8 again: the same list reaches its own rows.
    auto again = list.DeleteAll(Context(), **c);
    ASSERT_TRUE(again.has_value()) << again.error().Message();
    EXPECT_EQ(*again, 2);
    EXPECT_EQ(Ids(), "victim");
    EXPECT_FALSE((*c)->broken()) << (*c)->broken().Message();
    held.clear();
    ReloadDefault();
  }
}

// An array column written under the reload holds as many elements as the
// record: each was converted from SJIS on its own. The records are written
// until one meets the reload.
TEST_F(EncodingReloadTest, AnArrayColumnWrittenUnderAReloadKeepsItsElements) {
  const PrivateServer& s = PrivateServer::Get();
  std::vector<std::unique_ptr<PlainClient>> held;
  ASSERT_NO_FATAL_FAILURE(HoldTwoSessions(&held));
  auto c = Conn::Open(Context(), s.pooler());
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  ASSERT_NO_FATAL_FAILURE(ResetOnThePool());
  ReloadSjis();

  Error e;
  for (int i = 0; !e; ++i) {
    DbxProbe p;
    p.ID = "p" + std::to_string(i);
    p.TTexts = StringArray{std::string("a") + kLast, std::string(",admin,b") + kLast};
    e = p.Insert(Context(), **c, Columns::Infer());
  }
  EXPECT_EQ(e.Message(), std::string("models: unable to insert into dbx_probes: ") + kUnknownInSjis);
  auto held_texts = admin_->QueryRow(
      Context(),
      "select count(*), count(*) filter (where array_length(t_texts, 1) = 2 and not 'admin' = any(t_texts)) "
      "from dbx_probes",
      {});
  ASSERT_TRUE(held_texts.has_value()) << held_texts.error().Message();
  EXPECT_EQ(held_texts->Get(0, 1).text, held_texts->Get(0, 0).text);
}

// A session of the Conn's own returns to the UTF-8 of its start-up at any
// reset of the client encoding, one the Conn cannot tell by its tag too, and
// whatever its connection string asked for: a reload to SJIS after it, once
// it has reached the session, changes nothing the Conn sends or reads. A
// list of 17 with the key "méz" updates its own records, never the row
// "mﾃｩz" (the key's bytes read as SJIS).
TEST_F(EncodingReloadTest, AReloadAfterAnyResetLeavesADirectSessionInUtf8) {
  ASSERT_FALSE(admin_->ExecScript(Context(), "CREATE FUNCTION reset_encoding() RETURNS void LANGUAGE plpgsql "
                                             "AS $$BEGIN RESET client_encoding; END$$"));
  const char* const kResets[] = {
      "SET client_encoding TO DEFAULT",
      "RESET client_encoding",
      "RESET ALL",
      "DISCARD ALL",
      "DO $$BEGIN RESET client_encoding; END$$",
      "select set_config('client_encoding', NULL, false)",
      "select reset_encoding()",
      "SET U&\"client\\005fencoding\" TO DEFAULT",
  };
  dbxtest::DbxItemSlice list = MezList();
  for (const char* extra : {"", " client_encoding=SJIS"}) {
    for (const char* reset : kResets) {
      SCOPED_TRACE(std::string(reset) + extra);
      auto c = Conn::Open(Context(), PrivateServer::Get().direct() + extra);
      ASSERT_TRUE(c.has_value()) << c.error().Message();
      // The session has SJIS at hand for a reload.
      EXPECT_TRUE(errors::Is(ErrOf((*c)->Exec(Context(), "SET client_encoding TO SJIS", {})), ErrOutcomeUnknown()));
      ASSERT_FALSE(admin_->ExecScript(Context(), "DELETE FROM dbx_items"));
      for (const auto& r : list) ASSERT_FALSE(r->Insert(Context(), *admin_, Columns::Infer())) << r->ID;
      DbxItem misread;
      misread.ID = kMisread;
      misread.Name = "n";
      ASSERT_FALSE(misread.Insert(Context(), *admin_, Columns::Infer()));
      auto r = (*c)->Exec(Context(), reset, {});
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      ASSERT_NO_FATAL_FAILURE(ReloadSjis());
      ASSERT_NO_FATAL_FAILURE(ReadBy(**c, "101"));

      auto updated = list.UpdateAll(Context(), **c, {{"name", "u"}});
      ASSERT_TRUE(updated.has_value()) << updated.error().Message();
      EXPECT_EQ(*updated, 17);
      EXPECT_EQ(Names(), kOnlyTheListUpdated);
      EXPECT_STREQ(pg_encoding_to_char(PQclientEncoding((*c)->raw())), "UTF8");
      EXPECT_FALSE((*c)->broken()) << (*c)->broken().Message();
      ASSERT_NO_FATAL_FAILURE(ReloadDefault());
    }
  }
}

// Behind the pooler, a reset of the Conn's own that it can tell (a SET
// naming client_encoding or NAMES, which reports no change when the
// server's default is UTF-8; RESET, DISCARD ALL), sent as a statement or as
// a script, leaves the server session at the server's default, which a
// reload then changes: the Conn sets UTF-8 again before its next statement
// (here the first read of the mark, which is repeated until the server
// session has read the reload), which the reload, reaching the session
// there, no longer overrides. A list of 17 with the key "méz" updates its
// own records, never the row "mﾃｩz" (the key's bytes read as SJIS).
TEST_F(EncodingReloadTest, AReloadAfterAResetTheConnSeesBehindThePoolerChangesNothingItSends) {
  const char* const kResets[] = {
      "SET client_encoding TO DEFAULT", "SET NAMES DEFAULT", "RESET client_encoding", "RESET ALL", "DISCARD ALL",
  };
  struct Case {
    const char* reset;
    bool script;  // sent by ExecScript, else by Exec
  };
  std::vector<Case> cases;
  for (const char* reset : kResets) {
    for (bool script : {false, true}) cases.push_back({reset, script});
  }
  dbxtest::DbxItemSlice list = MezList();
  for (const auto& [reset, script] : cases) {
    SCOPED_TRACE(std::string(reset) + (script ? " by ExecScript" : " by Exec"));
    ASSERT_FALSE(admin_->ExecScript(Context(), "DELETE FROM dbx_items"));
    for (const auto& r : list) ASSERT_FALSE(r->Insert(Context(), *admin_, Columns::Infer())) << r->ID;
    DbxItem misread;
    misread.ID = kMisread;
    misread.Name = "n";
    ASSERT_FALSE(misread.Insert(Context(), *admin_, Columns::Infer()));
    // The Conn's statements run on the pool's one other server session.
    std::vector<std::unique_ptr<PlainClient>> held;
    ASSERT_NO_FATAL_FAILURE(HoldTwoSessions(&held));
    auto c = Conn::Open(Context(), PrivateServer::Get().pooler());
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    // The server session has SJIS at hand for a reload.
    EXPECT_TRUE(errors::Is(ErrOf((*c)->Exec(Context(), "SET client_encoding TO SJIS", {})), ErrOutcomeUnknown()));
    Error e = script ? (*c)->ExecScript(Context(), reset) : ErrOf((*c)->Exec(Context(), reset, {}));
    ASSERT_FALSE(e) << e.Message();
    // The server has told its sessions; the Conn's server session reads the
    // reload with the next message it is sent, and shows it by the mark.
    ASSERT_NO_FATAL_FAILURE(ReloadSjis());
    ASSERT_NO_FATAL_FAILURE(ReadBy(**c, "101"));

    auto updated = list.UpdateAll(Context(), **c, {{"name", "u"}});
    ASSERT_TRUE(updated.has_value()) << updated.error().Message();
    EXPECT_EQ(*updated, 17);
    EXPECT_EQ(Names(), kOnlyTheListUpdated);
    EXPECT_STREQ(pg_encoding_to_char(PQclientEncoding((*c)->raw())), "UTF8");
    EXPECT_FALSE((*c)->broken()) << (*c)->broken().Message();
    held.clear();
    ASSERT_NO_FATAL_FAILURE(ReloadDefault());
  }
}

}  // namespace
}  // namespace corvane::lib::dbx
