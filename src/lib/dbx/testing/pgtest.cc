#include "lib/dbx/testing/pgtest.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>

namespace corvane::lib::dbx::testing {

void PgTest::SetUp() {
  const char* pg = std::getenv("CORVANE_TEST_PG");
  const char* ci = std::getenv("CI");
  if (pg == nullptr || *pg == '\0') {
    if (ci != nullptr && std::string_view(ci) == "true") {
      FAIL() << "CORVANE_TEST_PG is not set: database tests cannot run under CI";
    }
    GTEST_SKIP() << "CORVANE_TEST_PG is not set";
  }
  conninfo_ = pg;
  auto admin = Conn::Open(conninfo_);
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
}

std::unique_ptr<Conn> PgTest::Connect() {
  auto c = Conn::Open(conninfo_, options_);
  EXPECT_TRUE(c.has_value()) << c.error().Message();
  return c ? std::move(*c) : nullptr;
}

}  // namespace corvane::lib::dbx::testing
