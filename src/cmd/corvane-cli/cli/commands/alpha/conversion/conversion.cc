// `alpha conversion` and `alpha conversion-sync`: the conversions that tie an
// event type of the node to a Floodlight activity of a destination, and the
// history of their syncs (version-1 API).
#include <cstdint>
#include <optional>
#include <string>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/conversion/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

// The list flags under a destination. Deleted items cannot be asked for:
// --show-deleted is taken and has no field to go to.
struct DestinationListFlags {
  std::string parent, page_token, order_by, filter;
  int32_t page_size = 0, skip = 0;
  bool show_deleted = false;

  void Declare(Command& c, const char* order_by_help) {
    c.Arg("parent", &parent);
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by).Help(order_by_help);
    c.Flag("filter", &filter);
    c.Flag("show-deleted", &show_deleted);
  }

  template <typename Request>
  void CopyTo(Request& req) const {
    req.set_parent(parent);
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_filter(filter);
    req.set_order_by(order_by);
  }
};

struct ConversionGetCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    v1::GetConversionRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetConversion, req);
  }
};

struct ConversionListCmd {
  DestinationListFlags list;
  void Declare(Command& c) {
    list.Declare(c,
                 "Order conversions by a field according to AIP-132/ordering. Supported fields: name, display_name, "
                 "create_time, update_time, delete_time, impression_lookback_duration, click_lookback_duration. ex: "
                 "'display_name, update_time desc'");
  }
  Error Run(CliContext& ctx) {
    v1::ListConversionsRequest req;
    list.CopyTo(req);
    return CallAndPrint(ctx, rpc::v1::ListConversions, req);
  }
};

// The activity id is read as a 32-bit integer, the width of its field, so a
// larger number is refused instead of reaching the node cut down.
struct ConversionCreateCmd {
  std::string destination, display_name, event_type, event_property, id, description;
  int32_t floodlight_activity_id = 0;
  void Declare(Command& c) {
    c.Arg("destination", &destination);
    c.Arg("display-name", &display_name);
    c.Arg("floodlight-activity-id", &floodlight_activity_id);
    c.Arg("event-type", &event_type);
    c.Arg("event-property", &event_property);
    c.Flag("id", &id).Help(
        "Unique identifier for the conversion, this will set the fully qualified name for the conversion. If not "
        "provided, the API will auto-generate the ID");
    c.Flag("description", &description);
  }
  Error Run(CliContext& ctx) {
    v1::CreateConversionRequest req;
    req.set_parent(destination);
    req.set_conversion_id(id);
    v1::Conversion* conversion = req.mutable_conversion();
    conversion->set_display_name(display_name);
    conversion->set_flood_light_activity_id(floodlight_activity_id);
    conversion->set_event_type(event_type);
    conversion->set_event_property(event_property);
    conversion->set_description(description);
    return CallAndPrint(ctx, rpc::v1::CreateConversion, req);
  }
};

// Reads the conversion, replaces the fields whose flags were given (also
// with an empty value) and writes it back whole, without an update mask.
struct ConversionUpdateCmd {
  std::string name;
  std::optional<std::string> display_name, event_type, event_property, description;
  std::optional<int32_t> floodlight_activity_id;
  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Flag("display-name", &display_name);
    c.Flag("floodlight-activity-id", &floodlight_activity_id);
    c.Flag("event-type", &event_type);
    c.Flag("event-property", &event_property);
    c.Flag("description", &description);
  }
  Error Run(CliContext& ctx) {
    v1::GetConversionRequest get;
    get.set_name(name);
    auto conversion = ctx.Call(rpc::v1::GetConversion, get);
    if (!conversion) return conversion.error();
    if (display_name) conversion->set_display_name(*display_name);
    if (description) conversion->set_description(*description);
    if (floodlight_activity_id) conversion->set_flood_light_activity_id(*floodlight_activity_id);
    if (event_type) conversion->set_event_type(*event_type);
    if (event_property) conversion->set_event_property(*event_property);
    v1::UpdateConversionRequest req;
    *req.mutable_conversion() = std::move(*conversion);
    return CallAndPrint(ctx, rpc::v1::UpdateConversion, req);
  }
};

struct ConversionDeleteCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    v1::DeleteConversionRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::DeleteConversion, req, Output::kJson, /*print_empty=*/true);
  }
};

struct ConversionSyncListCmd {
  DestinationListFlags list;
  void Declare(Command& c) { list.Declare(c, ""); }
  Error Run(CliContext& ctx) {
    v1::ListConversionSyncsRequest req;
    list.CopyTo(req);
    return CallAndPrint(ctx, rpc::v1::ListConversionSyncs, req);
  }
};

}  // namespace

void DeclareAlphaConversion(Command& alpha) {
  Command& group = alpha.Group("conversion", "Conversion commands.");
  group.Leaf<ConversionGetCmd, CliContext>("get", "Get a specified conversion");
  group.Leaf<ConversionListCmd, CliContext>("list", "List all conversions");
  group.Leaf<ConversionCreateCmd, CliContext>("create", "Create a conversion");
  group.Leaf<ConversionUpdateCmd, CliContext>("update", "Update a conversion");
  group.Leaf<ConversionDeleteCmd, CliContext>("delete", "Delete a conversion");
  alpha.Group("conversion-sync", "Conversion Sync commands.")
      .Leaf<ConversionSyncListCmd, CliContext>("list", "List all conversion syncs.");
}

}  // namespace corvane::cli::commands
