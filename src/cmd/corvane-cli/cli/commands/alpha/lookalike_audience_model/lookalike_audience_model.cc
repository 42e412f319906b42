// `alpha lookalike-audience-model`: models that extend a seed audience by
// trait similarity (version-1 API).
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/lookalike_audience_model/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using ListRequest = v1::ListLookalikeAudienceModelsRequest;

struct LookalikeGetCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    v1::GetLookalikeAudienceModelRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetLookalikeAudienceModel, req);
  }
};

struct LookalikeListCmd {
  int32_t page_size = 0;
  std::string page_token;
  int32_t skip = 0;
  std::string order_by, filter, view;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Order results by a field per AIP-132/ordering. Supported: name, create_time, update_time.");
    c.Flag("filter", &filter);
    c.Flag("view", &view)
        .Default("basic")
        .Enum({"basic", "full"})
        .Help("View of the lookalike audience model. Possible values: [basic, full]. FULL populates the result field "
              "on each model.");
  }
  Error Run(CliContext& ctx) {
    ListRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_order_by(order_by);
    req.set_filter(filter);
    req.set_view(view == "full" ? ListRequest::FULL : ListRequest::BASIC);
    return CallAndPrint(ctx, rpc::v1::ListLookalikeAudienceModels, req);
  }
};

struct LookalikeCreateCmd {
  std::string display_name, seed_audience, model_id;
  std::vector<std::string> traits;
  void Declare(Command& c) {
    c.Flag("display-name", &display_name);
    c.Flag("seed-audience", &seed_audience)
        .Required()
        .Help("Fully qualified seed audience name. ex: nodes/node1/audiences/aud1");
    c.Flag("traits", &traits)
        .Required()
        .Help("Comma-separated fully qualified trait schema names to use as features. ex: "
              "nodes/node1/traitSchemas/trait1");
    c.Flag("model-id", &model_id).Help("Optional ID for the model; a UUID is generated if omitted.");
  }
  Error Run(CliContext& ctx) {
    v1::CreateLookalikeAudienceModelRequest req;
    v1::LookalikeAudienceModel* model = req.mutable_lookalike_audience_model();
    model->set_display_name(display_name);
    model->mutable_seed_audience()->set_audience(seed_audience);
    for (const std::string& trait : traits) model->add_traits(trait);
    req.set_lookalike_audience_model_id(model_id);
    return CallAndPrint(ctx, rpc::v1::CreateLookalikeAudienceModel, req);
  }
};

}  // namespace

void DeclareAlphaLookalikeAudienceModel(Command& alpha) {
  Command& group = alpha.Group("lookalike-audience-model", "Lookalike audience model commands.");
  group.Leaf<LookalikeGetCmd, CliContext>("get", "Get a lookalike audience model.");
  group.Leaf<LookalikeListCmd, CliContext>("list", "List lookalike audience models.");
  group.Leaf<LookalikeCreateCmd, CliContext>("create", "Create a lookalike audience model.");
}

}  // namespace corvane::cli::commands
