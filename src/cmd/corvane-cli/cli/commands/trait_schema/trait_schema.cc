// `trait-schema`: the declared traits of the node's profiles (version-0 API),
// singly or in batches from a JSON file. Value types are written and printed
// with the short kind names (trait_kind_names.h); a new trait without labels
// gets the node's labels named "default".
#include <google/protobuf/empty.pb.h>

#include "admin/v0/common.pb.h"
#include "admin/v0/labels.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/trait_schemas.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/trait_schema/build.h"
#include "cmd/corvane-cli/cli/commands/trait_schema/group.h"
#include "cmd/corvane-cli/cli/commands/trait_schema/kind_names.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using TraitType = ::admin::TraitSchema::Type;
using Labels = google::protobuf::RepeatedPtrField<::admin::Label>;

constexpr char kLabelsHelp[] =
    "Comma separated list of label IDs to filter on trait schemas that have those labels attached.";

// The example of a value type, shared by the help of create and update
// (create's has an empty line after "like so:").
std::string SchemaTypeHelp(bool blank_line) {
  return std::string("\nThe possible kinds are bool, int, float, string and list.\n"
                     "schema_type should be formated as json like so:\n") +
         (blank_line ? "\n" : "") +
         "{\n\t\"kind\": \"list\",\n\t\"list_value\": {\n\t\t\"kind\": \"int\",\n\t},\n\t\"delimiter\": \",\",\n}";
}

// The labels of the node named "default" in any letter case, from the one
// page the node answers to an empty request.
errors::Result<Labels> DefaultTraitLabels(CliContext& ctx) {
  auto reply = ctx.Call(rpc::v0::ListLabels, ::admin::ListLabelsRequest());
  if (!reply) return errors::Fail(reply.error());
  Labels out;
  for (const ::admin::Label& label : reply->data()) {
    if (lib::unicode::ToLower(label.name()) == "default") *out.Add() = label;
  }
  return out;
}

// What create and update share.
struct TraitSchemaParams {
  std::optional<std::string> name, description;
  std::optional<std::vector<int32_t>> labels;

  void Declare(Command& c) {
    c.Flag("name", &name).Placeholder("<name>").Help("Name for the trait.");
    c.Flag("description", &description).Placeholder("<description>").Help("Description for the trait.");
    c.Flag("labels", &labels).Help(kLabelsHelp);
  }
};

struct TraitSchemaCreateCmd {
  std::string key, schema_type, trait_name;
  TraitSchemaParams params;

  void Declare(Command& c) {
    c.Arg("key", &key).Help("The trait's key.");
    c.Arg("schema_type", &schema_type);
    c.Arg("trait_name", &trait_name).Help("The name of the column in bigquery of this trait.");
    params.Declare(c);
    c.ExtraHelp(SchemaTypeHelp(true));
  }
  Error Run(CliContext& ctx) {
    auto schema = BuildTraitSchema(key, schema_type, trait_name, params.name, params.description, params.labels);
    if (!schema) return schema.error();
    if (!params.labels) {
      auto labels = DefaultTraitLabels(ctx);
      if (!labels) return labels.error();
      *schema->mutable_labels() = std::move(*labels);
    }
    ::admin::CreateTraitSchemaRequest req;
    *req.mutable_schema() = std::move(*schema);
    auto created = ctx.Call(rpc::v0::CreateTraitSchema, req);
    if (!created) return created.error();
    return PrintWithShortKindNames(ctx, *created);
  }
};

struct TraitSchemaBatchCreateCmd {
  InputFile path;

  void Declare(Command& c) {
    c.Arg("path", &path).Help("Path to a JSON file holding an array of trait definitions.");
    c.ExtraHelp(
        "\nThe file must contain a JSON array of trait definitions. Each entry mirrors the create\n"
        "command; schema_type uses the kinds bool, int, float, string and list. Example:\n\n"
        "[\n\t{\"key\": \"age\", \"schema_type\": {\"kind\": \"int\"}, \"bigquery_column_name\": \"age\"},\n"
        "\t{\n\t\t\"key\": \"interests\",\n"
        "\t\t\"schema_type\": {\"kind\": \"list\", \"list_value\": {\"kind\": \"string\"}, \"delimiter\": \",\"},\n"
        "\t\t\"bigquery_column_name\": \"interests\",\n\t\t\"name\": \"Interests\",\n\t\t\"labels\": [1, 2]\n\t}\n]");
  }
  Error Run(CliContext& ctx) {
    auto content = path.ReadAll(kDefinitionsFile);
    path.Close();
    if (!content) return errors::Wrap(content.error(), "read file");
    auto defs = DecodeTraitDefinitions(*content);
    if (!defs) return defs.error();
    if (defs->empty()) return errors::New("file must contain at least one trait definition");

    // Every definition is checked before the first call.
    ::admin::BatchCreateTraitSchemasRequest req;
    bool needs_defaults = false;
    for (const TraitDefinition& def : *defs) {
      std::optional<std::vector<int32_t>> labels;
      if (!def.labels.empty()) labels = def.labels;
      auto schema = BuildTraitSchema(def.key, def.schema_type, def.bigquery_column_name, def.name,
                                     def.description, labels);
      if (!schema) return errors::Wrap(schema.error(), "trait {}", lib::unicode::Quote(def.key));
      needs_defaults = needs_defaults || !labels;
      *req.add_requests()->mutable_schema() = std::move(*schema);
    }
    if (needs_defaults) {
      auto defaults = DefaultTraitLabels(ctx);
      if (!defaults) return errors::Wrap(defaults.error(), "defaultTraitLabels");
      for (::admin::CreateTraitSchemaRequest& r : *req.mutable_requests()) {
        if (r.schema().labels().empty()) *r.mutable_schema()->mutable_labels() = *defaults;
      }
    }
    auto created = ctx.Call(rpc::v0::BatchCreateTraitSchemas, req);
    if (!created) return created.error();
    return PrintWithShortKindNames(ctx, *created);
  }
};

struct TraitSchemaUpdateCmd {
  std::string key, schema_type;
  std::optional<bool> deprecated;
  TraitSchemaParams params;

  void Declare(Command& c) {
    c.Arg("key", &key).Help("The trait's key.");
    c.Arg("schema_type", &schema_type);
    c.Flag("deprecated", &deprecated)
        .Help("Mark the trait as deprecated. Deprecated traits cannot be referenced in new or updated resources "
              "and cannot be undeprecated.");
    params.Declare(c);
    c.ExtraHelp(SchemaTypeHelp(false));
  }
  Error Run(CliContext& ctx) {
    ::admin::GetTraitSchemaRequest get;
    get.set_key(key);
    auto schema = ctx.Call(rpc::v0::GetTraitSchema, get);
    if (!schema) return schema.error();
    if (params.name) schema->set_name(*params.name);
    if (params.description) schema->set_description(*params.description);
    if (deprecated) schema->set_deprecated(*deprecated);
    // An empty type keeps the stored one; the column cannot change.
    if (!schema_type.empty()) {
      auto type = ParseTraitType(schema_type);
      if (!type) return type.error();
      *schema->mutable_type() = std::move(*type);
    }
    if (params.labels) {
      schema->clear_labels();
      for (int32_t id : *params.labels) schema->add_labels()->set_id(id);
    }
    ::admin::UpdateTraitSchemaRequest req;
    *req.mutable_schema() = std::move(*schema);
    auto updated = ctx.Call(rpc::v0::UpdateTraitSchema, req);
    if (!updated) return updated.error();
    return PrintWithShortKindNames(ctx, *updated);
  }
};

struct TraitSchemaGetCmd {
  std::string key;
  bool by_id = false;

  void Declare(Command& c) {
    c.Arg("key", &key).Help("The trait's key.");
    c.Flag("by-id", &by_id).Help(
        "If this flag is set that key is interpreted as the trait schemas id and not the key.");
  }
  Error Run(CliContext& ctx) {
    ::admin::GetTraitSchemaRequest req;
    if (by_id) {
      // The id is an int32 on the wire: a number out of its range is no id.
      auto id = lib::cli::ParseValue<int32_t>(key);
      if (!id) return errors::New("The key is being interpreted as an id and must be a valid integer");
      req.set_id(*id);
    } else {
      req.set_key(key);
    }
    auto schema = ctx.Call(rpc::v0::GetTraitSchema, req);
    if (!schema) return schema.error();
    return PrintWithShortKindNames(ctx, *schema);
  }
};

// The words of --types: a scalar kind, or a list of one ("list-int").
struct TypeWord {
  TraitType::Kind kind;
  bool list;
};

const WordTable<TypeWord>& TypeWords() {
  static const WordTable<TypeWord> table = {
      {"string", {TraitType::KIND_STRING, false}},       {"bool", {TraitType::KIND_BOOL, false}},
      {"int", {TraitType::KIND_INT64, false}},           {"float", {TraitType::KIND_FLOAT64, false}},
      {"list-string", {TraitType::KIND_STRING, true}},   {"list-bool", {TraitType::KIND_BOOL, true}},
      {"list-int", {TraitType::KIND_INT64, true}},       {"list-float", {TraitType::KIND_FLOAT64, true}},
  };
  return table;
}

struct TraitSchemaListCmd {
  pagination::ListOptions list;
  std::vector<int32_t> labels;
  std::vector<std::string> types;
  bool exclude_deprecated = false;

  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("labels", &labels).Help(kLabelsHelp);
    c.Flag("types", &types)
        .Help("Comma separated list of trait types to filter on trait schemas that have those types defined. "
              "Accepted values are: string, bool, int, float, list-string, list-bool, list-int, list-float");
    c.Flag("exclude-deprecated", &exclude_deprecated).Help("Exclude deprecated trait schemas from the results.");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListTraitSchemasRequest req;
    ::admin::TraitSchemasFilters* filters = req.mutable_filters();
    filters->set_exclude_deprecated(exclude_deprecated);
    for (const std::string& word : types) {
      const TypeWord* type = TypeWords().Find(word);
      if (type == nullptr) return errors::New("Type {} is not one of: {}", word, TypeWords().Names(", "));
      TraitType* t = filters->add_types();
      if (type->list) {
        t->mutable_list_value()->set_kind(type->kind);
      } else {
        t->set_kind(type->kind);
      }
    }
    for (int32_t id : labels) filters->add_labels()->set_id(id);

    auto call = [&](const ::admin::PageRequest& page) {
      ::admin::ListTraitSchemasRequest paged = req;
      *paged.mutable_pagination() = page;
      return ctx.Call(rpc::v0::ListTraitSchemas, paged);
    };
    auto items = [](const ::admin::ListTraitSchemasResponse& r) -> auto& { return r.data(); };
    // One page prints as the node sent it, kinds under their enumeration names.
    if (list.Given()) return pagination::RunList(ctx, list, call, items);
    auto listing = pagination::ListAll(list.PageRequest(), call, items);
    if (!listing) return listing.error();
    return ctx.Print(ShortKindNames(listing->Text()));
  }
};

struct TraitSchemaDeleteCmd {
  std::string key;

  void Declare(Command& c) { c.Arg("key", &key).Help("The trait's key."); }
  Error Run(CliContext& ctx) {
    ::admin::DeleteTraitSchemaRequest req;
    req.set_key(key);
    return CallAndPrint(ctx, rpc::v0::DeleteTraitSchema, req, Output::kJson, /*print_empty=*/true);
  }
};

struct TraitSchemaBatchDeleteCmd {
  std::vector<std::string> keys;
  std::optional<InputFile> from_file;

  void Declare(Command& c) {
    c.Arg("key", &keys).Optional().Help("Trait keys to delete.");
    c.Flag("from-file", &from_file)
        .Short('f')
        .Placeholder("<path>")
        .Help("JSON file of trait definitions (same format as batch-create); their keys are deleted.");
    c.ExtraHelp(
        "\nDelete trait schemas by key. Pass keys as arguments, or --from-file pointing at a JSON array.\n"
        "The file may be a full batch-create file or a minimal list of keys \xE2\x80\x94 only \"key\" is read:\n\n"
        "[{\"key\": \"age\"}, {\"key\": \"tier\"}]");
    constexpr char kOneOf[] = "provide either trait keys or --from-file, not both";
    c.Exclusive({"key", "from-file"}, kOneOf);
    c.RequireOne({"key", "from-file"}, kOneOf);
  }

  // The keys to delete: the arguments (the parser took exactly one of the
  // two), or the "key" members of the file.
  errors::Result<std::vector<std::string>> ResolveKeys() {
    if (!from_file) return keys;
    auto content = from_file->ReadAll(kDefinitionsFile);
    from_file->Close();
    if (!content) return errors::Fail(errors::Wrap(content.error(), "read file"));
    auto defs = DecodeTraitDefinitions(*content);
    if (!defs) return errors::Fail(defs.error());
    if (defs->empty()) return errors::Fail(errors::New("file must contain at least one trait entry"));
    std::vector<std::string> out;
    for (TraitDefinition& def : *defs) out.push_back(std::move(def.key));
    return out;
  }

  Error Run(CliContext& ctx) {
    auto resolved = ResolveKeys();
    if (!resolved) return resolved.error();
    ::admin::BatchDeleteTraitSchemasRequest req;
    for (const std::string& key : *resolved) req.add_keys(key);
    auto reply = ctx.Call(rpc::v0::BatchDeleteTraitSchemas, req);
    if (!reply) return reply.error();
    if (Error err = PrintMessage(ctx, *reply)) return err;
    if (!reply->errors().empty()) {
      return errors::New("{} of {} trait schemas could not be deleted", reply->errors_size(), req.keys_size());
    }
    return Error();
  }
};

}  // namespace

void DeclareTraitSchema(Command& root) {
  Command& group = root.Group("trait-schema", "Trait schema commands");
  group.Leaf<TraitSchemaCreateCmd, CliContext>("create", "Create a trait schema.");
  group.Leaf<TraitSchemaBatchCreateCmd, CliContext>("batch-create",
                                                    "Create multiple trait schemas from a JSON file in one batch.");
  group.Leaf<TraitSchemaUpdateCmd, CliContext>("update", "Update a trait schema.");
  group.Leaf<TraitSchemaGetCmd, CliContext>("get", "Get a trait schema.");
  group.Leaf<TraitSchemaListCmd, CliContext>("list", "List trait schemas.");
  group.Leaf<TraitSchemaDeleteCmd, CliContext>("delete", "Delete a trait schema.");
  group.Leaf<TraitSchemaBatchDeleteCmd, CliContext>("batch-delete", "Delete multiple trait schemas in one batch.");
}

}  // namespace corvane::cli::commands
