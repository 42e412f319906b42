// `alpha connector`: list, get, delete and test of connectors by name, the
// calls that the create and update leaves share, and the browser step that
// finishes an OAuth authorisation.
#include "cmd/corvane-cli/cli/commands/alpha/connector/connector.h"

#include <chrono>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/connector/group.h"
#include "lib/browser/browser.h"
#include "lib/cli/escape.h"

namespace corvane::cli::commands {
namespace connector {
namespace {

namespace rpc = client::admin::rpc;
using lib::errors::Error;

// Creating, updating and testing a connector may make the node sign in to
// the platform; these calls get up to three minutes, never more than
// --timeout allows.
constexpr std::chrono::seconds kConnectorCallLimit(180);

template <typename Method, typename Request>
auto CallLong(CliContext& ctx, Method method, const Request& request) {
  auto [call_ctx, cancel] = lib::context::WithTimeout(ctx.Context(), kConnectorCallLimit);
  auto reply = ctx.CallIn(call_ctx, method, request);
  cancel();
  return reply;
}

// The authorisation address at the kind's place; "" when any step of the
// way is absent or the settings are of another kind.
const std::string& AuthURL(OAuthKind kind, const v1::Connector& c) {
  static const std::string kNone;
  if (!c.has_config()) return kNone;
  const v1::Connector::Config& config = c.config();
  switch (kind) {
    case OAuthKind::kSnowflake: {
      if (!config.has_snowflake() || !config.snowflake().has_authentication()) return kNone;
      const auto& auth = config.snowflake().authentication();
      if (!auth.has_oauth_secret() || !auth.oauth_secret().has_metadata()) return kNone;
      return auth.oauth_secret().metadata().encoded_auth_url();
    }
    case OAuthKind::kMetaAds:
      if (!config.has_meta_ads() || !config.meta_ads().has_metadata()) return kNone;
      return config.meta_ads().metadata().encoded_auth_url();
    case OAuthKind::kTiktok:
      if (!config.has_tiktok() || !config.tiktok().has_metadata()) return kNone;
      return config.tiktok().metadata().encoded_auth_url();
    case OAuthKind::kGoogleOauth:
      if (!config.has_google_oauth() || !config.google_oauth().has_metadata()) return kNone;
      return config.google_oauth().metadata().encoded_auth_url();
  }
  return kNone;
}

// Removes the metadata whose address AuthURL found.
void DropMetadata(OAuthKind kind, v1::Connector& c) {
  v1::Connector::Config* config = c.mutable_config();
  switch (kind) {
    case OAuthKind::kSnowflake:
      config->mutable_snowflake()->mutable_authentication()->mutable_oauth_secret()->clear_metadata();
      return;
    case OAuthKind::kMetaAds:
      config->mutable_meta_ads()->clear_metadata();
      return;
    case OAuthKind::kTiktok:
      config->mutable_tiktok()->clear_metadata();
      return;
    case OAuthKind::kGoogleOauth:
      config->mutable_google_oauth()->clear_metadata();
      return;
  }
}

void Log(CliContext& ctx, lib::context::LogLevel level, const std::string& message) {
  if (lib::context::Logger* logger = lib::context::LoggerOf(ctx.ContextWithoutTimeout())) {
    logger->Log(level, message, {});
  }
}

Error FinishAndPrint(CliContext& ctx, std::optional<OAuthKind> oauth, v1::Connector& connector) {
  if (oauth) {
    if (Error err = FinalizeOAuth(ctx, *oauth, connector)) return err;
  }
  return PrintMessage(ctx, connector);
}

struct ConnectorListCmd {
  int32_t page_size = 0;
  std::string page_token;
  int32_t skip = 0;
  std::string order_by;
  std::string filter;
  bool show_deleted = false;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size).Help("The maximum number of connectors to be listed.");
    c.Flag("page-token", &page_token)
        .Help("A token returned from a previous list call to fetch the next page of connectors.");
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Order connectors by a field according to AIP-132/ordering. Supported fields: name, display_name, "
              "create_time, update_time, state, kind. ex: display_name, update_time desc");
    c.Flag("filter", &filter).Help("Filter connectors.");
    c.Flag("show-deleted", &show_deleted).Help("Show deleted connectors.");
  }
  Error Run(CliContext& ctx) {
    v1::ListConnectorsRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_filter(filter);
    req.set_order_by(order_by);
    req.set_show_deleted(show_deleted);
    return CallAndPrint(ctx, rpc::v1::ListConnectors, req);
  }
};

struct ConnectorGetCmd {
  std::string name;
  void Declare(Command& c) {
    c.Arg("name", &name).Help(
        "Fully qualified name to specify a connector to get. ex: nodes/exampleCo/connectors/my-connector.");
  }
  Error Run(CliContext& ctx) {
    auto connector = Fetch(ctx, name);
    if (!connector) return connector.error();
    return PrintMessage(ctx, *connector);
  }
};

struct ConnectorDeleteCmd {
  std::string name;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Fully qualified name to specify a connector to delete. ex: connectors/my-connector.");
  }
  Error Run(CliContext& ctx) {
    v1::DeleteConnectorRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::DeleteConnector, req, Output::kJson, /*print_empty=*/true);
  }
};

// Only a Snowflake connector's authorisation is finished here; the
// response's own metadata is never shown.
struct ConnectorTestCmd {
  std::string name;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Fully qualified name to specify a connector to test. ex: connectors/my-connector.");
  }
  Error Run(CliContext& ctx) {
    v1::TestConnectorRequest req;
    req.set_name(name);
    auto reply = CallLong(ctx, rpc::v1::TestConnector, req);
    if (!reply) return reply.error();
    if (!reply->has_connector()) return ctx.Print("<nil>\n");
    return FinishAndPrint(ctx, OAuthKind::kSnowflake, *reply->mutable_connector());
  }
};

}  // namespace

Error FinalizeOAuth(CliContext& ctx, OAuthKind kind, v1::Connector& connector) {
  const std::string url = AuthURL(kind, connector);
  if (url.empty()) return Error();
  std::string line = "Open the following in a browser: " + lib::cli::EscapeNonPrinting(url) + "\n";
  // The address comes from the node: only web addresses are opened.
  if (Error opened = lib::browser::OpenWebURL(url)) {
    Log(ctx, lib::context::LogLevel::kInfo, line);
    return lib::errors::Wrap(opened, "open browser");
  }
  Log(ctx, lib::context::LogLevel::kDebug, line);
  DropMetadata(kind, connector);
  return ctx.Print("Opening the browser to finalize OAuth. Once done, you can get the updated connector.\n");
}

errors::Result<v1::Connector> Fetch(CliContext& ctx, const std::string& name) {
  v1::GetConnectorRequest req;
  req.set_name(name);
  return ctx.Call(rpc::v1::GetConnector, req);
}

Error CreateAndPrint(CliContext& ctx, const v1::CreateConnectorRequest& request, std::optional<OAuthKind> oauth) {
  auto created = CallLong(ctx, rpc::v1::CreateConnector, request);
  if (!created) return created.error();
  return FinishAndPrint(ctx, oauth, *created);
}

Error UpdateAndPrint(CliContext& ctx, const v1::Connector& connector, bool skip_verify,
                     std::optional<OAuthKind> oauth) {
  v1::UpdateConnectorRequest req;
  *req.mutable_connector() = connector;
  req.set_skip_verify(skip_verify);
  auto updated = CallLong(ctx, rpc::v1::UpdateConnector, req);
  if (!updated) return updated.error();
  return FinishAndPrint(ctx, oauth, *updated);
}

Error InvalidConnectorType() { return lib::errors::New("invalid connector type"); }

Error DifferentAuthentication() { return lib::errors::New("cannot update to a different authentication mechanism"); }

std::string CreateSkipVerifyHelp(const std::string& kind) {
  return "Create " + kind + " connector without authenticating.";
}

std::string UpdateSkipVerifyHelp(const std::string& kind) {
  return "Update " + kind + " connector without authenticating.";
}

}  // namespace connector

void DeclareAlphaConnector(lib::cli::Command& alpha) {
  using namespace connector;  // NOLINT(build/namespaces): the group's own records
  Command& group = alpha.Group("connector", "Connector commands.");
  group.Leaf<ConnectorListCmd, CliContext>("list", "List all connectors.");
  group.Leaf<ConnectorGetCmd, CliContext>("get", "Get a specified connector.");
  DeclareCreate(group.Group("create", "Create a connector."));
  DeclareUpdate(group.Group("update", "Update a connector."));
  group.Leaf<ConnectorDeleteCmd, CliContext>("delete", "Delete a connector.");
  group.Leaf<ConnectorTestCmd, CliContext>("test", "Test a connector.");
}

}  // namespace corvane::cli::commands
