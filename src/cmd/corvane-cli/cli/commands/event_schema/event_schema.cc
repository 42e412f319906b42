// `event-schema`: the types of events that the node ingests, with their
// columns (version-1 API). Columns are written as a JSON array with short kind
// names, and every schema prints with the short names again.
#include <optional>
#include <string>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/event_schema/columns.h"
#include "cmd/corvane-cli/cli/commands/event_schema/event_schema.h"
#include "cmd/corvane-cli/cli/commands/event_schema/group.h"
#include "cmd/corvane-cli/cli/commands/trait_schema/kind_names.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

constexpr char kColumnsHelp[] =
    "\nThe supported column kinds are bool, int, float, string and list, passing a list\n"
    "type requires to specify the delimiter of the list.\n\n"
    "The schema must be a valid JSON object with the following format:\n"
    "\t[\n\t\t{\n\t\t\t\"bigquery_column_name\": \"column_name\",\n\t\t\t\"name\": \"property-name\",\n"
    "\t\t\t\"type\": \"column-type\",\n\t\t},\n\t]\n\n"
    "Where the type is one of the supported column kinds and the delimiter is only\n"
    "required when the type is list.\n"
    "\t{\n\t\t\"kind\": \"list\",\n\t\t\"value_type\": {\n\t\t\t\"kind\": \"string\"\n\t\t},\n"
    "\t\t\"delimiter\": \",\"\n\t}\n";

constexpr char kLabelsHelp[] =
    "Comma separated list of label resource names (nodes/{node}/labels/{label}) to attach to the event schema.";

// The text of --labels split at every comma, pieces unchanged: "" is one
// empty label.
void SetLabels(const std::string& text, v1::EventSchema& schema) {
  schema.clear_labels();
  size_t begin = 0;
  while (true) {
    const size_t comma = text.find(',', begin);
    schema.add_labels(text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
}

struct EventSchemaCreateCmd {
  std::string id, display_name, event_type, columns, description;
  std::optional<std::string> labels;

  void Declare(Command& c) {
    c.Arg("id", &id).Help("The event schema's identifier.");
    c.Arg("display-name", &display_name).Help("The event schema's display name.");
    c.Arg("type", &event_type).Help("The event type for this schema.");
    c.Arg("columns", &columns).Help("The event schema's columns.");
    c.Flag("description", &description).Placeholder("<description>").Help("The event schema's description.");
    c.Flag("labels", &labels).Help(kLabelsHelp);
    c.ExtraHelp(kColumnsHelp);
  }
  Error Run(CliContext& ctx) {
    auto schema = ParseSchemaColumns(columns);
    if (!schema) return schema.error();
    v1::CreateEventSchemaRequest req;
    req.set_event_schema_id(id);
    v1::EventSchema* event_schema = req.mutable_event_schema();
    event_schema->set_display_name(display_name);
    event_schema->set_event_type(event_type);
    event_schema->set_description(description);
    *event_schema->mutable_schema() = std::move(*schema);
    if (labels) SetLabels(*labels, *event_schema);
    auto created = ctx.Call(rpc::v1::CreateEventSchema, req);
    if (!created) return created.error();
    return PrintWithShortKindNames(ctx, *created);
  }
};

struct EventSchemaUpdateCmd {
  std::string key, display_name, columns, description;
  bool allow_missing = false, clear_labels = false;
  std::optional<std::string> labels;

  void Declare(Command& c) {
    c.Arg("key", &key).Help("The event's name.");
    c.Arg("display-name", &display_name).Help("The event schema's display name.");
    c.Arg("columns", &columns).Help("The event schema's columns.");
    c.Flag("description", &description).Placeholder("<description>").Help("The event schema's description.");
    c.Flag("allow-missing", &allow_missing)
        .Help("If this flag is set, the command will create the event schema if it does not exist.");
    c.Flag("clear-labels", &clear_labels).Help("Pass flag to remove all labels from the event schema.");
    c.Flag("labels", &labels).Help(kLabelsHelp);
    c.Exclusive({"clear-labels", "labels"});
    c.ExtraHelp(kColumnsHelp);
  }
  Error Run(CliContext& ctx) {
    v1::GetEventSchemaRequest get;
    get.set_name(key);
    auto event_schema = ctx.Call(rpc::v1::GetEventSchema, get);
    if (!event_schema) return event_schema.error();
    auto schema = ParseSchemaColumns(columns);
    if (!schema) return schema.error();
    *event_schema->mutable_schema() = std::move(*schema);
    event_schema->set_display_name(display_name);
    event_schema->set_description(description);  // cleared when not given
    if (clear_labels) {
      event_schema->clear_labels();
    } else if (labels) {
      SetLabels(*labels, *event_schema);
    }
    v1::UpdateEventSchemaRequest req;
    *req.mutable_event_schema() = std::move(*event_schema);
    req.set_allow_missing(allow_missing);
    auto updated = ctx.Call(rpc::v1::UpdateEventSchema, req);
    if (!updated) return updated.error();
    return PrintWithShortKindNames(ctx, *updated);
  }
};

struct EventSchemaGetCmd {
  std::string key;

  void Declare(Command& c) { c.Arg("key", &key).Help("The event's name."); }
  Error Run(CliContext& ctx) {
    v1::GetEventSchemaRequest req;
    req.set_name(key);
    auto event_schema = ctx.Call(rpc::v1::GetEventSchema, req);
    if (!event_schema) return event_schema.error();
    return PrintWithShortKindNames(ctx, *event_schema);
  }
};

struct EventSchemaListCmd {
  void Declare(Command&) {}
  Error Run(CliContext& ctx) {
    auto reply = ctx.Call(rpc::v1::ListEventSchemas, v1::ListEventSchemasRequest());
    if (!reply) return reply.error();
    return PrintWithShortKindNames(ctx, *reply);
  }
};

struct EventSchemaDeleteCmd {
  std::string key;
  bool allow_missing = false;

  void Declare(Command& c) {
    c.Arg("key", &key).Help("The event's name.");
    c.Flag("allow-missing", &allow_missing)
        .Help("If this flag is set, the command will not fail if the event schema does not exist.");
  }
  Error Run(CliContext& ctx) {
    v1::DeleteEventSchemaRequest req;
    req.set_name(key);
    req.set_allow_missing(allow_missing);
    return CallAndPrint(ctx, rpc::v1::DeleteEventSchema, req, Output::kJson, /*print_empty=*/true);
  }
};

}  // namespace

void DeclareEventSchema(Command& root) {
  Command& group = root.Group("event-schema", "Event schema commands");
  group.Leaf<EventSchemaCreateCmd, CliContext>("create", "Create an event schema.");
  group.Leaf<EventSchemaUpdateCmd, CliContext>("update", "Update an event schema.");
  group.Leaf<EventSchemaGetCmd, CliContext>("get", "Get an event schema.");
  group.Leaf<EventSchemaListCmd, CliContext>("list", "List event schemas.");
  group.Leaf<EventSchemaDeleteCmd, CliContext>("delete", "Delete an event schema.");
  DeclareEventSchemaValues(group);
}

}  // namespace corvane::cli::commands
