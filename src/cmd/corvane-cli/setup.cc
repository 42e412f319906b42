#include "cmd/corvane-cli/setup.h"

#include <grpc/support/log.h>

#include "client/admin/node/server_metrics.h"
#include "cmd/corvane-cli/cli/commands/commands.h"
#include "cmd/corvane-cli/cli/version.h"
#include "client/fabric/dataset/line_formats.h"
#include "client/fabric/dataset/validation_templates.h"
#include "client/fabric/expr.h"
#include "client/fabric/lang/lang.h"
#include "client/fabric/metrics/metrics.h"
#include "client/fabric/profile/validation.h"
#include "dataplatform/client/label_validation.h"
#include "lib/arrow/extension.h"
#include "lib/idtype/idtype.h"
#include "lib/idtype/sql_library.h"
#include "lib/metrics/metrics.h"
#include "lib/serversetup/serversetup.h"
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
  // The identifier-kind registry, then the expression types that use it.
  lib::idtype::Setup();
  client::fabric::lang::Setup();
  client::fabric::Setup();
  // The server-side libraries read the registry's labels.
  std::vector<std::string> labels;
  for (const auto& kind : lib::idtype::DefaultRegistry().All()) labels.push_back(kind.Label());
  lib::serversetup::SetupServerLibraries(*lib::metrics::Registry(), labels, kClientVersion);
  // Profile ingestion: the columnar types, validation tables, decoders (after
  // the registry) and metrics (after the server libraries' environment).
  lib::arrow::Setup();
  client::fabric::profile::Setup();
  client::fabric::dataset::SetUpProfileDecoders();
  client::fabric::metrics::Setup();
  // Templates built into the program must parse; one that does not ends the process here.
  lib::idtype::SetUpSqlTemplates();
  client::fabric::dataset::SetUpValidationTemplates();
  // Message types register themselves as the program loads (their libraries
  // are linked whole); what follows builds the tables that depend on them.
  service::admin::v0::protox::Setup();
  dataplatform::client::SetUpLabelValidation();
  // Fixed tables of the command sets.
  commands::SetUpNameTemplates();
  // Column mappings and statement caches of the data-access layers.
  service::admin::models::Setup();
  service::admin::unsafemodels::Setup();
  service::fabric::models::Setup();
  service::cleanroom::models::Setup();
}

}  // namespace corvane::cli
