#include "cmd/corvane-cli/setup.h"

#include "dataplatform/client/label_validation.h"
#include "service/admin/v0/protox/trait_schema.h"

namespace corvane::cli {

void SetUpPackages() {
  // Message types register themselves as the program loads (their libraries
  // are linked whole); what follows builds the tables that depend on them.
  service::admin::v0::protox::Setup();
  dataplatform::client::SetUpLabelValidation();
}

}  // namespace corvane::cli
