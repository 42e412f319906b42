#include "lib/migration/migration.h"

#include <gtest/gtest.h>

namespace corvane::lib::migration {
namespace {

// Records the statements it is given; fails when told to.
class FakeTx : public Tx {
 public:
  errors::Error Exec(std::string_view statement, const std::vector<std::string>& args) override {
    calls.push_back(std::string(statement) + " " + std::to_string(args.size()));
    return fail ? errors::New("ERROR: boom") : errors::Error();
  }
  std::vector<std::string> calls;
  bool fail = false;
};

TEST(MigrationTest, TransactionTravelsInTheContext) {
  EXPECT_EQ(TxFromContext(CallContext()), nullptr);
  auto tx = std::make_shared<FakeTx>();
  CallContext ctx = CallContext().WithTx(tx);
  EXPECT_EQ(TxFromContext(ctx), tx);
}

TEST(MigrationTest, SQLMigrationRunsOnceInTheContextTransaction) {
  auto tx = std::make_shared<FakeTx>();
  auto m = TxMigration(SQLMigration("CREATE TABLE a (x int); CREATE TABLE b (y int)", {"1", "2"}));
  EXPECT_FALSE(m->Run(CallContext().WithTx(tx)));
  EXPECT_EQ(tx->calls, (std::vector<std::string>{"CREATE TABLE a (x int); CREATE TABLE b (y int) 2"}));

  tx->fail = true;
  errors::Error err = m->Run(CallContext().WithTx(tx));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "migration: tx: migration: sql: exec: ERROR: boom");

  err = m->Run(CallContext());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "migration: sql: tx not found in context");
  EXPECT_EQ(tx->calls.size(), 2u);
}

TEST(MigrationTest, TimestampRuleAndErrors) {
  EXPECT_TRUE(ValidTimestamp("20240101000000"));
  for (const char* bad : {"2024010100000", "202401010000000", "2024010100000a", " 20240101000000",
                          "20240101000000 ", "20240101000000\n", "", "２０２４０１０１０００００"}) {
    EXPECT_FALSE(ValidTimestamp(bad)) << bad;
  }
  EXPECT_EQ(ErrTimestampNot14Digits().Message(), "migration timestamp is not 14 digits");
  EXPECT_EQ(ErrEmptyMigrationID().Message(), "migration id is empty");
  EXPECT_EQ(ErrMigrationIDInUse().Message(), "migration id already in use");
  EXPECT_EQ(ErrNilMigration().Message(), "nil migration");
  EXPECT_EQ(ErrHeartbeatPeriod().Message(),
            "activity heartbeat period must be set and below the heartbeat timeout");
  EXPECT_EQ(ErrJournalBeforeBaseline().Message(), "journal predates the schema baseline");
  EXPECT_EQ(ErrActivityAlreadyRan().Message(),
            "the activity id has already run; terminate that run or ship the work under a new migration id");
}

}  // namespace
}  // namespace corvane::lib::migration
