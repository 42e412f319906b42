// The Magnite connector's device-identifier types.
#ifndef CORVANE_SERVICE_ADMIN_INTERNAL_CONNECTORS_MAGNITE_MAGNITE_H_
#define CORVANE_SERVICE_ADMIN_INTERNAL_CONNECTORS_MAGNITE_MAGNITE_H_

#include <map>
#include <string>

namespace corvane::service::admin::internal::connectors::magnite {

// Identifier-kind prefix to the device-identifier type Magnite expects.
const std::map<std::string, std::string>& DeviceIDTypes();

}  // namespace corvane::service::admin::internal::connectors::magnite

#endif  // CORVANE_SERVICE_ADMIN_INTERNAL_CONNECTORS_MAGNITE_MAGNITE_H_
