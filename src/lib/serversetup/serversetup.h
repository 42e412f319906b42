// The start-up of the server-side libraries, as one ordered step of the
// program's start-up list.
#ifndef CORVANE_LIB_SERVERSETUP_SERVERSETUP_H_
#define CORVANE_LIB_SERVERSETUP_SERVERSETUP_H_

#include <span>
#include <string>
#include <string_view>

#include <prometheus/registry.h>

namespace corvane::lib::serversetup {

// Sets up, in order: backoff; labels, util, table, bucketx, pubsub; sqlx,
// bqx, snowflake, dataplatform; filtering; the clean-room resource, v0 and
// internal packages; the admin resource names; codec, jobs, lro,
// temporalspecs, temporalx, migration, eventbus; magnite.
//
// Runs after the error package and the identifier-kind registry (whose
// labels, in registry order, are `identifier_type_labels`) and before the
// version-0 trait-schema conversion and the client metrics, which read the
// admin resource names and util::Environment(). Counters go into `registry`,
// the process-wide one; `version` is the program's build version.
void SetupServerLibraries(prometheus::Registry& registry, std::span<const std::string> identifier_type_labels,
                          std::string_view version);

}  // namespace corvane::lib::serversetup

#endif  // CORVANE_LIB_SERVERSETUP_SERVERSETUP_H_
