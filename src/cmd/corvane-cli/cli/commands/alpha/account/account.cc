// `alpha account`: an account, or the caller's own, read through the
// version-1 API; --details asks for the full view.
#include <string>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/account/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

constexpr char kDetailsHelp[] = "Show account details.";

v1::AccountView ViewOf(bool details) { return details ? v1::FULL : v1::BASIC; }

struct AccountGetCmd {
  std::string name;
  bool details = false;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Account name to get.");
    c.Flag("details", &details).Help(kDetailsHelp);
  }
  Error Run(CliContext& ctx) {
    v1::GetAccountRequest req;
    req.set_name(name);
    req.set_view(ViewOf(details));
    return CallAndPrint(ctx, rpc::v1::GetAccount, req);
  }
};

struct AccountCurrentCmd {
  bool details = false;
  void Declare(Command& c) { c.Flag("details", &details).Help(kDetailsHelp); }
  Error Run(CliContext& ctx) {
    v1::GetCurrentAccountRequest req;
    req.set_view(ViewOf(details));
    return CallAndPrint(ctx, rpc::v1::GetCurrentAccount, req);
  }
};

}  // namespace

void DeclareAlphaAccount(Command& alpha) {
  Command& group = alpha.Group("account", "Account commands.");
  group.Leaf<AccountGetCmd, CliContext>("get", "Get an Account.");
  group.Leaf<AccountCurrentCmd, CliContext>("current", "Get current Account.");
}

}  // namespace corvane::cli::commands
