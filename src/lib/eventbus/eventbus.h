// The event bus's storage: the migration that creates the outbox and inbox
// tables.
#ifndef CORVANE_LIB_EVENTBUS_EVENTBUS_H_
#define CORVANE_LIB_EVENTBUS_EVENTBUS_H_

#include <string_view>

#include "lib/migration/migration.h"

namespace corvane::lib::eventbus {

// The five statements, without IF NOT EXISTS: running them on a database
// that has the tables fails.
inline constexpr std::string_view kCreateEventBusTablesSQL =
    "CREATE TABLE event_bus_outbox (id UUID PRIMARY KEY, publisher_id VARCHAR NOT NULL, "
    "attributes JSONB NOT NULL, payload BYTEA NOT NULL, create_time TIMESTAMP NOT NULL);"
    "CREATE INDEX event_bus_outbox_publisher_id ON event_bus_outbox (publisher_id);"
    "CREATE TABLE event_bus_inbox (id UUID NOT NULL, consumer_name VARCHAR NOT NULL, "
    "hook_id VARCHAR NOT NULL, publisher_id VARCHAR NOT NULL, attributes JSONB NOT NULL, "
    "payload BYTEA NOT NULL, create_time TIMESTAMP NOT NULL);"
    "ALTER TABLE event_bus_inbox ADD CONSTRAINT event_bus_inbox_id_consumer_name_hook_id_pk "
    "PRIMARY KEY (id, consumer_name, hook_id);"
    "CREATE INDEX event_bus_inbox_consumer_name_hook_id ON event_bus_inbox (consumer_name, hook_id)";

// Id "create-event-bus-tables": the statements in the runner's transaction.
const migration::IdentifiedMigration& CreateEventBusTables();

}  // namespace corvane::lib::eventbus

#endif  // CORVANE_LIB_EVENTBUS_EVENTBUS_H_
