#include "lib/eventbus/eventbus.h"

#include "lib/setup/slot.h"

namespace corvane::lib::eventbus {
namespace {

constinit setup::Slot<migration::IdentifiedMigration> values("eventbus");

}  // namespace

const migration::IdentifiedMigration& CreateEventBusTables() { return values.Get(); }

void Setup() {
  values.Set(std::make_unique<migration::IdentifiedMigration>(migration::IdentifiedMigration{
      "create-event-bus-tables",
      migration::TxMigration(migration::SQLMigration(std::string(kCreateEventBusTablesSQL)))}));
}

}  // namespace corvane::lib::eventbus
