// `alpha trait-schema`: trait schemas read through the version-1 API, the
// values the node has found for traits, and the value configurations of a
// schema (the display name of each value), replaced from a CSV file.
#include <map>
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/trait_schema/group.h"
#include "cmd/corvane-cli/cli/commands/event_schema/csv.h"
#include "cmd/corvane-cli/cli/input_file.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

struct TraitSchemaGetCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    v1::GetTraitSchemaRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetTraitSchema, req);
  }
};

struct TraitSchemaListCmd {
  std::string page_token, order_by, filter;
  int32_t page_size = 0, skip = 0;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Order trait schemas by a field according to AIP-132/ordering. Supported fields: name, display_name, "
              "create_time. ex: display_name, create_time desc");
    c.Flag("filter", &filter);
  }
  Error Run(CliContext& ctx) {
    v1::ListTraitSchemasRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_filter(filter);
    req.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListTraitSchemas, req);
  }
};

// The most the value configs of one replacement hold: far more than a
// trait's values come near.
constexpr size_t kMaxValueConfigsBytes = 16 << 20;

// Reads the whole file before the call: the node replaces the schema's set
// with what it is sent, so a file that fails half-way must send nothing. A
// header without records clears the set.
struct ReplaceTraitValueConfigsCmd {
  std::string name;
  InputFile configs;
  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Arg("configs", &configs)
        .Help("Path to a CSV file containing the value configs to be replaced. The file should contain the "
              "following columns: value, display_name.");
  }
  Error Run(CliContext& ctx) {
    struct CloseAtEnd {
      InputFile& file;
      ~CloseAtEnd() { file.Close(); }
    } close_at_end{configs};
    if (!configs.file) return errors::Wrap(errors::New("file already closed"), "failed to read CSV header");

    CsvRecords csv(configs.file.get());
    std::vector<std::string> fields;
    if (Error err = csv.Read(fields)) return errors::Wrap(err, "failed to read CSV header");
    const std::map<std::string, size_t> columns = CsvColumns(fields);
    size_t at[2] = {0, 0};
    const char* const kRequired[2] = {"value", "display_name"};
    for (int i = 0; i < 2; ++i) {
      auto column = columns.find(kRequired[i]);
      if (column == columns.end()) return errors::New("configs: missing required column {}", kRequired[i]);
      at[i] = column->second;
    }

    // Every config goes in one request, which holds at most
    // kMaxValueConfigsBytes: each config counts its texts and its room.
    constexpr size_t kConfigRoom = sizeof(v1::TraitValueConfig) + 2 * sizeof(std::string) + sizeof(void*);
    v1::ReplaceTraitValueConfigsRequest req;
    req.set_parent(name);
    size_t held = 0;
    while (true) {
      Error err = csv.Read(fields);
      if (errors::Is(err, errors::ErrEOF())) break;
      if (err) return errors::Wrap(err, "failed to read CSV row");
      held += kConfigRoom + fields[at[0]].size() + fields[at[1]].size();
      if (held > kMaxValueConfigsBytes) {
        return errors::Wrap(errors::New("value configs are over the {} byte limit of one request",
                                        kMaxValueConfigsBytes),
                            "failed to read CSV row");
      }
      v1::TraitValueConfig* config = req.add_configs();
      config->set_value(fields[at[0]]);
      config->set_display_name(fields[at[1]]);
    }
    return CallAndPrint(ctx, rpc::v1::ReplaceTraitValueConfigs, req, Output::kJson, /*print_empty=*/true);
  }
};

struct ListTraitValueConfigsCmd {
  std::string name, page_token, order_by, filter;
  int32_t page_size = 0;
  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("order-by", &order_by)
        .Help("Order value configs by a field according to AIP-132/ordering. Supported fields: name, value, "
              "display_name, create_time. ex: display_name, create_time desc");
    c.Flag("filter", &filter);
  }
  Error Run(CliContext& ctx) {
    v1::ListTraitValueConfigsRequest req;
    req.set_parent(name);
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_order_by(order_by);
    req.set_filter(filter);
    return CallAndPrint(ctx, rpc::v1::ListTraitValueConfigs, req);
  }
};

// One page only: the listing has no page token to follow.
struct ListTraitValuesCmd {
  std::string name, order_by, filter;
  int32_t page_size = 0;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Fully qualified trait schema name. ex: nodes/node1/traitSchemas/uuid");
    c.Flag("page-size", &page_size).Help("Max values to return (default 100, max 1000).");
    c.Flag("order-by", &order_by).Help("Order by field. Supported: cluster_count, value. ex: cluster_count desc");
    c.Flag("filter", &filter).Help("Substring filter on trait value.");
  }
  Error Run(CliContext& ctx) {
    v1::ListTraitValuesRequest req;
    req.set_parent(name);
    req.set_page_size(page_size);
    req.set_order_by(order_by);
    req.set_filter(filter);
    return CallAndPrint(ctx, rpc::v1::ListTraitValues, req);
  }
};

// The node checks the query's length.
struct SearchTraitValuesCmd {
  std::string query, page_token, filter;
  int32_t page_size = 0;
  void Declare(Command& c) {
    c.Arg("query", &query).Help("Substring, at least 3 characters.");
    c.Flag("page-size", &page_size).Help("Values per page (default 20, max 1000).");
    c.Flag("page-token", &page_token);
    c.Flag("filter", &filter).Help(
        "Restrict matches by trait schema label, e.g. labels:'nodes/{node}/labels/{label}'; combine terms with AND "
        "or OR.");
  }
  Error Run(CliContext& ctx) {
    v1::SearchTraitValuesRequest req;
    req.set_query(query);
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_filter(filter);
    return CallAndPrint(ctx, rpc::v1::SearchTraitValues, req);
  }
};

}  // namespace

void DeclareAlphaTraitSchema(Command& alpha) {
  Command& group = alpha.Group("trait-schema", "Trait Schema commands.");
  group.Leaf<TraitSchemaGetCmd, CliContext>("get", "Get a specified trait schema.");
  group.Leaf<TraitSchemaListCmd, CliContext>("list", "List all trait schemas.");
  group.Leaf<ReplaceTraitValueConfigsCmd, CliContext>("replace-value-configs",
                                                      "Replace all value configs for a specified trait schema.");
  group.Leaf<ListTraitValueConfigsCmd, CliContext>("list-value-configs",
                                                   "List all value configs for a specified trait schema.");
  group.Leaf<ListTraitValuesCmd, CliContext>(
      "list-values", "List discovered trait values with cluster counts from the iceberg dictionary.");
  group.Leaf<SearchTraitValuesCmd, CliContext>("search-values",
                                               "Search trait values across all traits of the node by substring.");
}

}  // namespace corvane::cli::commands
