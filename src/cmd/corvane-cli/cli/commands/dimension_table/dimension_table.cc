// `dimension-table`: reference tables of the node that event-schema columns
// can point to (version-1 API). The schema is written in the API's own JSON
// form; no kind names are converted. Attaching a file uploads it as an asset
// and prints the node's long-running operation without waiting for it.
#include <google/longrunning/operations.pb.h>
#include <google/protobuf/util/json_util.h>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/dimension_table/group.h"
#include "cmd/corvane-cli/cli/commands/shared/asset_upload.h"
#include "cmd/corvane-cli/cli/input_file.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

constexpr char kNameHelp[] = "The dimension table's name.";
constexpr char kSchemaHelp[] = "Schema of the attached asset.";

// Reads the JSON form of a dimension table schema: unknown members are
// errors, kinds are enumeration names or numbers.
errors::Result<v1::DimensionTable::Schema> ParseSchema(const std::string& text) {
  v1::DimensionTable::Schema schema;
  const auto status = google::protobuf::util::JsonStringToMessage(text, &schema);
  if (!status.ok()) {
    // The parser's first line says what is wrong; the others point into the text.
    std::string reason(status.message());
    reason = reason.substr(0, reason.find('\n'));
    return errors::Fail(errors::Wrap(errors::New(std::move(reason)), "protojson.Unmarshal"));
  }
  return schema;
}

struct DimensionTableCreateCmd {
  std::string id, schema;

  void Declare(Command& c) {
    c.Arg("id", &id).Help("The dimension table's identifier.");
    c.Arg("schema", &schema).Help(kSchemaHelp);
  }
  Error Run(CliContext& ctx) {
    if (schema.empty()) return errors::New("missing dimension table schema");
    auto parsed = ParseSchema(schema);
    if (!parsed) return parsed.error();
    v1::CreateDimensionTableRequest req;
    req.set_dimension_table_id(id);
    *req.mutable_dimension_table()->mutable_schema() = std::move(*parsed);
    return CallAndPrint(ctx, rpc::v1::CreateDimensionTable, req);
  }
};

struct DimensionTableUpdateCmd {
  std::string key, schema;
  bool allow_missing = false;

  void Declare(Command& c) {
    c.Arg("key", &key).Help(kNameHelp);
    c.Arg("schema", &schema).Help(kSchemaHelp);
    c.Flag("allow-missing", &allow_missing)
        .Help("If this flag is set, the command will create the dimension table if it does not exist.");
  }
  Error Run(CliContext& ctx) {
    auto parsed = ParseSchema(schema);
    if (!parsed) return parsed.error();
    v1::GetDimensionTableRequest get;
    get.set_name(key);
    auto table = ctx.Call(rpc::v1::GetDimensionTable, get);
    if (!table) return table.error();
    *table->mutable_schema() = std::move(*parsed);
    v1::UpdateDimensionTableRequest req;
    *req.mutable_dimension_table() = std::move(*table);
    req.set_allow_missing(allow_missing);
    return CallAndPrint(ctx, rpc::v1::UpdateDimensionTable, req);
  }
};

struct DimensionTableGetCmd {
  std::string key;

  void Declare(Command& c) { c.Arg("key", &key).Help(kNameHelp); }
  Error Run(CliContext& ctx) {
    v1::GetDimensionTableRequest req;
    req.set_name(key);
    return CallAndPrint(ctx, rpc::v1::GetDimensionTable, req);
  }
};

struct DimensionTableListCmd {
  bool show_deleted = false;

  void Declare(Command& c) {
    c.Flag("show-deleted", &show_deleted)
        .Help("If this flag is set, the command will show the dimension tables even if they are soft deleted.");
  }
  Error Run(CliContext& ctx) {
    v1::ListDimensionTablesRequest req;
    req.set_show_deleted(show_deleted);
    return CallAndPrint(ctx, rpc::v1::ListDimensionTables, req);
  }
};

struct DimensionTableDeleteCmd {
  std::string key;
  bool allow_missing = false;

  void Declare(Command& c) {
    c.Arg("key", &key).Help(kNameHelp);
    c.Flag("allow-missing", &allow_missing)
        .Help("If this flag is set, the command will not fail if the dimension table does not exist.");
  }
  Error Run(CliContext& ctx) {
    v1::DeleteDimensionTableRequest req;
    req.set_name(key);
    req.set_allow_missing(allow_missing);
    return CallAndPrint(ctx, rpc::v1::DeleteDimensionTable, req, Output::kJson, /*print_empty=*/true);
  }
};

struct DimensionTableAttachAssetCmd {
  std::string name;
  std::optional<InputFile> file;

  void Declare(Command& c) {
    c.Arg("name", &name).Help(kNameHelp);
    c.Flag("file", &file).Placeholder("<path>").Help("Path to the dimension table file.");
  }
  Error Run(CliContext& ctx) {
    auto asset = MaybeUploadAsset(ctx, file ? &*file : nullptr, /*is_public=*/false);
    if (file) file->Close();
    if (!asset) return asset.error();
    v1::AttachDimensionTableAssetRequest req;
    req.set_name(name);
    req.set_asset(*asset);
    return CallAndPrint(ctx, rpc::v1::AttachDimensionTableAsset, req);
  }
};

}  // namespace

void DeclareDimensionTable(Command& root) {
  Command& group = root.Group("dimension-table", "Dimension table commands");
  group.Leaf<DimensionTableCreateCmd, CliContext>("create", "Create a dimension table.");
  group.Leaf<DimensionTableUpdateCmd, CliContext>("update", "Update a dimension table.");
  group.Leaf<DimensionTableGetCmd, CliContext>("get", "Get a dimension table.");
  group.Leaf<DimensionTableListCmd, CliContext>("list", "List dimension tables.");
  group.Leaf<DimensionTableDeleteCmd, CliContext>("delete", "Delete a dimension table.");
  group.Leaf<DimensionTableAttachAssetCmd, CliContext>("attach-asset", "Attach an asset to a dimension table.");
}

}  // namespace corvane::cli::commands
