// `insights`: the insights of the node's whole profile universe (version-0 API).
#include "admin/v0/insights.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/insights/group.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

struct UniverseInsightsCmd {
  bool include_all_configured_traits = false;
  bool include_unconfigured_traits = false;
  bool ignore_trait_settings_limits = false;
  std::vector<int32_t> trait_labels;
  void Declare(Command& c) {
    c.Flag("include-all-configured-traits", &include_all_configured_traits)
        .Help("Include all configured traits, regardless of their insights status.");
    c.Flag("include-unconfigured-traits", &include_unconfigured_traits);
    c.Flag("ignore-trait-settings-limits", &ignore_trait_settings_limits).Help("Ignore the trait settings limits.");
    c.Flag("trait-labels", &trait_labels)
        .Help("Comma separated list of label IDs to filter on trait schemas that have those labels attached.");
  }
  // The filters always go out; the one answer is shown as it is, unpaged.
  Error Run(CliContext& ctx) {
    ::admin::GetUniverseInsightsRequest req;
    ::admin::TraitInsightFactFilters* filters = req.mutable_filters();
    filters->set_include_all_configured_traits(include_all_configured_traits);
    filters->set_include_unconfigured_traits(include_unconfigured_traits);
    for (int32_t id : trait_labels) filters->add_labels()->set_id(id);
    req.set_ignore_trait_settings_limits(ignore_trait_settings_limits);
    return CallAndPrint(ctx, rpc::v0::GetUniverseInsights, req);
  }
};

}  // namespace

void DeclareInsights(Command& root) {
  root.Leaf<UniverseInsightsCmd, CliContext>("insights", "Get insights for the sandbox");
}

}  // namespace corvane::cli::commands
