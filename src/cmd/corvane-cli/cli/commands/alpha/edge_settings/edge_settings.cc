// `alpha edge-settings`: the node-wide edge settings, with the per-region
// time-outs of the edge endpoints and resolvers changed from a compact text
// form, one region per value: "us-east1=profile:5s;targeting:10s" or "clear".
#include <map>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/edge_settings/group.h"
#include "lib/timex/duration.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using lib::errors::Result;
namespace v1 = ::corvane::admin::v1alpha;
using RegionTimeout = v1::EdgeSettings::RegionTimeout;
using EndpointTimeout = RegionTimeout::EndpointTimeout;
using ResolverTimeout = RegionTimeout::ResolverTimeout;

// Region to its entries in the order written; `clear` when the one value was
// "clear".
template <typename Entry>
struct TimeoutConfig {
  std::map<std::string, std::vector<Entry>> regions;
  bool clear = false;
};

// Reads "region=name:duration;name:duration" values of one kind ("endpoint"
// or "resolver"); a later value for a region replaces the earlier one.
template <typename Entry, typename Maker>
Result<TimeoutConfig<Entry>> ParseTimeoutConfig(const std::vector<std::string>& values, std::string_view kind,
                                                Maker make) {
  TimeoutConfig<Entry> config;
  if (values.size() == 1 && lib::unicode::ToLower(lib::unicode::TrimSpace(values[0])) == "clear") {
    config.clear = true;
    return config;
  }
  for (const std::string& value : values) {
    size_t eq = value.find('=');
    if (eq == std::string::npos) {
      return lib::errors::Fail(lib::errors::New("invalid {0} timeout format, expected region={0}:duration;{0}:duration", kind));
    }
    std::string region(lib::unicode::TrimSpace(std::string_view(value).substr(0, eq)));
    std::string_view rest = lib::unicode::TrimSpace(std::string_view(value).substr(eq + 1));
    std::vector<Entry> entries;
    size_t start = 0;
    while (start <= rest.size()) {
      size_t semi = rest.find(';', start);
      if (semi == std::string_view::npos) semi = rest.size();
      std::string_view piece = lib::unicode::TrimSpace(rest.substr(start, semi - start));
      start = semi + 1;
      if (piece.empty()) continue;
      size_t colon = piece.find(':');
      if (colon == std::string_view::npos) {
        return lib::errors::Fail(lib::errors::New("invalid {0} timeout format, expected {0}:duration", kind));
      }
      std::string name(lib::unicode::TrimSpace(piece.substr(0, colon)));
      auto d = lib::timex::ParseDuration(lib::unicode::TrimSpace(piece.substr(colon + 1)));
      if (!d) return lib::errors::Fail(lib::errors::Wrap(d.error(), "failed to parse duration for {} {}", kind, name));
      google::protobuf::Duration timeout;
      timeout.set_seconds(d->count() / 1000000000);
      timeout.set_nanos(static_cast<int32_t>(d->count() % 1000000000));
      entries.push_back(make(name, timeout));
    }
    config.regions[region] = std::move(entries);
  }
  return config;
}

Result<TimeoutConfig<EndpointTimeout>> ParseRegionTimeouts(const std::vector<std::string>& values) {
  return ParseTimeoutConfig<EndpointTimeout>(values, "endpoint", [](const std::string& name,
                                                                    const google::protobuf::Duration& timeout) {
    EndpointTimeout e;
    e.set_endpoint(name);
    *e.mutable_timeout() = timeout;
    return e;
  });
}

Result<TimeoutConfig<ResolverTimeout>> ParseResolverTimeouts(const std::vector<std::string>& values) {
  return ParseTimeoutConfig<ResolverTimeout>(values, "resolver", [](const std::string& name,
                                                                    const google::protobuf::Duration& timeout) {
    ResolverTimeout r;
    r.set_resolver(name);
    *r.mutable_timeout() = timeout;
    return r;
  });
}

// Writes parsed lists of one kind into the region index: with the clear mark
// every region's list of that kind is emptied; otherwise each parsed region's
// list is replaced whole, and a region not yet indexed is added with it.
template <typename Entry, typename List>
void UpdateRegionTimeouts(std::vector<RegionTimeout>& index, const TimeoutConfig<Entry>& parsed,
                          List* (RegionTimeout::*list)()) {
  if (parsed.clear) {
    for (RegionTimeout& r : index) (r.*list)()->Clear();
    return;
  }
  for (const auto& [region, entries] : parsed.regions) {
    RegionTimeout* target = nullptr;
    for (RegionTimeout& r : index) {
      if (r.region() == region) target = &r;
    }
    if (target == nullptr) {
      target = &index.emplace_back();
      target->set_region(region);
    }
    List* l = (target->*list)();
    l->Clear();
    for (const Entry& e : entries) *l->Add() = e;
  }
}

struct EdgeSettingsGetCmd {
  void Declare(Command&) {}

  Error Run(CliContext& ctx) {
    return CallAndPrint(ctx, rpc::v1::GetEdgeSettings, v1::GetEdgeSettingsRequest());
  }
};

struct EdgeSettingsUpdateCmd {
  std::vector<std::string> endpoint_timeouts;
  std::vector<std::string> resolver_timeouts;
  bool validate_only = false;

  void Declare(Command& c) {
    c.Flag("endpoint-timeouts", &endpoint_timeouts)
        .Placeholder("<region=endpoint:duration;...>")
        .Help("Region timeout configurations (overrides entire array). Format: "
              "region=endpoint:duration;endpoint:duration (semicolon-separated). Use --endpoint-timeouts clear to "
              "clear all settings. Example: us-east1=profile:5s;targeting:10s or clear");
    c.Flag("resolver-timeouts", &resolver_timeouts)
        .Placeholder("<region=resolver:duration;...>")
        .Help("Region resolver timeout configurations. Format: region=resolver:duration;resolver:duration "
              "(semicolon-separated). Use --resolver-timeouts clear to clear all settings. Example: "
              "us-east1=liveramp:2s;uid2:3s or clear");
    c.Flag("validate-only", &validate_only).Help("Don't update the edge settings, only validate.");
  }

  Error Run(CliContext& ctx) {
    auto settings = ctx.Call(rpc::v1::GetEdgeSettings, v1::GetEdgeSettingsRequest());
    if (!settings) return settings.error();
    // One entry per region; a later entry of a region drops the earlier one.
    std::vector<RegionTimeout> index;
    for (const RegionTimeout& r : settings->region_timeouts()) {
      std::erase_if(index, [&r](const RegionTimeout& seen) { return seen.region() == r.region(); });
      index.push_back(r);
    }
    if (!endpoint_timeouts.empty()) {
      auto parsed = ParseRegionTimeouts(endpoint_timeouts);
      if (!parsed) return lib::errors::Wrap(parsed.error(), "parseRegionTimeouts");
      UpdateRegionTimeouts(index, *parsed, &RegionTimeout::mutable_endpoint_timeouts);
    }
    if (!resolver_timeouts.empty()) {
      auto parsed = ParseResolverTimeouts(resolver_timeouts);
      if (!parsed) return lib::errors::Wrap(parsed.error(), "parseResolverTimeouts");
      UpdateRegionTimeouts(index, *parsed, &RegionTimeout::mutable_resolver_timeouts);
    }
    settings->clear_region_timeouts();
    for (RegionTimeout& r : index) *settings->add_region_timeouts() = std::move(r);

    v1::UpdateEdgeSettingsRequest request;
    *request.mutable_edge_settings() = std::move(*settings);
    request.set_validate_only(validate_only);
    return CallAndPrint(ctx, rpc::v1::UpdateEdgeSettings, request);
  }
};

}  // namespace

void DeclareAlphaEdgeSettings(Command& alpha) {
  Command& group = alpha.Group("edge-settings", "Edge settings commands.");
  group.Leaf<EdgeSettingsGetCmd, CliContext>("get", "Get edge settings.");
  group.Leaf<EdgeSettingsUpdateCmd, CliContext>("update", "Update edge settings.");
}

}  // namespace corvane::cli::commands
