// `label`: the node's labels, named coloured tags attached to audiences,
// trait schemas and other resources (version-0 API).
#include <google/protobuf/empty.pb.h>

#include "admin/v0/labels.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/label/group.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using Label = ::admin::Label;
using ResourceKind = ::admin::Label::Resource::Kind;

const WordTable<ResourceKind>& LabelKinds() {
  static const WordTable<ResourceKind> table = {
      {"audience", ::admin::Label::Resource::KIND_AUDIENCE},
      {"trait", ::admin::Label::Resource::KIND_TRAIT},
      {"event", ::admin::Label::Resource::KIND_EVENT_SCHEMA},
  };
  return table;
}

// "#" goes in front of a color typed without it; the digits are the node's
// business.
std::string Color(const std::string& text) {
  if (text.empty() || text.starts_with("#")) return text;
  return "#" + text;
}

// What create and update share: the description and the attached resources.
struct LabelParams {
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> audience_names;
  std::optional<std::vector<std::string>> trait_schema_names;

  void Declare(Command& c) {
    c.Flag("description", &description).Placeholder("<description>").Help("Description of Label.");
    c.Flag("audience-names", &audience_names).Help("The resource names of the attached Audiences of the Label.");
    c.Flag("trait-schema-names", &trait_schema_names)
        .Help("The resource names of the attached Trait Schemas of the Label.");
  }
  bool ResourcesGiven() const { return audience_names.has_value() || trait_schema_names.has_value(); }
  // Audiences first, then trait schemas, each in the order given.
  void SetResources(Label& label) const {
    label.clear_attached_resources();
    auto add = [&](const std::optional<std::vector<std::string>>& names, ResourceKind kind) {
      for (const std::string& name : names.value_or(std::vector<std::string>{})) {
        Label::Resource* r = label.add_attached_resources();
        r->set_kind(kind);
        r->set_name(name);
      }
    };
    add(audience_names, ::admin::Label::Resource::KIND_AUDIENCE);
    add(trait_schema_names, ::admin::Label::Resource::KIND_TRAIT);
  }
};

struct LabelListCmd {
  pagination::ListOptions list;
  std::vector<std::string> label_kind;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("label-kind", &label_kind)
        .Placeholder("<audience/trait/event>")
        .Enum(LabelKinds().Words())
        .Help("The Kinds of the Labels to filter on (audience, trait, event). Defaults to none.");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListLabelsRequest req;
    ::admin::LabelFilters* filters = req.mutable_filters();
    for (const std::string& word : label_kind) filters->add_resource_kinds(*LabelKinds().Find(word));
    return ListV0(ctx, list, rpc::v0::ListLabels, req, [](const auto& r) -> auto& { return r.data(); });
  }
};

struct LabelGetCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id).Help("ID of Label."); }
  Error Run(CliContext& ctx) {
    ::admin::GetLabelRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::GetLabel, req);
  }
};

struct LabelCreateCmd {
  std::string name, color;
  LabelParams params;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Label Name.");
    c.Arg("color", &color).Help("Hex color for Label.");
    params.Declare(c);
  }
  Error Run(CliContext& ctx) {
    ::admin::CreateLabelRequest req;
    Label* label = req.mutable_label();
    label->set_name(name);
    label->set_color(Color(color));
    if (params.description) label->set_description(*params.description);
    params.SetResources(*label);
    return CallAndPrint(ctx, rpc::v0::CreateLabel, req);
  }
};

struct LabelUpdateCmd {
  int32_t id = 0;
  std::optional<std::string> name, color;
  LabelParams params;
  void Declare(Command& c) {
    c.Arg("id", &id).Help("ID of Label.");
    c.Flag("name", &name).Placeholder("<name>").Help("Label Name.");
    c.Flag("color", &color).Placeholder("<color>").Help("Hex color for Label.");
    params.Declare(c);
  }
  Error Run(CliContext& ctx) {
    ::admin::GetLabelRequest get;
    get.set_id(id);
    auto label = ctx.Call(rpc::v0::GetLabel, get);
    if (!label) return label.error();
    if (name) label->set_name(*name);
    if (color) label->set_color(Color(*color));
    if (params.description) label->set_description(*params.description);
    if (params.ResourcesGiven()) params.SetResources(*label);
    ::admin::UpdateLabelRequest req;
    *req.mutable_label() = std::move(*label);
    return CallAndPrint(ctx, rpc::v0::UpdateLabel, req);
  }
};

struct LabelDeleteCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id).Help("ID of Label."); }
  Error Run(CliContext& ctx) {
    ::admin::DeleteLabelRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::DeleteLabel, req, Output::kJson, /*print_empty=*/true);
  }
};

}  // namespace

void DeclareLabel(Command& root) {
  Command& group = root.Group("label", "Label commands");
  group.Leaf<LabelListCmd, CliContext>("list", "List all Labels.");
  group.Leaf<LabelGetCmd, CliContext>("get", "Get a Label.");
  group.Leaf<LabelCreateCmd, CliContext>("create", "Create a Label.");
  group.Leaf<LabelUpdateCmd, CliContext>("update", "Update a Label.");
  group.Leaf<LabelDeleteCmd, CliContext>("delete", "Delete a Label.");
}

}  // namespace corvane::cli::commands
