// `alpha edge-events-enrichment`: which page events the edge records as
// events of the node, and which of their properties each keeps.
#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/edge_events_enrichment/group.h"
#include "lib/edgeeventsenrichment/catalog.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using lib::errors::Result;
namespace v1 = ::corvane::admin::v1alpha;
using Selection = v1::EdgeEventsEnrichmentConfig::Selection;

// One selection per value "event_type:prop1,prop2", in order; duplicates and
// names outside the catalog go to the node as they are.
Result<std::vector<Selection>> ParseEdgeEventsEnrichmentSelections(const std::vector<std::string>& values) {
  std::vector<Selection> out;
  for (const std::string& value : values) {
    size_t colon = value.find(':');
    if (colon == std::string::npos) {
      return lib::errors::Fail(
          lib::errors::New("invalid --event {}: expected event_type:prop1,prop2", lib::unicode::Quote(value)));
    }
    std::string_view event_type = lib::unicode::TrimSpace(std::string_view(value).substr(0, colon));
    if (event_type.empty()) {
      return lib::errors::Fail(lib::errors::New("invalid --event {}: event_type is empty", lib::unicode::Quote(value)));
    }
    Selection& s = out.emplace_back();
    s.set_event_type(std::string(event_type));
    std::string_view props = std::string_view(value).substr(colon + 1);
    size_t start = 0;
    while (start <= props.size()) {
      size_t comma = props.find(',', start);
      if (comma == std::string_view::npos) comma = props.size();
      std::string_view p = lib::unicode::TrimSpace(props.substr(start, comma - start));
      if (!p.empty()) s.add_properties(std::string(p));
      start = comma + 1;
    }
  }
  return out;
}

// The catalog as the update command's further help.
std::string EdgeEventsEnrichmentCatalogHelp() {
  std::string out = "Available Events and Properties:\n\n";
  for (const auto& event : lib::edgeeventsenrichment::Catalog()) {
    std::string names;
    for (const auto& p : event.properties) names += (names.empty() ? "" : ", ") + std::string(p.name);
    out += "\t" + std::string(event.event_type) + "\n";
    out += "\t\tproperties: " + names + "\n";
  }
  out += "\nExample:\n";
  out += "\tcorvane-cli alpha edge-events-enrichment update\n";
  out += "\t\t--event=edge_events_bid_won:cpm,bidder\n";
  out += "\t\t--event=edge_events_context:pathname,referrer\n";
  return out;
}

struct EdgeEventsEnrichmentGetCmd {
  void Declare(Command&) {}

  Error Run(CliContext& ctx) {
    return CallAndPrint(ctx, rpc::v1::GetEdgeEventsEnrichmentConfig,
                        v1::GetEdgeEventsEnrichmentConfigRequest());
  }
};

struct EdgeEventsEnrichmentUpdateCmd {
  std::vector<std::string> event;  // one selection per text, its commas kept

  void Declare(Command& c) {
    c.ExtraHelp(EdgeEventsEnrichmentCatalogHelp());
    c.Flag("event", &event)
        .Required()
        .KeepCommas()
        .Placeholder("<event_type>:<prop1>,<prop2>")
        .Help("Selection entry. Format: event_type:prop1,prop2. Repeat once per event_type. The full --event set "
              "replaces the current selection. Dropping an event_type from --event leaves its EventSchema intact; "
              "removing a property from a still-selected event_type rewrites its EventSchema.");
  }

  Error Run(CliContext& ctx) {
    auto selections = ParseEdgeEventsEnrichmentSelections(event);
    if (!selections) return selections.error();
    v1::UpdateEdgeEventsEnrichmentConfigRequest request;
    for (Selection& s : *selections) *request.mutable_edge_events_enrichment_config()->add_selections() = std::move(s);
    return CallAndPrint(ctx, rpc::v1::UpdateEdgeEventsEnrichmentConfig, request);
  }
};

}  // namespace

void DeclareAlphaEdgeEventsEnrichment(Command& alpha) {
  Command& group = alpha.Group("edge-events-enrichment", "Edge Events Enrichment commands.");
  group.Leaf<EdgeEventsEnrichmentGetCmd, CliContext>("get", "Get Edge Events Enrichment config.");
  group.Leaf<EdgeEventsEnrichmentUpdateCmd, CliContext>("update", "Update Edge Events Enrichment config.");
}

}  // namespace corvane::cli::commands
