#include "lib/dbx/testing/pgtest.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace corvane::lib::dbx::testing {

namespace {

// The value of the environment's `var`; without it the test is skipped, or
// fails under CI=true, where `tests` cannot run, and the caller returns.
void Required(const char* var, const char* tests, std::string* value) {
  const char* v = std::getenv(var);
  if (v == nullptr || *v == '\0') {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true") {
      FAIL() << var << " is not set: " << tests << " cannot run under CI";
    }
    GTEST_SKIP() << var << " is not set";
  }
  *value = v;
}

}  // namespace

void PgTest::SetUp() {
  ArmTheBound();
  Required("CORVANE_TEST_PG", "database tests", &conninfo_);
  if (HasFatalFailure() || IsSkipped()) return;
  auto admin = Conn::Open(Context(), conninfo_);
  ASSERT_TRUE(admin.has_value()) << "CORVANE_TEST_PG=" << conninfo_ << ": "
                                 << admin.error().Message();
  admin_ = std::move(*admin);

  static std::atomic<int> counter{0};
  std::random_device rd;
  schema_ = "t_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
            std::to_string(rd() % 1000000);
  Error err = admin_->ExecScript(Context(), "CREATE SCHEMA \"" + schema_ + "\"");
  ASSERT_FALSE(err) << err.Message();
  options_ = "-c search_path=" + schema_ + " -c corvane.node_id=test-node";
  auto c = Connect();
  ASSERT_TRUE(c != nullptr);
  conn_ = std::move(c);
  err = conn_->ExecScript(Context(), std::string(Ddl()));
  ASSERT_FALSE(err) << "applying the DDL: " << err.Message();
}

void PgTest::TearDown() {
  conn_.reset();
  if (admin_ && !schema_.empty()) {
    Error err = admin_->ExecScript(Context(), "DROP SCHEMA \"" + schema_ + "\" CASCADE");
    EXPECT_FALSE(err) << err.Message();
  }
  DisarmTheBound();
}

std::vector<PgTest::Sent> PgTest::TracedStatements() const {
  const std::string t = trace();
  std::vector<Sent> out;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const std::size_t nl = t.find('\n', pos);
    const std::size_t nl2 = t.find('\n', nl + 1);
    out.push_back({t.substr(pos, nl - pos), t.substr(nl + 1, nl2 - nl - 1)});
    pos = nl2 + 1;
  }
  return out;
}

std::vector<std::string> PgTest::TracedSqls() const {
  std::vector<std::string> out;
  for (Sent& s : TracedStatements()) out.push_back(std::move(s.sql));
  return out;
}

Error PgTest::DropForeignKeys() {
  return conn_->ExecScript(Context(), R"(
    DO $$
    DECLARE r record;
    BEGIN
      FOR r IN SELECT conrelid::regclass AS tbl, conname FROM pg_constraint
               WHERE contype = 'f' AND connamespace = current_schema()::regnamespace LOOP
        EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I', r.tbl, r.conname);
      END LOOP;
    END $$;)");
}

void RequireServer(std::string* conninfo) { Required("CORVANE_TEST_PG", "database tests", conninfo); }

[[noreturn]] void ExitWithFailures() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    if (part.failed()) {
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(), part.message());
    }
  }
  std::_Exit(result->Failed() ? 1 : 0);
}

void PgTest::RequirePooler() {
  Required("CORVANE_TEST_PGBOUNCER", "the pooler tests", &pooler_);
  if (pooler_.empty()) return;
  // Set by ctest alone: the test's resource locks, joined by commas.
  const char* locks = std::getenv("CORVANE_TEST_LOCKS");
  if (locks == nullptr) return;
  const std::string held = "," + std::string(locks) + ",";
  if (held.find(",shared_pooler,") == std::string::npos) {
    pooler_.clear();
    FAIL() << "this test reaches the shared pooler, and ctest runs it without the resource lock shared_pooler "
              "(CORVANE_TEST_LOCKS=" << locks << "): run it in one of the parts that corvane_test_lock puts "
              "under that lock (src/lib/dbx/CMakeLists.txt)";
  }
}

std::unique_ptr<Conn> PgTest::Pooled() {
  auto c = Conn::Open(Context(), pooler_);
  EXPECT_TRUE(c.has_value()) << c.error().Message();
  return c ? std::move(*c) : nullptr;
}

void PgTest::SetPoolSearchPaths(const std::vector<std::string>& paths) {
  std::vector<std::unique_ptr<Conn>> conns;
  std::vector<std::unique_ptr<Tx>> txs;
  for (const std::string& path : paths) {
    conns.push_back(Pooled());
    ASSERT_TRUE(conns.back());
    auto tx = conns.back()->Begin(Context());
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    auto set = (*tx)->Exec(Context(), path.empty() ? "RESET search_path" : "SET search_path TO " + path, {});
    ASSERT_TRUE(set.has_value()) << set.error().Message();
    txs.push_back(std::move(*tx));
  }
  for (auto& tx : txs) EXPECT_FALSE(tx->Commit(Context()));
}

PoolChurn::PoolChurn(std::vector<std::unique_ptr<Conn>> clients, std::string statement)
    : clients_(std::move(clients)) {
  for (auto& c : clients_) {
    threads_.emplace_back([this, c = c.get(), statement] {
      while (c != nullptr && !done_.load() && c->Exec(Context(), statement, {})) {
      }
    });
  }
}

void PoolChurn::Stop() {
  done_ = true;
  threads_.clear();
}

std::unique_ptr<Conn> PgTest::Connect() {
  auto c = Conn::Open(Context(), conninfo_, options_);
  EXPECT_TRUE(c.has_value()) << c.error().Message();
  return c ? std::move(*c) : nullptr;
}

}  // namespace corvane::lib::dbx::testing
