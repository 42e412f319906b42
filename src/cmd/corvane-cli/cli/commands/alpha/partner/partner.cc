// `alpha partner`: the node's partners, read through the version-1 API.
#include <string>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/partner/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

struct PartnerGetCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name).Help("Partner unique name."); }
  Error Run(CliContext& ctx) {
    v1::GetPartnerRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetPartner, req);
  }
};

// One page, without --skip.
struct PartnerListCmd {
  std::string page_token, order_by, filter;
  int32_t page_size = 0;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("order-by", &order_by)
        .Help("Order partners by a field according to AIP-132/ordering. Supported fields: name, display_name, kind, "
              "state. ex: display_name, state desc");
    c.Flag("filter", &filter)
        .Help("Filter partners according to AIP-160. Supported fields: display_name, kind, state. ex: "
              "state=CONNECTED");
  }
  Error Run(CliContext& ctx) {
    v1::ListPartnersRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_filter(filter);
    req.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListPartners, req);
  }
};

}  // namespace

void DeclareAlphaPartner(Command& alpha) {
  Command& group = alpha.Group("partner", "Partner commands.");
  group.Leaf<PartnerGetCmd, CliContext>("get", "Get a specified partner.");
  group.Leaf<PartnerListCmd, CliContext>("list", "List partners.");
}

}  // namespace corvane::cli::commands
