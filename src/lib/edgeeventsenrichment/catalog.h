// The catalog of page events that the edge can record as events of the node,
// with the properties that each may keep: the choices of an edge-events
// enrichment selection. Fixed; built on first use and read-only afterwards.
#ifndef CORVANE_LIB_EDGEEVENTSENRICHMENT_CATALOG_H_
#define CORVANE_LIB_EDGEEVENTSENRICHMENT_CATALOG_H_

#include <span>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::edgeeventsenrichment {

struct Property {
  std::string_view source_key;    // the key in the browser SDK's event
  std::string_view name;          // the property name in the node's event schema
  std::string_view kind;          // an event-schema column kind ("KIND_STRING")
  std::string_view element_kind;  // for a "KIND_LIST": the kind of its elements
  std::string_view separator;     // for a "KIND_LIST": what joins the elements in text
};

struct Event {
  std::string_view source_name;  // the event's name as the browser SDK reports it
  std::string_view event_type;   // the node's event type
  std::span<const Property> properties;
};

// The events in catalog order.
std::span<const Event> Catalog();

// The errors of checking a selection against the catalog, made once.
const errors::Error& ErrDuplicateEventType();  // "duplicate event_type in selection"
const errors::Error& ErrUnknownEventType();    // "unknown event_type in selection"
const errors::Error& ErrUnknownProperty();     // "unknown property in selection"

}  // namespace corvane::lib::edgeeventsenrichment

#endif  // CORVANE_LIB_EDGEEVENTSENRICHMENT_CATALOG_H_
