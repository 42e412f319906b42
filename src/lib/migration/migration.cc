#include "lib/migration/migration.h"

#include "lib/resource/resource.h"
#include "lib/setup/slot.h"

namespace corvane::lib::migration {
namespace {

struct Values {
  errors::Error empty_id, id_in_use, nil_migration, heartbeat_period, journal_before_baseline;
  std::shared_ptr<const RE2> timestamp;
  errors::Error timestamp_not_14_digits, activity_already_ran;
};

std::unique_ptr<const Values> Build();

constinit setup::Slot<Values> values("migration", Build);

}  // namespace

CallContext CallContext::WithTx(std::shared_ptr<Tx> tx) const {
  CallContext out = *this;
  out.tx_ = std::move(tx);
  return out;
}

std::shared_ptr<Tx> TxFromContext(const CallContext& ctx) { return ctx.tx_; }

std::shared_ptr<const Migration> TxMigration(TxFunc fn) {
  return std::make_shared<MigrationFn>([fn = std::move(fn)](const CallContext& ctx) -> errors::Error {
    std::shared_ptr<Tx> tx = TxFromContext(ctx);
    if (!tx) return errors::New("migration: sql: tx not found in context");
    return errors::Wrap(fn(ctx, *tx), "migration: tx");
  });
}

TxFunc SQLMigration(std::string statement, std::vector<std::string> args) {
  return [statement = std::move(statement), args = std::move(args)](const CallContext&, Tx& tx) {
    return errors::Wrap(tx.Exec(statement, args), "migration: sql: exec");
  };
}

const errors::Error& ErrEmptyMigrationID() { return values.Get().empty_id; }
const errors::Error& ErrMigrationIDInUse() { return values.Get().id_in_use; }
const errors::Error& ErrNilMigration() { return values.Get().nil_migration; }
const errors::Error& ErrHeartbeatPeriod() { return values.Get().heartbeat_period; }
const errors::Error& ErrJournalBeforeBaseline() { return values.Get().journal_before_baseline; }
const errors::Error& ErrTimestampNot14Digits() { return values.Get().timestamp_not_14_digits; }
const errors::Error& ErrActivityAlreadyRan() { return values.Get().activity_already_ran; }
const RE2& TimestampPattern() { return *values.Get().timestamp; }
bool ValidTimestamp(std::string_view text) { return RE2::PartialMatch(text, TimestampPattern()); }

namespace {

std::unique_ptr<const Values> Build() {
  auto v = std::make_unique<Values>();
  v->empty_id = errors::New("migration id is empty");
  v->id_in_use = errors::New("migration id already in use");
  v->nil_migration = errors::New("nil migration");
  v->heartbeat_period = errors::New("activity heartbeat period must be set and below the heartbeat timeout");
  v->journal_before_baseline = errors::New("journal predates the schema baseline");
  v->timestamp = resource::MustCompile(R"(^\d{14}$)");
  v->timestamp_not_14_digits = errors::New("migration timestamp is not 14 digits");
  v->activity_already_ran = errors::New(
      "the activity id has already run; terminate that run or ship the work under a new migration id");
  return v;
}

}  // namespace

}  // namespace corvane::lib::migration
