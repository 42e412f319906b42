// The insights that the node computes over its identity graph (identifiers,
// traits, events, audience overlaps, neighbour counts, profile composition),
// and the graph-clustering limits they are computed with (version-1 API).
// Every command prints the node's answer as multi-line JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/graph_insight/group.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

constexpr char kParentHelp[] =
    "Fully qualified name of the parent of the insights to fetch. Leave blank to list the insights of the universe "
    "(= any parent). ex: nodes/my-node/audiences/my-audience-id";

// An audience as --parent lists its insights; no parent lists the universe's.
struct InsightListCmd {
  std::string parent, page_token;
  int32_t page_size = 0, skip = 0;
  bool matchable = false;
  void Declare(Command& c) {
    c.Flag("parent", &parent).Help(kParentHelp);
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("matchable", &matchable).Help("If true, only matchable id types are listed.");
  }
  Error Run(CliContext& ctx) {
    if (parent.empty()) {
      v1::ListUniverseInsightsRequest req;
      req.set_page_size(page_size);
      req.set_page_token(page_token);
      req.set_skip(skip);
      req.set_matchable(matchable);
      return CallAndPrint(ctx, rpc::v1::ListUniverseInsights, req);
    }
    v1::ListAudienceInsightsRequest req;
    req.set_parent(parent);
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_matchable(matchable);
    return CallAndPrint(ctx, rpc::v1::ListAudienceInsights, req);
  }
};

// The trait-settings limits can be lifted only for the universe: the audience
// request has no field for it.
struct TraitInsightListCmd {
  std::string parent, filter, order_by;
  bool ignore_trait_settings_limits = false;
  void Declare(Command& c) {
    c.Flag("parent", &parent).Help(kParentHelp);
    c.Flag("filter", &filter)
        .Help("Filter traits according to AIP-160. Supported fields: schema.display_name, key, schema.key, "
              "insights.key. ex: key=age");
    c.Flag("order-by", &order_by)
        .Help("Order the result by a field according to AIP-132/ordering. Supported fields: key, coverage. ex: "
              "coverage asc, key desc");
    c.Flag("ignore-trait-settings-limits", &ignore_trait_settings_limits);
  }
  Error Run(CliContext& ctx) {
    if (parent.empty()) {
      v1::ListUniverseTraitInsightsRequest req;
      req.set_filter(filter);
      req.set_order_by(order_by);
      req.set_ignore_trait_settings_limits(ignore_trait_settings_limits);
      return CallAndPrint(ctx, rpc::v1::ListUniverseTraitInsights, req);
    }
    v1::ListAudienceTraitInsightsRequest req;
    req.set_parent(parent);
    req.set_filter(filter);
    req.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListAudienceTraitInsights, req);
  }
};

struct EventInsightListCmd {
  std::string page_token, order_by, filter;
  int32_t page_size = 0, skip = 0;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Order event-insights by a field according to AIP-132/ordering. Supported fields: event_type_count, "
              "event_type_coverage, propety_name, property_name_count, property_name_coverage, property_value, "
              "property_value_count, property_value_coverage. ex: event_type, event_type_count desc");
    c.Flag("filter", &filter);
  }
  Error Run(CliContext& ctx) {
    v1::ListEventInsightsRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_filter(filter);
    req.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListEventInsights, req);
  }
};

struct AudienceOverlapInsightListCmd {
  std::string filter, order_by, page_token;
  int32_t page_size = 0, skip = 0;
  void Declare(Command& c) {
    c.Flag("filter", &filter)
        .Help("Supported fields: compute_time, first_audience, second_audience, overlap, overlap_percentage, "
              "second_audience_labels (use : operator for array field).");
    c.Flag("order-by", &order_by)
        .Help("Supported fields: overlap, first_audience, first_audience_count, second_audience, "
              "second_audience_count, second_audience_display_name, compute_time. ex: overlap desc");
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
  }
  Error Run(CliContext& ctx) {
    v1::ListAudienceOverlapInsightsRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_filter(filter);
    req.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListAudienceOverlapInsights, req);
  }
};

// Only neighbour counts can be grouped by from here; no --group-bys leaves
// the grouping to the node.
struct ProfileInsightListCmd {
  std::string filter, order_by;
  std::vector<std::string> group_bys;
  void Declare(Command& c) {
    c.Flag("filter", &filter)
        .Help("Filter according to AIP-160. Supported fields: neighbor_count, profile_count, prefix. ex: "
              "neighbor_count > 100");
    c.Flag("order-by", &order_by).Help("Supported fields: neighbor_count, profile_count. ex: neighbor_count desc");
    c.Flag("group-bys", &group_bys)
        .Enum({"NEIGHBOR_COUNT"})
        .Help("Comma separated list of group by options. Currently only NEIGHBOR_COUNT is supported. Default: "
              "NEIGHBOR_COUNT");
  }
  Error Run(CliContext& ctx) {
    v1::ListProfileInsightsRequest req;
    req.set_filter(filter);
    req.set_order_by(order_by);
    for (size_t i = 0; i < group_bys.size(); ++i) req.add_group_bys(v1::ListProfileInsightsRequest::NEIGHBOR_COUNT);
    return CallAndPrint(ctx, rpc::v1::ListProfileInsights, req);
  }
};

// The count is taken as text and read here, so that a missing one fails
// before the call instead of asking the node for zero neighbours.
struct ProfileInsightEstimateCmd {
  std::string max_neighbor;
  void Declare(Command& c) {
    c.Flag("max-neighbor", &max_neighbor)
        .Help("Estimate profile insights with given MaxNeighbor per profile. ex: 2");
  }
  Error Run(CliContext& ctx) {
    auto value = lib::cli::ParseValue<int64_t>(max_neighbor);
    if (!value) return errors::Wrap(value.error(), "parse --max-neighbor as an integer");
    v1::EstimateProfileInsightsRequest req;
    req.set_max_neighbor(*value);
    return CallAndPrint(ctx, rpc::v1::EstimateProfileInsights, req);
  }
};

struct ProfileCompositionInsightCmd {
  std::string filter, order_by;
  void Declare(Command& c) {
    c.Flag("filter", &filter)
        .Help("Filter according to AIP-160. Supported fields: prefix, count, avg_neighbor, neighbor_scope, "
              "neighbor_prefix. ex: prefix = 'e'");
    c.Flag("order-by", &order_by)
        .Help("Order the result by a field according to AIP-132/ordering. Ordered by prefix by default. Supported "
              "fields: count, avg_neighbor, neighbor_scope, neighbor_prefix. ex: count desc");
  }
  Error Run(CliContext& ctx) {
    v1::ListProfileCompositionInsightsRequest req;
    req.set_filter(filter);
    req.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListProfileCompositionInsights, req);
  }
};

struct GraphInsightsSettingsGetCmd {
  void Declare(Command&) {}
  Error Run(CliContext& ctx) {
    return CallAndPrint(ctx, rpc::v1::GetGraphInsightsSettings, v1::GetGraphInsightsSettingsRequest());
  }
};

constexpr char kMaxNeighborsScopeHelp[] =
    "Maximum neighbors per profile for {}-scope identifiers (1-32). An override equal to --max-neighbors is "
    "indistinguishable from no override, so a later --max-neighbors change will reset it; re-apply this flag "
    "afterwards.";

// Reads the settings and writes them back whole. The per-scope overrides are
// rewritten from the flags every time: one not given again is dropped.
struct GraphInsightsSettingsUpdateCmd {
  std::optional<int64_t> max_neighbors, max_neighbors_primary, max_neighbors_secondary, max_neighbors_tertiary,
      max_cluster_size;
  void Declare(Command& c) {
    c.Flag("max-neighbors", &max_neighbors)
        .Placeholder("<value>")
        .Help("Maximum neighbors per profile during graph clustering (1-32). Also applies to the primary and "
              "secondary scopes, unless they carry a per-scope override.");
    c.Flag("max-neighbors-primary", &max_neighbors_primary)
        .Placeholder("<value>")
        .Help(fmt::format(kMaxNeighborsScopeHelp, "primary"));
    c.Flag("max-neighbors-secondary", &max_neighbors_secondary)
        .Placeholder("<value>")
        .Help(fmt::format(kMaxNeighborsScopeHelp, "secondary"));
    c.Flag("max-neighbors-tertiary", &max_neighbors_tertiary)
        .Placeholder("<value>")
        .Help("Maximum neighbors per profile for tertiary-scope identifiers (1-256). Tertiary is a wider scope than "
              "the others and defaults to 100.");
    c.Flag("max-cluster-size", &max_cluster_size)
        .Placeholder("<value>")
        .Help("Maximum cluster size during graph clustering (1-2048).");
  }
  Error Run(CliContext& ctx) {
    auto settings = ctx.Call(rpc::v1::GetGraphInsightsSettings, v1::GetGraphInsightsSettingsRequest());
    if (!settings) return settings.error();
    if (max_neighbors) settings->set_max_neighbors(*max_neighbors);
    if (max_cluster_size) settings->set_max_cluster_size(*max_cluster_size);
    settings->clear_max_neighbors_per_identifier_scopes();
    const std::pair<const std::optional<int64_t>*, v1::IdentifierType::Scope> scopes[] = {
        {&max_neighbors_primary, v1::IdentifierType::PRIMARY},
        {&max_neighbors_secondary, v1::IdentifierType::SECONDARY},
        {&max_neighbors_tertiary, v1::IdentifierType::TERTIARY},
    };
    for (const auto& [value, scope] : scopes) {
      if (!*value) continue;
      auto* entry = settings->add_max_neighbors_per_identifier_scopes();
      entry->set_scope(scope);
      entry->set_max_neighbors(**value);
    }
    v1::UpdateGraphInsightsSettingsRequest req;
    *req.mutable_graph_insights_settings() = std::move(*settings);
    return CallAndPrint(ctx, rpc::v1::UpdateGraphInsightsSettings, req);
  }
};

}  // namespace

void DeclareAlphaGraphInsights(Command& alpha) {
  alpha.Group("insight", "Insight commands.")
      .Leaf<InsightListCmd, CliContext>("list", "List insights of a parent (audience or universe).");
  alpha.Group("trait-insight", "Trait insight commands.")
      .Leaf<TraitInsightListCmd, CliContext>("list", "List trait insights of a parent (audience or universe).");
  alpha.Group("event-insight", "Event insight commands.")
      .Leaf<EventInsightListCmd, CliContext>("list", "List all the latest event-insights.");
  alpha.Group("audience-overlap-insight", "Audience overlap insight commands.")
      .Leaf<AudienceOverlapInsightListCmd, CliContext>("list", "List audience overlap insights.");
  Command& profile = alpha.Group("profile-insight", "Profile insight commands.");
  profile.Leaf<ProfileInsightListCmd, CliContext>("list", "List profile insights.");
  profile.Leaf<ProfileInsightEstimateCmd, CliContext>("estimate",
                                                      "Estimate profile insights with a set max_neighbor.");
  alpha.Leaf<ProfileCompositionInsightCmd, CliContext>("profile-composition-insight",
                                                       "Profile composition insight commands.");
  Command& settings = alpha.Group("graph-insights-settings", "Graph insights settings commands.");
  settings.Leaf<GraphInsightsSettingsGetCmd, CliContext>("get", "Get graph insights settings.");
  settings.Leaf<GraphInsightsSettingsUpdateCmd, CliContext>("update", "Update graph insights settings.");
}

}  // namespace corvane::cli::commands
