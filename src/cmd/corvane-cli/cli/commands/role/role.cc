// `role` (hidden): the node's access-control roles (version-0 API). Roles are named
// "nodes/<node id>/roles/<role id>"; the commands complete a bare role id
// with the node's id, read from the node settings before each role call.
#include <memory>

#include <google/protobuf/empty.pb.h>

#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/roles.pb.h"
#include "admin/v0/settings.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/role/group.h"
#include "lib/base/no_destructor.h"
#include "lib/resource/resource.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using lib::resource::v2::NameTemplate;

constexpr char kIDPattern[] = "[a-z0-9A-Z-]{3,63}";

// The node template and its child, the role template; made on first use.
struct NameTemplates {
  std::shared_ptr<const NameTemplate> node = NameTemplate::Must("nodes", kIDPattern);
  std::shared_ptr<const NameTemplate> role = node->MustChildNameTemplate("roles", kIDPattern);
};

const NameTemplates& Templates() {
  static const lib::base::NoDestructor<NameTemplates> templates;
  return *templates;
}

::admin::RoleView View(bool details) { return details ? ::admin::ROLE_VIEW_FULL : ::admin::ROLE_VIEW_BASIC; }

// A full name is kept; a bare role id goes below the node.
std::string InferRoleName(const std::string& node_id, const std::string& name) {
  if (name.starts_with("roles/") || name.starts_with("nodes/")) return name;
  return "nodes/" + node_id + "/roles/" + name;
}

// The node's id, from its settings (a call of its own).
lib::errors::Result<std::string> NodeID(CliContext& ctx) {
  auto settings = ctx.Call(rpc::v0::GetSettings, ::admin::GetSettingsRequest());
  if (!settings) return lib::errors::Fail(settings.error());
  return settings->node_id();
}

struct RoleCreateCmd {
  std::string title, description, role_id;
  std::vector<std::string> permissions;
  void Declare(Command& c) {
    c.Arg("title", &title).Help("Title of the role.");
    c.Arg("description", &description).Help("Description of the role.");
    c.Arg("identifier", &role_id).Help("Identifier for the role.");
    c.Arg("permissions", &permissions).Help("List of permissions assigned to the role.");
  }
  Error Run(CliContext& ctx) {
    auto node_id = NodeID(ctx);
    if (!node_id) return node_id.error();
    auto node = Templates().node->ParseID(*node_id);
    if (!node) return node.error();
    auto id = Templates().role->ParseID(role_id);
    if (!id) return id.error();
    ::admin::CreateRoleRequest req;
    req.set_parent("nodes/" + *node);
    req.set_role_id(*id);
    ::admin::Role* role = req.mutable_role();
    role->set_title(title);
    role->set_description(description);
    for (const std::string& p : permissions) role->add_permissions(p);
    return CallAndPrint(ctx, rpc::v0::CreateRole, req);
  }
};

struct RoleGetCmd {
  std::string name;
  bool details = false;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("The name or identifier of the Role to get.");
    c.Flag("details", &details).Help("Show role details");
  }
  Error Run(CliContext& ctx) {
    auto node_id = NodeID(ctx);
    if (!node_id) return node_id.error();
    ::admin::GetRoleRequest req;
    req.set_name(InferRoleName(*node_id, name));
    req.set_view(View(details));
    return CallAndPrint(ctx, rpc::v0::GetRole, req);
  }
};

// Not a read-modify-write: the role sent holds only what the command line gives.
struct RoleUpdateCmd {
  std::string name, title, description;
  bool allow_missing = false;
  std::vector<std::string> permissions;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("The name or identifier of the Role to update.");
    c.Arg("title", &title).Help("Title of the updated role.");
    c.Arg("description", &description).Help("Description of the updated role.");
    c.Flag("allow-missing", &allow_missing).Help("If true, and the role does not exist it will be created.");
    c.Arg("permissions", &permissions).Help("List of updated permissions to assign to the role.");
  }
  Error Run(CliContext& ctx) {
    auto node_id = NodeID(ctx);
    if (!node_id) return node_id.error();
    ::admin::UpdateRoleRequest req;
    ::admin::Role* role = req.mutable_role();
    role->set_name(InferRoleName(*node_id, name));
    role->set_title(title);
    role->set_description(description);
    for (const std::string& p : permissions) role->add_permissions(p);
    req.set_allow_missing(allow_missing);
    return CallAndPrint(ctx, rpc::v0::UpdateRole, req);
  }
};

struct RoleListCmd {
  pagination::ListOptions list;
  bool details = false;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("details", &details).Help("Show role details");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListRolesRequest req;
    req.set_view(View(details));
    return ListV0(ctx, list, rpc::v0::ListRoles, req, [](const auto& r) -> auto& { return r.roles(); });
  }
};

struct RoleDeleteCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name).Help("The name or identifier of the Role to delete"); }
  Error Run(CliContext& ctx) {
    auto node_id = NodeID(ctx);
    if (!node_id) return node_id.error();
    ::admin::DeleteRoleRequest req;
    req.set_name(InferRoleName(*node_id, name));
    return CallAndPrint(ctx, rpc::v0::DeleteRole, req);
  }
};

}  // namespace

void DeclareRole(Command& root) {
  Command& group = root.Group("role", "Role and ACLs commands").Hidden();
  group.Leaf<RoleCreateCmd, CliContext>("create", "Create a Role.");
  group.Leaf<RoleGetCmd, CliContext>("get", "Get a Role.");
  group.Leaf<RoleUpdateCmd, CliContext>("update", "Update a Role.");
  group.Leaf<RoleListCmd, CliContext>("list", "List all Roles.");
  group.Leaf<RoleDeleteCmd, CliContext>("delete", "Delete a Role.");
}

}  // namespace corvane::cli::commands
