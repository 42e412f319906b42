#include "cmd/corvane-cli/setup.h"

#include <grpc/support/log.h>

#include "client/fabric/dataset/validation_templates.h"
#include "cmd/corvane-cli/cli/version.h"
#include "lib/bqx/bqx.h"
#include "lib/idtype/sql_library.h"

namespace corvane::cli {

namespace {
// gRPC's own diagnostics (such as the note that the retry policy's attempts
// were capped) are not for the user's terminal.
void DropGrpcLog(gpr_log_func_args*) {}
}  // namespace

// Every other fixed table (patterns, name templates, error values, registries,
// metrics, column mappings) is made by its package on first use, so a run pays
// only for what it touches. Message types register themselves as the program
// loads (their libraries are linked whole).
void SetUpPackages() {
  gpr_set_log_function(DropGrpcLog);
  // The warehouse client's user agent carries the program's version.
  lib::bqx::Setup(kClientVersion);
  // Templates built into the program must parse; one that does not ends the
  // process here, before any command runs.
  lib::idtype::SetUpSqlTemplates();
  client::fabric::dataset::SetUpValidationTemplates();
}

}  // namespace corvane::cli
