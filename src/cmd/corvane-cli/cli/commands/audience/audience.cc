// `audience`: query audiences of the node (version-0 API). An audience's
// expression is typed as an S-expression or as the JSON form of fabric.Expr
// and compiled while the command line is parsed. `audience export` holds
// the create leaves of the export configurations.
#include <optional>
#include <string>
#include <vector>

#include "admin/v0/activations.pb.h"
#include "admin/v0/audiences.pb.h"
#include "admin/v0/insights.pb.h"
#include "admin/v0/labels.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "client/fabric/expr.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/audience/group.h"
#include "cmd/corvane-cli/cli/commands/export_configuration/export_configuration.h"
#include "cmd/corvane-cli/cli/io/annotations.h"
#include "cmd/corvane-cli/cli/sort_fields.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using client::fabric::ExprFlag;
using lib::cli::Command;
using lib::errors::Error;

void SetLabels(google::protobuf::RepeatedPtrField<::admin::Label>* labels, const std::vector<int32_t>& ids) {
  labels->Clear();
  for (int32_t id : ids) labels->Add()->set_id(id);
}

// --description, --labels and --annotations of create and update.
struct AudienceParams {
  std::optional<std::string> description;
  std::optional<std::vector<int32_t>> labels;
  std::optional<std::string> annotations;

  void Declare(Command& c) {
    c.Flag("description", &description).Placeholder("<description>");
    c.Flag("labels", &labels);
    c.Flag("annotations", &annotations)
        .Placeholder("<annotations>")
        .Help("Annotations to attach to the Audience. Accepts a json object. For example: '{\"key\": \"value\"}'.");
  }

  // Writes the given ones into `audience`; the labels and annotations
  // replace the old ones.
  Error Apply(::admin::Audience& audience) const {
    if (description) audience.set_description(*description);
    if (labels) SetLabels(audience.mutable_labels(), *labels);
    if (annotations) {
      auto parsed = io::ParseAnnotations(*annotations);
      if (!parsed) return parsed.error();
      audience.clear_annotations();
      if (*parsed) audience.mutable_annotations()->insert((*parsed)->begin(), (*parsed)->end());
    }
    return Error();
  }
};

constexpr char kCreateHelp[] =
    "\nThe 'audience create' sub-command will create an audience from a query expression.\n"
    "The expression can either be specified as JSON (from the output of\n"
    "'corvane-cli audience get <id>'), or as the tiny s-expression language defined below.\n\n"
    "# Usage example with JSON:\n\n"
    "$ corvane-cli audience create 'Animals Owners' '{\"or\": {\"operands\": [{\"audience\": {\"audienceId\": 1}}, "
    "{\"audience\": {\"audienceId\": 2}}]}}'\n\n"
    "# Usage examples with s-expressions:\n\n"
    "# Include all profiles that are members of both audience 1 and source 2.\n\n"
    "$ corvane-cli audience create 'Animal Owners' '(and (audience 1) (source 2))'\n\n"
    "# Include all profiles where they have the trait key 'k1' with the value 'v1' or that are not part of source "
    "2.\n\n"
    "$ corvane-cli audience create 'Animal Owners' '(or (not (source 2)) (trait-eq \"k1\" \"v1\"))'\n\n"
    "# Exclude all profiles not part of source 1, 2, or 3.\n\n"
    "$ corvane-cli audience create 'Animal Owners' '(not (or (source 1) (source 2) (source 3)))'\n\n"
    "The s-expr language supports the following expressions:\n\n"
    "- (and exprs...)\n\n"
    "- (or exprs...)\n\n"
    "- (not expr)\n\n"
    "- (audience <id>)\n\n"
    "- (audience-in <ids>)\n\n"
    "- (source <id>)\n\n"
    "- (source-in <ids>)\n\n"
    "- (trait-exists <key>)\n\n"
    "- (trait-eq <key> <value>)\n\n"
    "- (trait-ne <key> <value>)\n\n"
    "- (trait-contains <key> <value>)\n\n"
    "- (trait-ci-contains <key> <value>)\n\n"
    "- (trait-contains-any <key> (<values>))\n\n"
    "- (trait-regex <key> <regular-expression>)\n\n"
    "- (trait-in <key> (<values>))\n\n"
    "- (lookalike-audience-model-eq <model-id> <percentile-bucket>)\n\n"
    "- (lookalike-audience-model-ne <model-id> <percentile-bucket>)\n\n"
    "- (lookalike-audience-model-lt <model-id> <percentile-bucket>)\n\n"
    "- (lookalike-audience-model-lte <model-id> <percentile-bucket>)\n\n"
    "- (lookalike-audience-model-gt <model-id> <percentile-bucket>)\n\n"
    "- (lookalike-audience-model-gte <model-id> <percentile-bucket>)\n";

struct AudienceCreateCmd {
  std::string name;
  ExprFlag expr;
  bool activate = false;
  AudienceParams params;
  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Arg("query-expression", &expr).Help("Create an audience with the given query expression.");
    c.Flag("activate", &activate).Help("Activate audience for targeting.");
    params.Declare(c);
    c.ExtraHelp(kCreateHelp);
  }
  Error Run(CliContext& ctx) {
    ::admin::CreateAudienceRequest req;
    ::admin::Audience* audience = req.mutable_audience();
    audience->set_name(name);
    audience->set_kind(::admin::AUDIENCE_KIND_QUERY);
    if (expr.expr) *audience->mutable_expression() = *expr.expr;
    audience->mutable_activation()->set_activated(activate);
    if (Error err = params.Apply(*audience)) return err;
    return CallAndPrint(ctx, rpc::v0::CreateAudience, req);
  }
};

struct AudienceUpdateCmd {
  int32_t id = 0;
  std::optional<std::string> name;
  std::optional<bool> activate;
  AudienceParams params;
  std::optional<ExprFlag> expr;
  std::vector<std::string> activate_destinations, deactivate_destinations;
  void Declare(Command& c) {
    c.Arg("id", &id);
    c.Flag("name", &name).Placeholder("<name>");
    c.Flag("activate", &activate);
    params.Declare(c);
    c.Flag("expr", &expr).Placeholder("<query-expression>").Help(
        "Update an audience with the given query expression.");
    c.Flag("activate-destinations", &activate_destinations)
        .Help("List of destination names to enable for the audience.");
    c.Flag("deactivate-destinations", &deactivate_destinations)
        .Help("List of destination names to disable for the audience.");
  }
  Error Run(CliContext& ctx) {
    ::admin::GetAudienceRequest get;
    get.set_id(id);
    auto audience = ctx.Call(rpc::v0::GetAudience, get);
    if (!audience) return audience.error();
    if (name) audience->set_name(*name);
    if (params.description) audience->set_description(*params.description);
    for (const std::string& destination : activate_destinations) {
      ::admin::Activation* found = FindActivation(*audience, destination);
      if (found == nullptr) {
        found = audience->add_activations();
        found->set_audience(audience->aip_name());
        found->set_destination(destination);
      }
      found->set_enabled(true);
    }
    for (const std::string& destination : deactivate_destinations) {
      if (::admin::Activation* found = FindActivation(*audience, destination)) found->set_enabled(false);
    }
    if (expr && expr->expr) {
      if (audience->kind() != ::admin::AUDIENCE_KIND_QUERY) {
        return lib::errors::New("s-exprs can only be defined for query audience");
      }
      // A query audience whose answer lacks the expression gets one.
      *audience->mutable_expression() = *expr->expr;
    }
    if (activate) audience->mutable_activation()->set_activated(*activate);
    if (Error err = params.Apply(*audience)) return err;
    ::admin::UpdateAudienceRequest req;
    *req.mutable_audience() = std::move(*audience);
    return CallAndPrint(ctx, rpc::v0::UpdateAudience, req);
  }

  static ::admin::Activation* FindActivation(::admin::Audience& audience, const std::string& destination) {
    for (::admin::Activation& activation : *audience.mutable_activations()) {
      if (activation.destination() == destination) return &activation;
    }
    return nullptr;
  }
};

constexpr char kAudienceIdHelp[] = "ID of the Audience.";

struct AudienceGetCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id).Help(kAudienceIdHelp); }
  Error Run(CliContext& ctx) {
    ::admin::GetAudienceRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::GetAudience, req);
  }
};

struct AudienceInsightsCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id).Help(kAudienceIdHelp); }
  Error Run(CliContext& ctx) {
    ::admin::GetAudienceInsightsRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::GetAudienceInsights, req);
  }
};

struct AudienceArchiveCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id).Help(kAudienceIdHelp); }
  Error Run(CliContext& ctx) {
    ::admin::ArchiveAudienceRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::ArchiveAudience, req);
  }
};

const WordTable<::admin::AudienceState>& AudienceStates() {
  static const WordTable<::admin::AudienceState> table = {
      {"active", ::admin::AUDIENCE_STATE_ACTIVE},
      {"archived", ::admin::AUDIENCE_STATE_ARCHIVED},
  };
  return table;
}

struct AudienceListCmd {
  pagination::ListOptions list;
  std::optional<bool> has_insights;
  bool show_deleted = false;
  std::optional<std::vector<int32_t>> sources, audiences, matches, labels;
  std::vector<std::string> states;
  std::string order_by;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("has-insights", &has_insights).Negatable().Help("Filter audiences that have (no) insights.");
    c.Flag("show-deleted", &show_deleted).Negatable();
    c.Flag("sources", &sources);
    c.Flag("audiences", &audiences);
    c.Flag("matches", &matches);
    c.Flag("labels", &labels);
    c.Flag("states", &states).Help(
        "Comma separated list of [active, archived] to filter on audiences with provided states.");
    c.Flag("order-by", &order_by)
        .Help("Order audiences by a field. Supported fields: id, name, created_at, updated_at, clusters. Default "
              "order is ascending to show descending order add '-' at the beginning of the selection, e.g.'-id'. ex: "
              "name, -updated_at");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListAudiencesRequest req;
    ::admin::AudienceFilters* filters = req.mutable_filters();
    if (!order_by.empty()) {
      for (auto& field : SortFields(order_by, /*trim=*/true)) *req.add_sorts() = std::move(field);
    }
    if (has_insights) {
      filters->set_has_insights(*has_insights ? ::admin::AUDIENCE_INSIGHTS_FILTER_COMPUTED
                                              : ::admin::AUDIENCE_INSIGHTS_FILTER_NOT_COMPUTED);
    }
    if (sources) filters->mutable_source_ids()->Assign(sources->begin(), sources->end());
    if (audiences) filters->mutable_audience_ids()->Assign(audiences->begin(), audiences->end());
    if (matches) filters->mutable_match_ids()->Assign(matches->begin(), matches->end());
    for (const std::string& name : states) {
      const auto* state = AudienceStates().Find(name);
      if (state == nullptr) return lib::errors::New("unknown audience state {}", name);
      filters->add_states(*state);
    }
    if (labels) SetLabels(filters->mutable_labels(), *labels);
    return ListV0(ctx, list, rpc::v0::ListAudiences, req, [](const auto& r) -> auto& { return r.data(); });
  }
};

constexpr char kGroupHelp[] =
    "# Usage examples\n\n\t# List all audiences\n\t$ corvane-cli audience list\n\n\t# Get a specific audience with "
    "extra\n\t$ corvane-cli audience get 1";

}  // namespace

void DeclareAudience(Command& root) {
  Command& audience = root.Group("audience", "Audiences commands");
  audience.ExtraHelp(kGroupHelp);
  audience.Leaf<AudienceCreateCmd, CliContext>("create", "Create an Audience.");
  audience.Leaf<AudienceUpdateCmd, CliContext>("update", "Update an Audience.");
  audience.Leaf<AudienceGetCmd, CliContext>("get", "Get an Audience.");
  audience.Leaf<AudienceInsightsCmd, CliContext>("insights", "Get insights for an Audience.");
  audience.Leaf<AudienceListCmd, CliContext>("list", "List all Audiences");
  DeclareExportCreateLeaves(audience.Group("export", "Export an Audience"));
  audience.Leaf<AudienceArchiveCmd, CliContext>("archive", "Archive an Audience.");
}

}  // namespace corvane::cli::commands
