// `alpha integration`: the surfaces through which a node's edge is called,
// with their disabled resolvers, split test, VAST tag and per-region
// time-outs.
#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/integration/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/integration/region_timeouts.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using lib::errors::Result;
namespace v1 = ::corvane::admin::v1alpha;

// The parts of a comma-separated list, trimmed, empty ones dropped.
std::vector<std::string> ParseCommaResolvers(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view part = lib::unicode::TrimSpace(text.substr(start, comma - start));
    if (!part.empty()) out.emplace_back(part);
    start = comma + 1;
  }
  return out;
}

// The split-test pair: both or neither; neither value is checked here.
Result<std::optional<v1::SplitTestConfig>> BuildSplitTestConfig(const std::optional<double>& split,
                                                                const std::optional<std::string>& variant) {
  if (!split && !variant) return std::optional<v1::SplitTestConfig>();
  if (!split) {
    return lib::errors::Fail(lib::errors::New("--split-test-split is required when --split-test-variant is provided"));
  }
  if (!variant) {
    return lib::errors::Fail(lib::errors::New("--split-test-variant is required when --split-test-split is provided"));
  }
  v1::SplitTestConfig config;
  config.set_split(*split);
  config.set_variant(*variant);
  return std::optional<v1::SplitTestConfig>(config);
}

// The settings flags of create and update; each is absent unless given.
struct AlphaIntegrationSettingsParams {
  std::optional<std::string> disabled_resolvers;
  std::optional<double> split_test_split;
  std::optional<std::string> split_test_variant;
  std::optional<std::string> region_endpoint_timeouts;
  std::optional<std::string> region_resolver_timeouts;
  std::optional<std::string> vast_ad_tag_url;

  void Declare(Command& c) {
    c.Flag("disabled-resolvers", &disabled_resolvers)
        .Placeholder("<resolvers>")
        .Help("Comma-separated list of resolvers to disable. Valid resolvers: criteo, epsilon, hadron, id5, id5_ctv, "
              "id5_web, liveramp_ats, corvane, uid2, yahoo. example: 'uid2,criteo'");
    c.Flag("split-test-split", &split_test_split)
        .Placeholder("<split>")
        .Help("Split test percentage (greater than 0.0, up to 1.0). Must be used with --split-test-variant.");
    c.Flag("split-test-variant", &split_test_variant)
        .Placeholder("<variant>")
        .Help("Split test variant. The only supported variant is 'skip_all' (skips all resolver enrichment for the "
              "test group). Must be used with --split-test-split.");
    c.Flag("region-endpoint-timeouts", &region_endpoint_timeouts)
        .Placeholder("<json>")
        .Help("Region-aware per-endpoint timeout overrides as JSON. Example: '{\"us-west1\":{\"targeting\":\"30ms\"}}'. "
              "Valid endpoints: resolve, profile, targeting, tokenize. Timeouts must be between 1ms and 60s. On "
              "update, pass 'clear' to remove all endpoint overrides.");
    c.Flag("region-resolver-timeouts", &region_resolver_timeouts)
        .Placeholder("<json>")
        .Help("Region-aware per-resolver timeout overrides as JSON. Example: '{\"us-west1\":{\"uid2\":\"30s\"}}'. "
              "Resolver names must match a resolver enabled on the node (e.g. uid2, criteo, liveramp_ats). Timeouts "
              "must be between 1ms and 60s. On update, pass 'clear' to remove all resolver overrides.");
    c.Flag("vast-ad-tag-url", &vast_ad_tag_url)
        .Placeholder("<url>")
        .Help("VAST integrations only. Absolute https URL of the ad server tag edge's /v1/vast points players at. On "
              "update, pass an empty value to remove it.");
  }
};

struct IntegrationGetCmd {
  std::string name;

  void Declare(Command& c) {
    c.Arg("name", &name).Help("Fully qualified name to specify an integration to get. ex: nodes/node/integrations/uuid");
  }

  Error Run(CliContext& ctx) {
    v1::GetIntegrationRequest request;
    request.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetIntegration, request);
  }
};

struct IntegrationListCmd {
  int32_t page_size = 0;
  std::string page_token;
  std::string order_by;
  std::string filter;

  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("order-by", &order_by)
        .Help("Order integrations by a field according to AIP-132/ordering. Supported fields: name, display_name, "
              "slug, kind, create_time, update_time. ex: 'display_name desc'");
    c.Flag("filter", &filter)
        .Help("Filter integrations (AIP-160). Supported fields: name, display_name, slug, kind (SITE, MOBILE, "
              "CUSTOM, VAST), create_time, update_time. Operators: =, !=, <, <=, >, >=. ex: 'kind = SITE'");
  }

  Error Run(CliContext& ctx) {
    v1::ListIntegrationsRequest request;
    request.set_page_size(page_size);
    request.set_page_token(page_token);
    request.set_order_by(order_by);
    request.set_filter(filter);
    return CallAndPrint(ctx, rpc::v1::ListIntegrations, request);
  }
};

struct IntegrationCreateCmd {
  std::string display_name;
  std::string slug;
  std::string kind;
  std::string integration_id;
  AlphaIntegrationSettingsParams settings;

  void Declare(Command& c) {
    c.Arg("display_name", &display_name).Help("Display name of the integration.");
    c.Arg("slug", &slug).Help(
        "URL-friendly identifier. Must be 4-64 lowercase alphanumeric characters or dashes. Immutable after creation.");
    c.Arg("kind", &kind).Help(
        "Surface this integration is intended for. Not checked when a source attaches, but edge's /v1/vast only "
        "serves vast. One of: site, mobile, custom, vast. Immutable after creation.");
    c.Flag("integration-id", &integration_id)
        .Help("Optional UUID to use as the integration id. If omitted, the server mints one.");
    settings.Declare(c);
  }

  Error Run(CliContext& ctx) {
    static const WordTable<v1::Integration::Kind> kKinds = {{"site", v1::Integration::SITE},
                                                            {"mobile", v1::Integration::MOBILE},
                                                            {"custom", v1::Integration::CUSTOM},
                                                            {"vast", v1::Integration::VAST}};
    const v1::Integration::Kind* k = kKinds.Find(lib::unicode::ToLower(kind));
    if (k == nullptr) return lib::errors::New("invalid kind: {} (must be one of: site, mobile, custom, vast)", kind);
    v1::CreateIntegrationRequest request;
    request.set_integration_id(integration_id);
    v1::Integration& integration = *request.mutable_integration();
    integration.set_display_name(display_name);
    integration.set_slug(slug);
    integration.set_kind(*k);
    if (settings.disabled_resolvers && !settings.disabled_resolvers->empty()) {
      for (std::string& r : ParseCommaResolvers(*settings.disabled_resolvers)) integration.add_disabled_resolvers(r);
    }
    auto split_test = BuildSplitTestConfig(settings.split_test_split, settings.split_test_variant);
    if (!split_test) return split_test.error();
    if (*split_test) *integration.mutable_split_test() = **split_test;
    if (settings.vast_ad_tag_url && !settings.vast_ad_tag_url->empty()) {
      integration.mutable_vast()->set_ad_tag_url(*settings.vast_ad_tag_url);
    }
    // On create, "clear" has nothing to clear.
    auto parsed = ParseSourceRegionTimeouts(settings.region_endpoint_timeouts, settings.region_resolver_timeouts);
    if (!parsed) return parsed.error();
    if (!parsed->endpoints.empty() || !parsed->resolvers.empty()) {
      auto timeouts = BuildRegionTimeouts(parsed->endpoints, parsed->resolvers);
      if (!timeouts) return timeouts.error();
      for (RegionTimeout& t : *timeouts) *integration.add_region_timeouts() = std::move(t);
    }
    return CallAndPrint(ctx, rpc::v1::CreateIntegration, request);
  }
};

struct IntegrationUpdateCmd {
  std::string name;
  std::optional<std::string> display_name;
  bool clear_split_test = false;
  AlphaIntegrationSettingsParams settings;

  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Flag("display-name", &display_name).Placeholder("<display_name>").Help("New display name.");
    c.Flag("clear-split-test", &clear_split_test).Help("Remove split test configuration.");
    settings.Declare(c);
    c.Exclusive({"clear-split-test", "split-test-split"});
    c.Exclusive({"clear-split-test", "split-test-variant"});
  }

  Error Run(CliContext& ctx) {
    v1::GetIntegrationRequest get;
    get.set_name(name);
    auto integration = ctx.Call(rpc::v1::GetIntegration, get);
    if (!integration) return integration.error();
    if (display_name) integration->set_display_name(*display_name);
    if (settings.disabled_resolvers) {
      integration->clear_disabled_resolvers();
      for (std::string& r : ParseCommaResolvers(*settings.disabled_resolvers)) integration->add_disabled_resolvers(r);
    }
    if (clear_split_test) {
      integration->clear_split_test();
    } else {
      auto split_test = BuildSplitTestConfig(settings.split_test_split, settings.split_test_variant);
      if (!split_test) return split_test.error();
      if (*split_test) *integration->mutable_split_test() = **split_test;
    }
    if (settings.vast_ad_tag_url) {
      integration->clear_config();
      if (!settings.vast_ad_tag_url->empty()) integration->mutable_vast()->set_ad_tag_url(*settings.vast_ad_tag_url);
    }
    std::vector<RegionTimeout> existing(integration->region_timeouts().begin(), integration->region_timeouts().end());
    auto timeouts =
        ApplyRegionTimeoutsUpdate(existing, settings.region_endpoint_timeouts, settings.region_resolver_timeouts);
    if (!timeouts) return timeouts.error();
    integration->clear_region_timeouts();
    for (RegionTimeout& t : *timeouts) *integration->add_region_timeouts() = std::move(t);

    v1::UpdateIntegrationRequest request;
    *request.mutable_integration() = std::move(*integration);
    return CallAndPrint(ctx, rpc::v1::UpdateIntegration, request);
  }
};

struct IntegrationDeleteCmd {
  std::string name;
  bool allow_missing = false;
  bool force = false;

  void Declare(Command& c) {
    c.Arg("name", &name).Help("Fully qualified name of the integration to delete.");
    c.Flag("allow-missing", &allow_missing).Help("Return success even if the record is already gone.");
    c.Flag("force", &force)
        .Short('f')
        .Help("Delete the integration even if SDK builds are still attached, removing those builds along with it.");
  }

  Error Run(CliContext& ctx) {
    if (!force) {
      v1::ListSDKBuildsRequest list;
      list.set_parent(name);
      list.set_page_size(1);
      auto builds = ctx.Call(rpc::v1::ListSDKBuilds, list);
      if (!builds && lib::errors::GetCode(builds.error()) != lib::errors::Code::kNotFound) return builds.error();
      if (builds && builds->total_size() > 0) {
        return lib::errors::New(
            "integration {} still has {} SDK build(s) attached; use -f/--force to delete it along with them", name,
            builds->total_size());
      }
    }
    v1::DeleteIntegrationRequest request;
    request.set_name(name);
    request.set_allow_missing(allow_missing);
    request.set_force(force);
    auto deleted = ctx.Call(rpc::v1::DeleteIntegration, request);
    if (!deleted) return deleted.error();
    return ctx.Print("deleted: " + name + "\n");
  }
};

}  // namespace

void DeclareAlphaIntegration(Command& alpha) {
  Command& group = alpha.Group("integration", "Integration commands.");
  group.Leaf<IntegrationGetCmd, CliContext>("get", "Get a specified integration.");
  group.Leaf<IntegrationListCmd, CliContext>("list", "List all integrations.");
  group.Leaf<IntegrationCreateCmd, CliContext>("create", "Create a new integration.");
  group.Leaf<IntegrationUpdateCmd, CliContext>("update", "Update a specified integration.");
  group.Leaf<IntegrationDeleteCmd, CliContext>("delete", "Delete a specified integration.");
}

}  // namespace corvane::cli::commands
