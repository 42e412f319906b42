// The single-source commands: get, insights, delete, undelete, truncate.
#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/sources.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/source/families.h"
#include "cmd/corvane-cli/cli/commands/source/source.h"

namespace corvane::cli::commands::source {
namespace {

namespace rpc = client::admin::rpc;

constexpr char kTruncateQuestion[] =
    "This action is going to purge all identifiers ever seen from that source until now. This action cannot be "
    "undone. Are you sure you want to proceed?";

struct SourceGetCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclareSourceID(c, &id); }
  errors::Error Run(CliContext& ctx) {
    ::admin::GetSourceRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::GetSource, req);
  }
};

// The version-1 insights of a source found through version 0.
struct SourceInsightsCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclareSourceID(c, &id); }
  errors::Error Run(CliContext& ctx) {
    ::admin::GetSourceRequest req;
    req.set_id(id);
    auto source = ctx.Call(rpc::v0::GetSource, req);
    if (!source) return source.error();
    return PrintSourceInsights(ctx, source->aip_name());
  }
};

struct SourceDeleteCmd {
  int32_t id = 0;
  bool allow_missing = false;
  void Declare(Command& c) {
    DeclareSourceID(c, &id);
    c.Flag("allow-missing", &allow_missing)
        .Negatable()
        .Default("false")
        .Help("Do not error if source is already deleted.");
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::DeleteSourceRequest req;
    req.set_id(id);
    req.set_allow_missing(allow_missing);
    return CallAndPrint(ctx, rpc::v0::DeleteSource, req);
  }
};

struct SourceUndeleteCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclareSourceID(c, &id); }
  errors::Error Run(CliContext& ctx) {
    ::admin::UndeleteSourceRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::UndeleteSource, req);
  }
};

struct SourceTruncateCmd {
  int32_t id = 0;
  confirmation::Options confirm;
  void Declare(Command& c) {
    DeclareSourceID(c, &id);
    confirm.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    return IfConfirmed(confirm, kTruncateQuestion, [&] {
      ::admin::TruncateSourceRequest req;
      req.set_id(id);
      return CallAndPrint(ctx, rpc::v0::TruncateSource, req);
    });
  }
};

}  // namespace

void DeclareDeleteFamily(Command& source) {
  source.Leaf<SourceDeleteCmd, CliContext>("delete", "Delete a Source.");
  source.Leaf<SourceUndeleteCmd, CliContext>("undelete", "Undelete a Source.");
  source.Leaf<SourceTruncateCmd, CliContext>("truncate", "Truncate a Source.");
  source.Leaf<SourceGetCmd, CliContext>("get", "Get a Source.");
  source.Leaf<SourceInsightsCmd, CliContext>("insights", "Get insights for a Source.");
}

}  // namespace corvane::cli::commands::source
