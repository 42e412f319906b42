// Schema migrations: the contract a migration fulfils, the functions that run
// a statement inside the runner's transaction, and the runner's errors.
#ifndef CORVANE_LIB_MIGRATION_MIGRATION_H_
#define CORVANE_LIB_MIGRATION_MIGRATION_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "lib/errors/errors.h"

namespace corvane::lib::migration {

// An open database transaction. The runner owns it: migrations neither begin,
// commit nor roll it back.
class Tx {
 public:
  virtual ~Tx() = default;
  // Executes the statement text (with text arguments, if any) and discards
  // its result.
  virtual errors::Error Exec(std::string_view statement, const std::vector<std::string>& args) = 0;
};

// The call context of one migration run; the runner stores its transaction
// in it.
class CallContext {
 public:
  CallContext() = default;
  CallContext WithTx(std::shared_ptr<Tx> tx) const;

 private:
  friend std::shared_ptr<Tx> TxFromContext(const CallContext& ctx);
  std::shared_ptr<Tx> tx_;
};

// The transaction stored in the context, or nullptr.
std::shared_ptr<Tx> TxFromContext(const CallContext& ctx);

class Migration {
 public:
  virtual ~Migration() = default;
  virtual errors::Error Run(const CallContext& ctx) const = 0;
};

// A migration that is a function of the call context.
class MigrationFn : public Migration {
 public:
  explicit MigrationFn(std::function<errors::Error(const CallContext&)> fn) : fn_(std::move(fn)) {}
  errors::Error Run(const CallContext& ctx) const override { return fn_(ctx); }

 private:
  std::function<errors::Error(const CallContext&)> fn_;
};

using TxFunc = std::function<errors::Error(const CallContext&, Tx&)>;

// A migration that runs `fn` in the context's transaction; without one it
// fails with "migration: sql: tx not found in context". Its failure reads
// "migration: tx: <cause>".
std::shared_ptr<const Migration> TxMigration(TxFunc fn);

// Executes the statement text once with its arguments in the transaction; a
// failure reads "migration: sql: exec: <database error>".
TxFunc SQLMigration(std::string statement, std::vector<std::string> args = {});

// A migration with the id it is recorded under.
struct IdentifiedMigration {
  std::string id;
  std::shared_ptr<const Migration> migration;
};

const errors::Error& ErrEmptyMigrationID();       // "migration id is empty"
const errors::Error& ErrMigrationIDInUse();       // "migration id already in use"
const errors::Error& ErrNilMigration();           // "nil migration"
const errors::Error& ErrHeartbeatPeriod();        // "activity heartbeat period must be set and below ..."
const errors::Error& ErrJournalBeforeBaseline();  // "journal predates the schema baseline"
const errors::Error& ErrTimestampNot14Digits();   // "migration timestamp is not 14 digits"
const errors::Error& ErrActivityAlreadyRan();     // "the activity id has already run; ..."

// "^\d{14}$": a migration timestamp is exactly 14 decimal digits.
const RE2& TimestampPattern();
bool ValidTimestamp(std::string_view text);

}  // namespace corvane::lib::migration

#endif  // CORVANE_LIB_MIGRATION_MIGRATION_H_
