// The destination leaves that call the version-1 API: resetting what the node
// remembers of past exports, and checking the node's permissions on the
// platform.
#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/destination/destination.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
namespace v1 = ::corvane::admin::v1alpha;

struct DestinationResetSyncStateCmd {
  std::string name;
  bool trigger_export = false;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Fully qualified name of the Destination. ex: nodes/node1/destinations/1");
    c.Flag("trigger-export", &trigger_export)
        .Negatable()
        .Default("false")
        .Help("Trigger an export after resetting the sync state. Defaults to false.");
  }
  Error Run(CliContext& ctx) {
    v1::ResetDestinationSyncStateRequest req;
    req.set_name(name);
    req.set_trigger_export(trigger_export);
    return CallAndPrint(ctx, rpc::v1::ResetDestinationSyncState, req);
  }
};

// The permission test runs on the destination's version-1 name, which the
// version-0 record carries.
struct DestinationTestPermissionsCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclareIdArg(c, &id); }
  Error Run(CliContext& ctx) {
    auto destination = ReadDestination(ctx, id);
    if (!destination) return destination.error();
    v1::TestDestinationPermissionsRequest req;
    req.set_name(destination->aip_name());
    return CallAndPrint(ctx, rpc::v1::TestDestinationPermissions, req, Output::kEveryField);
  }
};

}  // namespace

void DeclareResetSyncState(Command& destination) {
  destination.Leaf<DestinationResetSyncStateCmd, CliContext>(
      "reset-sync-state", "Reset destination sync state, forcing a full resync on the next export.");
}

void DeclareTestPermissions(Command& destination) {
  destination.Leaf<DestinationTestPermissionsCmd, CliContext>("test-permissions",
                                                              "Run permission checks for a Destination.");
}

}  // namespace corvane::cli::commands
