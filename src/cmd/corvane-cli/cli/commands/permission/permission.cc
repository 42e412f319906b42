// `permission` (hidden): the permissions a role can grant (version-0 API).
#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/roles.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/permission/group.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

// The node answers every permission at once: no paging.
struct PermissionListCmd {
  void Declare(Command&) {}
  Error Run(CliContext& ctx) {
    auto reply = ctx.Call(rpc::v0::ListPermissions, ::admin::ListPermissionsRequest());
    if (!reply) return reply.error();
    return PrintLines(ctx, reply->permissions());
  }
};

}  // namespace

void DeclarePermission(Command& root) {
  Command& group = root.Group("permission", "Permissions and ACLs commands").Hidden();
  group.Leaf<PermissionListCmd, CliContext>("list", "List all Permissions.");
}

}  // namespace corvane::cli::commands
