#include "lib/serversetup/serversetup.h"

#include "lib/backoff/backoff.h"
#include "lib/bqx/bqx.h"
#include "lib/bucketx/bucketx.h"
#include "lib/dataplatform/dataplatform.h"
#include "lib/eventbus/eventbus.h"
#include "lib/filtering/sql.h"
#include "lib/jobs/jobs.h"
#include "lib/labels/labels.h"
#include "lib/lro/lro.h"
#include "lib/migration/migration.h"
#include "lib/pubsub/pubsub.h"
#include "lib/snowflake/snowflake.h"
#include "lib/sqlx/sqlx.h"
#include "lib/table/table.h"
#include "lib/temporalx/codec/codec.h"
#include "lib/temporalx/temporalx.h"
#include "lib/util/util.h"
#include "service/admin/internal/connectors/magnite/magnite.h"
#include "service/admin/resource/resource.h"
#include "service/cleanroom/internal/internal.h"
#include "service/cleanroom/resource/resource.h"
#include "service/cleanroom/v0/v0.h"
#include "temporalspecs/temporalspecs.h"

namespace corvane::lib::serversetup {

void SetupServerLibraries(prometheus::Registry& registry, std::span<const std::string> identifier_type_labels,
                          std::string_view version) {
  backoff::Setup();
  labels::Setup();
  util::Setup();
  table::Setup(registry);
  bucketx::Setup();
  pubsub::Setup(registry);
  sqlx::Setup();
  bqx::Setup(version);
  snowflake::Setup();
  dataplatform::Setup();
  filtering::Setup();
  service::cleanroom::resource::Setup();
  service::cleanroom::v0::Setup();
  service::cleanroom::internal::Setup();
  service::admin::resource::Setup(identifier_type_labels);
  temporalx::codec::Setup();
  jobs::Setup();
  lro::Setup();
  temporalspecs::Setup();
  temporalx::Setup();
  migration::Setup();
  eventbus::Setup();
  service::admin::internal::connectors::magnite::Setup();
}

}  // namespace corvane::lib::serversetup
