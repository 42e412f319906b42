// `alpha media-buy`: the bookings that buyers made of the node's ad products
// (version-1 API), read only.
#include <string>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/media_buy/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

struct MediaBuyGetCmd {
  std::string name;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("The resource name of the media buy. e.g. nodes/{node}/mediaBuys/{id}");
  }
  Error Run(CliContext& ctx) {
    v1::GetMediaBuyRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetMediaBuy, req);
  }
};

struct MediaBuyListCmd {
  int32_t page_size = 0;
  std::string page_token;
  int32_t skip = 0;
  std::string order_by;
  std::string filter;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Sort order. Supported fields: id, status, currency, create_time, update_time. e.g. create_time desc");
    c.Flag("filter", &filter).Help("Filter expression. e.g. status = 'active'");
  }
  Error Run(CliContext& ctx) {
    v1::ListMediaBuysRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_order_by(order_by);
    req.set_filter(filter);
    return CallAndPrint(ctx, rpc::v1::ListMediaBuys, req);
  }
};

}  // namespace

void DeclareAlphaMediaBuy(Command& alpha) {
  Command& group = alpha.Group("media-buy", "Media buy commands.");
  group.Leaf<MediaBuyGetCmd, CliContext>("get", "Get a media buy.");
  group.Leaf<MediaBuyListCmd, CliContext>("list", "List media buys.");
}

}  // namespace corvane::cli::commands
