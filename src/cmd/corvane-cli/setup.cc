#include "cmd/corvane-cli/setup.h"

#include <grpc/support/log.h>

#include "client/admin/node/server_metrics.h"
#include "dataplatform/client/label_validation.h"
#include "service/admin/models/package.h"
#include "service/admin/unsafemodels/package.h"
#include "service/admin/v0/protox/trait_schema.h"
#include "service/cleanroom/models/package.h"
#include "service/fabric/models/package.h"

namespace corvane::cli {

namespace {
// gRPC's own diagnostics (such as the note that the retry policy's attempts
// were capped) are not for the user's terminal.
void DropGrpcLog(gpr_log_func_args*) {}
}  // namespace

void SetUpPackages() {
  gpr_set_log_function(DropGrpcLog);
  client::admin::RegisterServerMetrics();
  // Message types register themselves as the program loads (their libraries
  // are linked whole); what follows builds the tables that depend on them.
  service::admin::v0::protox::Setup();
  dataplatform::client::SetUpLabelValidation();
  // Column mappings and statement caches of the data-access layers.
  service::admin::models::Setup();
  service::admin::unsafemodels::Setup();
  service::fabric::models::Setup();
  service::cleanroom::models::Setup();
}

}  // namespace corvane::cli
