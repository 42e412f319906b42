// The source group's calls of the version-1 API, kept apart so that only
// this file compiles the (large) version-1 service header.
#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/source/source.h"

namespace corvane::cli::commands::source {

namespace rpc = client::admin::rpc;

errors::Result<std::string> GetConnectorName(CliContext& ctx, const std::string& name) {
  corvane::admin::v1alpha::GetConnectorRequest req;
  req.set_name(name);
  auto connector = ctx.Call(rpc::v1::GetConnector, req);
  if (!connector) return errors::Fail(connector.error());
  return connector->name();
}

errors::Error PrintSourceInsights(CliContext& ctx, const std::string& parent) {
  corvane::admin::v1alpha::ListSourceInsightsRequest req;
  req.set_parent(parent);
  req.set_view(corvane::admin::v1alpha::ListSourceInsightsRequest::LATEST);
  return CallAndPrint(ctx, rpc::v1::ListSourceInsights, req);
}

}  // namespace corvane::cli::commands::source
