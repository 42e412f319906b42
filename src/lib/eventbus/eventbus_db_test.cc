// The event-bus migration on a real PostgreSQL server, in a transaction the
// test owns, as a migration runner would run it.
#include "lib/eventbus/eventbus.h"

#include <gtest/gtest.h>

#include "lib/pgtest/pgtest.h"

namespace corvane::lib::eventbus {
namespace {

// A transaction on the test's connection.
class PgTx : public migration::Tx {
 public:
  explicit PgTx(pgtest::Conn& conn) : conn_(conn) {}
  errors::Error Exec(std::string_view statement, const std::vector<std::string>& args) override {
    if (args.empty()) return conn_.Exec(statement);  // may hold several statements
    std::vector<pgtest::Value> params(args.begin(), args.end());
    auto rows = conn_.Query(statement, params);
    return rows ? errors::Error() : rows.error();
  }

 private:
  pgtest::Conn& conn_;
};

class EventBusDBTest : public pgtest::SchemaTest {
 protected:
  // Runs the migration in a transaction of its own: committed on success,
  // rolled back on failure.
  errors::Error RunInTx(const migration::Migration& m) {
    if (errors::Error err = db().Exec("BEGIN")) return err;
    auto ctx = migration::CallContext().WithTx(std::make_shared<PgTx>(db()));
    errors::Error err = m.Run(ctx);
    EXPECT_FALSE(db().Exec(err ? "ROLLBACK" : "COMMIT"));
    return err;
  }
};

TEST_F(EventBusDBTest, CreatesTheTablesOnceAndFailsTheSecondTime) {
  const auto& m = CreateEventBusTables();
  EXPECT_EQ(m.id, "create-event-bus-tables");
  ASSERT_FALSE(RunInTx(*m.migration));

  auto cols = db().Query(
      "SELECT table_name, column_name, data_type, is_nullable FROM information_schema.columns "
      "WHERE table_schema = $1 ORDER BY table_name, ordinal_position",
      {schema()});
  ASSERT_TRUE(cols) << cols.error().Message();
  std::vector<std::string> got;
  for (const auto& r : *cols) got.push_back(*r[0] + "." + *r[1] + " " + *r[2] + " " + *r[3]);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "event_bus_inbox.id uuid NO",
                     "event_bus_inbox.consumer_name character varying NO",
                     "event_bus_inbox.hook_id character varying NO",
                     "event_bus_inbox.publisher_id character varying NO",
                     "event_bus_inbox.attributes jsonb NO",
                     "event_bus_inbox.payload bytea NO",
                     "event_bus_inbox.create_time timestamp without time zone NO",
                     "event_bus_outbox.id uuid NO",
                     "event_bus_outbox.publisher_id character varying NO",
                     "event_bus_outbox.attributes jsonb NO",
                     "event_bus_outbox.payload bytea NO",
                     "event_bus_outbox.create_time timestamp without time zone NO",
                 }));
  auto idx = db().Query("SELECT indexname FROM pg_indexes WHERE schemaname = $1 ORDER BY 1", {schema()});
  ASSERT_TRUE(idx);
  std::vector<std::string> names;
  for (const auto& r : *idx) names.push_back(*r[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"event_bus_inbox_consumer_name_hook_id",
                                             "event_bus_inbox_id_consumer_name_hook_id_pk",
                                             "event_bus_outbox_pkey", "event_bus_outbox_publisher_id"}));

  // The inbox key is (id, consumer_name, hook_id).
  const char* insert =
      "INSERT INTO event_bus_inbox VALUES ('8f14e45f-ceea-467f-a0e6-1b2c3d4e5f60', $1, 'h', 'p', '{}', "
      "'\\x00', now())";
  ASSERT_TRUE(db().Query(insert, {std::string("c1")}));
  ASSERT_TRUE(db().Query(insert, {std::string("c2")}));
  EXPECT_FALSE(db().Query(insert, {std::string("c1")}));

  auto again = RunInTx(*m.migration);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again.Message().starts_with("migration: tx: migration: sql: exec: ")) << again.Message();
  EXPECT_NE(again.Message().find("\"event_bus_outbox\" already exists"), std::string::npos) << again.Message();
}

TEST_F(EventBusDBTest, RunsNothingWithoutATransaction) {
  errors::Error err = CreateEventBusTables().migration->Run(migration::CallContext());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "migration: sql: tx not found in context");
  auto n = db().Query("SELECT count(*) FROM pg_tables WHERE schemaname = $1", {schema()});
  ASSERT_TRUE(n);
  EXPECT_EQ(*(*n)[0][0], "0");
}

}  // namespace
}  // namespace corvane::lib::eventbus
