// Sales-agent integrations (version-1 API). Every command prints the node's
// answer with unpopulated fields, so that a false switch and an empty price
// show.
#include "cmd/corvane-cli/cli/commands/alpha/sales_agent_integrations/sales_agent_integrations.h"

#include <optional>
#include <string>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/sales_agent_integrations/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

struct SalesAgentGetCmd {
  std::string name;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("The resource name. e.g. nodes/{node}/salesAgentIntegrations/{platform}");
  }
  Error Run(CliContext& ctx) {
    v1::GetSalesAgentIntegrationRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetSalesAgentIntegration, req, Output::kEveryField);
  }
};

struct SalesAgentListCmd {
  std::string parent;
  void Declare(Command& c) { c.Arg("parent", &parent).Help("The parent node. e.g. nodes/{node}"); }
  Error Run(CliContext& ctx) {
    v1::ListSalesAgentIntegrationsRequest req;
    req.set_parent(parent);
    return CallAndPrint(ctx, rpc::v1::ListSalesAgentIntegrations, req, Output::kEveryField);
  }
};

// No read first: to the node an absent switch and an empty destination both
// mean "leave unchanged".
struct SalesAgentUpdateCmd {
  std::string name;
  std::optional<bool> enabled;
  std::string destination;
  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Flag("enabled", &enabled).Negatable().Help(
        "Whether the integration is enabled for this node. Omit to leave unchanged.");
    c.Flag("destination", &destination)
        .Help("The destination resource name backing this integration. e.g. nodes/{node}/destinations/{destination}. "
              "Omit to leave unchanged.");
  }
  Error Run(CliContext& ctx) {
    v1::UpdateSalesAgentIntegrationRequest req;
    v1::SalesAgentIntegration* integration = req.mutable_sales_agent_integration();
    integration->set_name(name);
    if (enabled) integration->set_enabled(*enabled);
    integration->set_destination(destination);
    return CallAndPrint(ctx, rpc::v1::UpdateSalesAgentIntegration, req, Output::kEveryField);
  }
};

struct AudienceSalesAgentListCmd {
  std::string parent;
  int32_t page_size = 0;
  std::string page_token;
  int32_t skip = 0;
  std::string order_by;
  std::string filter;
  void Declare(Command& c) {
    c.Arg("parent", &parent).Help(
        "The audience for which to list Sales Agent integrations. e.g. nodes/{node}/audiences/{audience}");
    c.Flag("page-size", &page_size).Help("The maximum number of items to return.");
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip).Help("Number of items to skip.");
    c.Flag("order-by", &order_by)
        .Help("Sort order. Supported fields: platform, enabled, cpm_price, create_time, update_time. e.g. cpm_price desc");
    c.Flag("filter", &filter).Help("Filter expression. e.g. enabled = true");
  }
  Error Run(CliContext& ctx) {
    v1::ListAudienceSalesAgentIntegrationsRequest req;
    req.set_parent(parent);
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_order_by(order_by);
    req.set_filter(filter);
    return CallAndPrint(ctx, rpc::v1::ListAudienceSalesAgentIntegrations, req, Output::kEveryField);
  }
};

// Always sends the switch and the price; the price text goes to the node
// unchecked.
struct AudienceSalesAgentUpdateCmd {
  std::string name;
  bool enabled = false;  // required: --enabled or --no-enabled
  std::string cpm_price;
  bool allow_missing = false;
  void Declare(Command& c) {
    c.Arg("name", &name).Help(
        "The resource name. e.g. nodes/{node}/audiences/{audience}/salesAgentIntegrations/{platform}");
    c.Flag("enabled", &enabled)
        .Negatable()
        .Required()
        .Help("Whether this audience opts in to be offered via the Sales Agent on this platform.");
    c.Flag("cpm-price", &cpm_price)
        .Required()
        .Placeholder("<decimal>")
        .Help("CPM price for this audience on this platform (decimal string, at most 4 decimal places).");
    c.Flag("allow-missing", &allow_missing).Help("If true, create the row if it does not already exist (upsert).");
  }
  Error Run(CliContext& ctx) {
    v1::UpdateAudienceSalesAgentIntegrationRequest req;
    v1::AudienceSalesAgentIntegration* integration = req.mutable_audience_sales_agent_integration();
    integration->set_name(name);
    integration->set_enabled(enabled);
    integration->set_cpm_price(cpm_price);
    req.set_allow_missing(allow_missing);
    return CallAndPrint(ctx, rpc::v1::UpdateAudienceSalesAgentIntegration, req, Output::kEveryField);
  }
};

}  // namespace

void DeclareAlphaSalesAgentIntegrations(Command& alpha) {
  Command& group = alpha.Group("sales-agent-integrations", "Sales Agent integration commands.");
  group.Leaf<SalesAgentGetCmd, CliContext>("get", "Get the Sales Agent integration for a node and platform.");
  group.Leaf<SalesAgentListCmd, CliContext>("list", "List Sales Agent integrations for a node.");
  group.Leaf<SalesAgentUpdateCmd, CliContext>("update",
                                              "Update (upsert) a Sales Agent integration for a node and platform.");
}

void DeclareAudienceSalesAgentIntegrations(Command& audience) {
  Command& group = audience.Group("sales-agent-integrations", "Per-audience Sales Agent integration commands.");
  group.Leaf<AudienceSalesAgentListCmd, CliContext>("list", "List per-audience Sales Agent integrations.");
  group.Leaf<AudienceSalesAgentUpdateCmd, CliContext>(
      "update", "Update (or upsert with --allow-missing) a per-audience Sales Agent integration.");
}

}  // namespace corvane::cli::commands
