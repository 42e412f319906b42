// Partnership connectors of the `partner` group: the hidden creation of a
// Snowflake or AWS connector (the node decides which partnership it joins)
// and the read of a partner's connector.
#include <string>

#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/partners.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/partner/partner.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

Error CreateConnector(CliContext& ctx, ::admin::CreatePartnershipConnectorRequest req) {
  auto reply = ctx.Call(rpc::v0::CreatePartnershipConnector, req);
  if (!reply) return reply.error();
  return PrintOneLine(ctx, *reply, /*every_field=*/true);
}

struct SnowflakeCmd {
  std::string account_locator_id, region;
  void Declare(Command& c) {
    c.Arg("account-locator-id", &account_locator_id).Help("The account locator ID");
    c.Arg("region", &region).Help("The region");
  }
  Error Run(CliContext& ctx) {
    ::admin::CreatePartnershipConnectorRequest req;
    auto* snowflake = req.mutable_partnership_connector()->mutable_snowflake();
    snowflake->set_account_locator_id(account_locator_id);
    snowflake->set_region(region);
    return CreateConnector(ctx, std::move(req));
  }
};

struct AwsCmd {
  std::string account_id, region;
  void Declare(Command& c) {
    c.Arg("account-id", &account_id).Help("The account ID");
    c.Arg("region", &region).Help("The region");
  }
  Error Run(CliContext& ctx) {
    ::admin::CreatePartnershipConnectorRequest req;
    auto* aws = req.mutable_partnership_connector()->mutable_aws();
    aws->set_account_id(account_id);
    aws->set_region(region);
    return CreateConnector(ctx, std::move(req));
  }
};

struct GetConnectorCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclarePartnerIdArg(c, &id); }
  Error Run(CliContext& ctx) {
    ::admin::GetPartnershipConnectorRequest req;
    req.set_partner_id(id);
    auto reply = ctx.Call(rpc::v0::GetPartnershipConnector, req);
    if (!reply) return reply.error();
    return PrintOneLine(ctx, *reply, /*every_field=*/true);
  }
};

}  // namespace

void DeclareCreatePartnershipConnector(Command& partner) {
  Command& group = partner.Group("create-partnership-connector", "Add a connector to a partnership").Hidden();
  group.Leaf<SnowflakeCmd, CliContext>("snowflake", "Add a snowflake connector to a partnership.");
  group.Leaf<AwsCmd, CliContext>("aws", "Add an Aws connector to a partnership.");
}

void DeclareGetPartnershipConnector(Command& partner) {
  partner.Leaf<GetConnectorCmd, CliContext>("get-partnership-connector", "Get a partnership connector.");
}

}  // namespace corvane::cli::commands
