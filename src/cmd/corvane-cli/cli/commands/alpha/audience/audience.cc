// `alpha audience`: the node's audiences (version-1 API), with the
// per-audience sales-agent integrations below it.
#include <optional>
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/audience/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/sales_agent_integrations/sales_agent_integrations.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

struct AudienceGetCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    v1::GetAudienceRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetAudience, req);
  }
};

struct AudienceListCmd {
  int32_t page_size = 0;
  std::string page_token;
  int32_t skip = 0;
  std::string order_by, filter;
  bool show_deleted = false;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Order audiences by a field according to AIP-132/ordering. Supported fields: name, display_name, "
              "create_time, update_time. ex: display_name, update_time desc");
    c.Flag("filter", &filter);
    c.Flag("show-deleted", &show_deleted);
  }
  Error Run(CliContext& ctx) {
    v1::ListAudiencesRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_filter(filter);
    req.set_order_by(order_by);
    req.set_show_deleted(show_deleted);
    return CallAndPrint(ctx, rpc::v1::ListAudiences, req);
  }
};

// Read, change what was given, write the whole audience back (no mask).
struct AudienceUpdateCmd {
  std::string name;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::string> display_name;
  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Flag("labels", &labels).Help("Comma separated list of labels for the audience.");
    c.Flag("display-name", &display_name).Placeholder("<display-name>");
  }
  Error Run(CliContext& ctx) {
    v1::GetAudienceRequest get;
    get.set_name(name);
    auto audience = ctx.Call(rpc::v1::GetAudience, get);
    if (!audience) return audience.error();
    if (display_name) audience->set_display_name(*display_name);
    if (labels) {
      audience->clear_labels();
      for (const std::string& label : *labels) audience->add_labels(label);
    }
    v1::UpdateAudienceRequest req;
    *req.mutable_audience() = std::move(*audience);
    return CallAndPrint(ctx, rpc::v1::UpdateAudience, req);
  }
};

}  // namespace

void DeclareAlphaAudience(Command& alpha) {
  Command& group = alpha.Group("audience", "Audience commands.");
  group.Leaf<AudienceGetCmd, CliContext>("get", "Get a specified audience.");
  group.Leaf<AudienceListCmd, CliContext>("list", "List all audiences.");
  group.Leaf<AudienceUpdateCmd, CliContext>("update", "Update an existing audience.");
  DeclareAudienceSalesAgentIntegrations(group);
}

}  // namespace corvane::cli::commands
