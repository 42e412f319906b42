// `alpha activation`: links of an audience to a destination, which the node
// keeps synchronised there (version-1 API).
#include <optional>
#include <string>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/activation/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

struct ActivationGetCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    v1::GetActivationRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetActivation, req);
  }
};

struct ActivationListCmd {
  int32_t page_size = 0;
  std::string page_token;
  int32_t skip = 0;
  std::string order_by, filter;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Order activations by a field according to AIP-132/ordering. Supported fields: name, create_time, "
              "update_time. ex: name, update_time desc");
    c.Flag("filter", &filter);
  }
  Error Run(CliContext& ctx) {
    v1::ListActivationsRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_filter(filter);
    req.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListActivations, req);
  }
};

// A new activation is always enabled.
struct ActivationCreateCmd {
  std::string audience, destination;
  std::optional<std::string> activation_id, external_id, application_id;
  void Declare(Command& c) {
    c.Arg("audience", &audience);
    c.Arg("destination", &destination);
    c.Flag("activation-id", &activation_id).Help("must be formatted as IdSlugPattern or UUIDPattern");
    c.Flag("external-id", &external_id);
    c.Flag("application-id", &application_id)
        .Help("The application identifier to declare, overriding the one set on the Destination");
  }
  Error Run(CliContext& ctx) {
    v1::CreateActivationRequest req;
    v1::Activation* activation = req.mutable_activation();
    activation->set_audience(audience);
    activation->set_destination(destination);
    activation->set_enabled(true);
    if (external_id) activation->set_external_id(*external_id);
    if (application_id) activation->set_application_id(*application_id);
    if (activation_id) req.set_activation_id(*activation_id);
    return CallAndPrint(ctx, rpc::v1::CreateActivation, req);
  }
};

// Read, set the switch, write the whole activation back; without --enabled
// the activation is disabled.
struct ActivationUpdateCmd {
  std::string name;
  bool enabled = false;
  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Flag("enabled", &enabled).Help("Whether the activation is enabled.");
  }
  Error Run(CliContext& ctx) {
    v1::GetActivationRequest get;
    get.set_name(name);
    auto activation = ctx.Call(rpc::v1::GetActivation, get);
    if (!activation) return activation.error();
    activation->set_enabled(enabled);
    v1::UpdateActivationRequest req;
    *req.mutable_activation() = std::move(*activation);
    return CallAndPrint(ctx, rpc::v1::UpdateActivation, req);
  }
};

}  // namespace

void DeclareAlphaActivation(Command& alpha) {
  Command& group = alpha.Group("activation", "Activation commands.");
  group.Leaf<ActivationGetCmd, CliContext>("get", "Get an activation.");
  group.Leaf<ActivationListCmd, CliContext>("list", "List all activations.");
  group.Leaf<ActivationCreateCmd, CliContext>("create", "Create an activation.");
  group.Leaf<ActivationUpdateCmd, CliContext>("update", "Update an activation.");
}

}  // namespace corvane::cli::commands
