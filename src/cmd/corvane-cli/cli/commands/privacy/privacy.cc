// `privacy` and `profile`: data subject requests filed with the node, and the
// profile of one identifier, which the node serves as an access request
// (version-0 API).
#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/privacy.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/privacy/group.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using Kind = ::admin::PrivacyDataSubjectRequestKind;

// Files one request for `id`; only an access request has an answer to show.
Error CreateDSR(CliContext& ctx, const std::string& id, Kind kind) {
  ::admin::CreateDSRRequest req;
  req.mutable_dsr()->set_id(id);
  req.mutable_dsr()->set_kind(kind);
  return CallAndPrint(ctx, rpc::v0::CreateDSR, req,
                      kind == ::admin::PRIVACY_DSR_KIND_ACCESS ? Output::kJson : Output::kNothing);
}

// One request of kind `kKind` about the identifier as typed; `kHelp` is the
// argument's help.
template <Kind kKind, const char* kHelp>
struct DsrCmd {
  std::string id;
  void Declare(Command& c) { c.Arg("id", &id).Help(kHelp); }
  Error Run(CliContext& ctx) { return CreateDSR(ctx, id, kKind); }
};

constexpr char kAccessHelp[] = "Id to access.";
constexpr char kErasureHelp[] = "Id to erase.";
constexpr char kUnsuppressHelp[] = "Id to unsuppress.";
constexpr char kProfileHelp[] = "Profile's identifier to get (Corvane ID or raw email).";

struct PrivacyListCmd {
  pagination::ListOptions list;
  void Declare(Command& c) { list.Declare(c); }
  Error Run(CliContext& ctx) {
    return ListV0(ctx, list, rpc::v0::ListDSRs, ::admin::ListDSRsRequest(),
                  [](const auto& r) -> auto& { return r.data(); });
  }
};

}  // namespace

void DeclarePrivacy(Command& root) {
  Command& group = root.Group("privacy", "Privacy commands");
  group.Leaf<DsrCmd<::admin::PRIVACY_DSR_KIND_ACCESS, kAccessHelp>, CliContext>("access", "Access profile.");
  group.Leaf<DsrCmd<::admin::PRIVACY_DSR_KIND_SUPPRESS, kErasureHelp>, CliContext>("erasure",
                                                                                     "Erase Id (delete and suppress).");
  group.Leaf<DsrCmd<::admin::PRIVACY_DSR_KIND_UNSUPRESS, kUnsuppressHelp>, CliContext>("unsuppress",
                                                                                         "Unsuppress Id.");
  group.Leaf<PrivacyListCmd, CliContext>("list", "List Privacy Data Subject Requests.");
}

void DeclareProfile(Command& root) {
  Command& group = root.Group("profile", "Profile commands");
  group.Leaf<DsrCmd<::admin::PRIVACY_DSR_KIND_ACCESS, kProfileHelp>, CliContext>("get", "Get a Profile");
}

}  // namespace corvane::cli::commands
