#include "lib/eventbus/eventbus.h"

#include "lib/setup/slot.h"

namespace corvane::lib::eventbus {
namespace {

std::unique_ptr<const migration::IdentifiedMigration> Build();

constinit setup::Slot<migration::IdentifiedMigration> values("eventbus", Build);

}  // namespace

const migration::IdentifiedMigration& CreateEventBusTables() { return values.Get(); }

namespace {

std::unique_ptr<const migration::IdentifiedMigration> Build() {
  return std::make_unique<migration::IdentifiedMigration>(migration::IdentifiedMigration{
      "create-event-bus-tables",
      migration::TxMigration(migration::SQLMigration(std::string(kCreateEventBusTablesSQL)))});
}

}  // namespace

}  // namespace corvane::lib::eventbus
