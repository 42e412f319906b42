// `alpha connector`: the stored credentials through which a node reaches an
// outside warehouse, cloud account or advertising platform. The group's
// plain commands and its calls live in alpha_connector.cc (the one file that
// compiles the version-1 service header); the create and update leaves of
// each kind build messages only and call through the functions below.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_CONNECTOR_CONNECTOR_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_CONNECTOR_CONNECTOR_H_

#include <optional>
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands::connector {

namespace v1 = ::corvane::admin::v1alpha;
namespace errors = ::corvane::lib::errors;
using lib::cli::Command;

// The kinds whose connectors the user authorises in a browser; each keeps
// the authorisation address in its own place of the settings.
enum class OAuthKind {
  kSnowflake,    // snowflake.authentication.oauth_secret.metadata
  kMetaAds,      // meta_ads.metadata
  kTiktok,       // tiktok.metadata
  kGoogleOauth,  // google_oauth.metadata
};

// Opens the authorisation address that the node put into `connector`, if
// any. An empty address does nothing. An address that opens is logged at
// debug level, its metadata is removed from the connector and
// "Opening the browser to finalize OAuth. Once done, you can get the updated
// connector." is printed; one that does not open (no browser, or not an
// http(s) address) is logged at info level and fails the command.
errors::Error FinalizeOAuth(CliContext& ctx, OAuthKind kind, v1::Connector& connector);

// GetConnector under the plain --timeout deadline.
errors::Result<v1::Connector> Fetch(CliContext& ctx, const std::string& name);

// CreateConnector / UpdateConnector under the connector deadline (the
// earlier of --timeout and 180 seconds), then the kind's browser step, then
// the connector in multi-line JSON. A failed browser step prints nothing,
// though the node has stored the connector.
errors::Error CreateAndPrint(CliContext& ctx, const v1::CreateConnectorRequest& request,
                             std::optional<OAuthKind> oauth = std::nullopt);
errors::Error UpdateAndPrint(CliContext& ctx, const v1::Connector& connector, bool skip_verify,
                             std::optional<OAuthKind> oauth = std::nullopt);

// The failure of an update of a connector of another kind.
errors::Error InvalidConnectorType();
// The failure of an update that would change how the connector signs in.
errors::Error DifferentAuthentication();

// Chooses the GCP strategy: the key file's bytes, as they are, when a file
// is given; impersonation of a non-empty `email` through `delegates`, which
// replaces the key. With neither the strategy stays as it was. The file is
// read whole (failures read "read <path>: <reason>") even when impersonation
// replaces it.
errors::Error ApplyGcpStrategy(v1::Connector::Config::Gcp& gcp, const std::optional<InputFile>& key_file,
                               const std::string& email, const std::vector<std::string>& delegates);

// The help of the --skip-verify flags, with the kind's name.
std::string CreateSkipVerifyHelp(const std::string& kind);
std::string UpdateSkipVerifyHelp(const std::string& kind);

// The leaves under `alpha connector create` and `alpha connector update`.
void DeclareCreate(Command& create);
void DeclareUpdate(Command& update);
// The Databricks leaves, which read a Delta Sharing profile.
void DeclareCreateDatabricks(Command& create);
void DeclareUpdateDatabricks(Command& update);

}  // namespace corvane::cli::commands::connector

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_CONNECTOR_CONNECTOR_H_
