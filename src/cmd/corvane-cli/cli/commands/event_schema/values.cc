// `event-schema` leaves on the values of one property (version-1 API): the
// replacement of all its value configurations from a CSV file over a client
// stream, their listing, and the searches of properties and values.
#include <map>
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "client/admin/node/node_client.h"
#include "client/admin/streams.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/event_schema/event_schema.h"
#include "cmd/corvane-cli/cli/commands/event_schema/csv.h"
#include "cmd/corvane-cli/cli/input_file.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using ConfigStream = client::admin::ReplaceEventPropertyValueConfigsStream;

// The configurations of one stream message add up to at most this many
// encoded bytes (each measured as a message of its own), except a single
// configuration that is larger by itself.
constexpr size_t kChunkBytes = 1 << 20;

struct ReplaceValueConfigsCmd {
  std::string name, property_key;
  InputFile configs;

  void Declare(Command& c) {
    c.Arg("name", &name).Help("Fully qualified event schema name. ex: nodes/node/eventSchemas/event-schema");
    c.Arg("property-key", &property_key).Help("Event schema property name to configure.");
    c.Arg("configs", &configs)
        .Help("Path to a CSV file containing the value configs to be replaced. The file should contain the "
              "following columns: value, display_name.");
  }

  Error Run(CliContext& ctx) {
    struct CloseAtEnd {
      InputFile& file;
      ~CloseAtEnd() { file.Close(); }
    } close_at_end{configs};
    if (!configs.file) return errors::Wrap(errors::New("file already closed"), "read header");

    CsvRecords csv(configs.file.get());
    std::vector<std::string> fields;
    if (Error err = csv.Read(fields)) return errors::Wrap(err, "read header");
    const std::map<std::string, size_t> columns = CsvColumns(fields);
    auto value_column = columns.find("value");
    if (value_column == columns.end()) return errors::New("missing column 'value'");
    auto display_name_column = columns.find("display_name");
    if (display_name_column == columns.end()) return errors::New("missing column 'display_name'");

    // One deadline covers the whole stream, from opening to the node's answer.
    auto node = ctx.Client();
    if (!node) return errors::Wrap(node.error(), "failed to open stream");
    lib::context::Context call_ctx = ctx.Context();
    auto stream = client::admin::OpenClientStream(
        (*node)->clients(), rpc::v1::ReplaceEventPropertyValueConfigsStream,
        [&](grpc::ClientContext* call) { return (*node)->PrepareCall(call_ctx, call); });
    if (!stream) return errors::Wrap(stream.error(), "failed to open stream");

    v1::ReplaceEventPropertyValueConfigsStreamRequest chunk;
    chunk.set_parent(name);
    chunk.set_property_key(property_key);
    size_t chunk_bytes = 0;
    auto send = [&]() -> Error {
      if ((*stream)->Send(chunk)) {
        // A send fails only once the stream is over (the node ended it, or
        // the deadline passed): closing it now sends nothing, and its end
        // gives the reason.
        auto end = (*stream)->CloseAndRecv();
        return errors::Wrap(end ? errors::ErrEOF() : end.error(), "failed to send chunk");
      }
      chunk.clear_configs();
      chunk_bytes = 0;
      return Error();
    };
    while (true) {
      Error err = csv.Read(fields);
      if (errors::Is(err, errors::ErrEOF())) {
        if (chunk.configs_size() > 0) {
          if (Error send_err = send()) return send_err;
        }
        break;
      }
      if (err) {
        // The node must not take the configurations sent so far for the
        // whole set: the stream is cancelled, never half-closed.
        (*stream)->context().TryCancel();
        stream->reset();
        return errors::Wrap(err, "failed to read CSV row");
      }
      v1::EventValueConfig config;
      config.set_value(fields[value_column->second]);
      config.set_display_name(fields[display_name_column->second]);
      const size_t size = config.ByteSizeLong();
      if (chunk_bytes + size > kChunkBytes && chunk.configs_size() > 0) {
        if (Error send_err = send()) return send_err;
      }
      *chunk.add_configs() = std::move(config);
      chunk_bytes += size;
    }
    auto reply = (*stream)->CloseAndRecv();
    if (!reply) return errors::Wrap(reply.error(), "failed to close stream");
    return PrintMessage(ctx, *reply);
  }
};

struct ListValueConfigsCmd {
  std::string name, property_key, page_token, order_by, filter;
  int32_t page_size = 0;

  void Declare(Command& c) {
    c.Arg("name", &name).Help("Fully qualified event schema name. ex: nodes/node/eventSchemas/event-schema");
    c.Arg("property-key", &property_key).Help("Event schema property name to list.");
    c.Flag("page-size", &page_size).Help("Max number of configs to return.");
    c.Flag("page-token", &page_token).Help("Page token from a previous list call.");
    c.Flag("order-by", &order_by).Help("Order by fields (value,display_name,create_time).");
    c.Flag("filter", &filter).Help("Filter (value,display_name).");
  }
  Error Run(CliContext& ctx) {
    v1::ListEventPropertyValueConfigsRequest req;
    req.set_parent(name);
    req.set_property_key(property_key);
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_order_by(order_by);
    req.set_filter(filter);
    return CallAndPrint(ctx, rpc::v1::ListEventPropertyValueConfigs, req);
  }
};

struct SearchPropertiesCmd {
  std::string event_schema, property, term;

  void Declare(Command& c) {
    c.Arg("key", &event_schema).Help("The event schema's name.");
    // Both are shown as <key>; the names tell them apart.
    c.Arg("property", &property).Placeholder("<key>").Help("The event schema property name.");
    c.Arg("term", &term).Help("Search terms.");
  }
  Error Run(CliContext& ctx) {
    v1::SearchEventSchemaPropertiesRequest req;
    req.set_event_schema(event_schema);
    req.mutable_search_term()->set_property(property);
    req.mutable_search_term()->set_term(term);
    return CallAndPrint(ctx, rpc::v1::SearchEventSchemaProperties, req);
  }
};

struct SearchValuesCmd {
  std::string query, page_token, filter;
  int32_t page_size = 0;

  void Declare(Command& c) {
    c.Arg("query", &query).Help("Substring, at least 3 characters.");
    c.Flag("page-size", &page_size).Help("Values per page (default 20, max 1000).");
    c.Flag("page-token", &page_token).Help("Token from a previous page.");
    c.Flag("filter", &filter)
        .Help("Restrict matches by event schema label, e.g. labels:'nodes/{node}/labels/{label}'; combine terms "
              "with AND or OR.");
  }
  Error Run(CliContext& ctx) {
    v1::SearchEventPropertyValuesRequest req;
    req.set_query(query);
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_filter(filter);
    return CallAndPrint(ctx, rpc::v1::SearchEventPropertyValues, req);
  }
};

}  // namespace

void DeclareEventSchemaValues(Command& group) {
  group.Leaf<ReplaceValueConfigsCmd, CliContext>("replace-value-configs",
                                                 "Replace all value configs for a specified event schema property.");
  group.Leaf<ListValueConfigsCmd, CliContext>("list-value-configs", "List value configs for an event schema property.");
  group.Leaf<SearchPropertiesCmd, CliContext>("search-properties", "Search event schema properties.");
  group.Leaf<SearchValuesCmd, CliContext>("search-values",
                                          "Search event property values across all event schemas of the node by "
                                          "substring.");
}

}  // namespace corvane::cli::commands
