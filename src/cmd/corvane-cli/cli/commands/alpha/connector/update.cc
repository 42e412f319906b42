// `alpha connector update <kind>`: reads the stored connector, refuses one
// of another kind (or, for Snowflake and AWS, one that signs in another
// way), changes the fields whose flags were given and sends the whole
// connector back. A presence flag (std::optional) takes effect whenever it
// is given, also with an empty value; a plain text flag or argument keeps
// the stored value when it is empty.
#include <optional>
#include <string>
#include <vector>

#include "cmd/corvane-cli/cli/commands/alpha/connector/connector.h"
#include "cmd/corvane-cli/cli/input_file.h"

namespace corvane::cli::commands::connector {
namespace {

using lib::errors::Error;
using Snowflake = v1::Connector::Config::Snowflake;

constexpr char kNameHelp[] = "Name of the Connector.";
constexpr char kQualifiedNameHelp[] =
    "Fully qualified name to specify a connector. ex: nodes/exampleCo/connectors/my-connector.";
constexpr char kDisplayNameHelp[] = "Display name of the Connector.";
constexpr char kFriendlyNameHelp[] = "Friendly display name for a connector.";

void SetIfGiven(const std::optional<std::string>& value, std::string* field) {
  if (value) *field = *value;
}
void SetIfNotEmpty(const std::string& value, std::string* field) {
  if (!value.empty()) *field = value;
}

// The connector `name` when its settings are of the kind `has` tests.
errors::Result<v1::Connector> FetchOfKind(CliContext& ctx, const std::string& name,
                                          bool (v1::Connector::Config::*has)() const) {
  auto connector = Fetch(ctx, name);
  if (!connector) return connector;
  if (!connector->has_config() || !(connector->config().*has)()) return lib::errors::Fail(InvalidConnectorType());
  return connector;
}

// What both Snowflake leaves change besides the secret.
struct SnowflakeUpdateParams {
  std::string name;
  bool skip_verify = false;
  std::optional<std::string> display_name, account, account_locator_id, region, host, warehouse, role;

  void Declare(Command& c) {
    c.Arg("name", &name).Help(kQualifiedNameHelp);
    c.Flag("skip-verify", &skip_verify).Help(UpdateSkipVerifyHelp("Snowflake"));
    c.Flag("display-name", &display_name).Help(kFriendlyNameHelp);
    c.Flag("account", &account).Help("Account name.");
    c.Flag("account-locator-id", &account_locator_id).Help("Account locator ID.");
    c.Flag("region", &region).Help("Region.");
    c.Flag("host", &host).Help("Host name.");
    c.Flag("warehouse", &warehouse).Help("Warehouse.");
    c.Flag("role", &role).Help("Role.");
  }

  // The stored connector, when it is a Snowflake one signing in by `kind`.
  errors::Result<v1::Connector> Fetch(CliContext& ctx, Snowflake::Authentication::Kind kind) const {
    auto connector = FetchOfKind(ctx, name, &v1::Connector::Config::has_snowflake);
    if (!connector) return connector;
    const Snowflake& sf = connector->config().snowflake();
    if (!sf.has_authentication() || sf.authentication().kind() != kind) {
      return lib::errors::Fail(DifferentAuthentication());
    }
    return connector;
  }

  void Apply(v1::Connector& connector) const {
    SetIfGiven(display_name, connector.mutable_display_name());
    Snowflake* sf = connector.mutable_config()->mutable_snowflake();
    SetIfGiven(account, sf->mutable_account_id());
    SetIfGiven(account_locator_id, sf->mutable_account_locator_id());
    SetIfGiven(region, sf->mutable_region());
    SetIfGiven(host, sf->mutable_host());
    SetIfGiven(warehouse, sf->mutable_warehouse());
    SetIfGiven(role, sf->mutable_role());
  }
};

struct SnowflakeLoginUpdateCmd {
  SnowflakeUpdateParams params;
  std::optional<std::string> user_name, password;
  void Declare(Command& c) {
    params.Declare(c);
    c.Flag("user-name", &user_name).Help("User name.");
    c.Flag("password", &password).Help("Password.");
  }
  Error Run(CliContext& ctx) {
    auto connector = params.Fetch(ctx, Snowflake::Authentication::LOGIN);
    if (!connector) return connector.error();
    params.Apply(*connector);
    Snowflake::Authentication* auth = connector->mutable_config()->mutable_snowflake()->mutable_authentication();
    if (user_name) auth->mutable_login_secret()->set_user_name(*user_name);
    if (password) auth->mutable_login_secret()->set_password(*password);
    return UpdateAndPrint(ctx, *connector, params.skip_verify);
  }
};

struct SnowflakeOAuthUpdateCmd {
  SnowflakeUpdateParams params;
  std::optional<std::string> client_id, client_secret;
  void Declare(Command& c) {
    params.Declare(c);
    c.Flag("client-id", &client_id).Help("Snowflake OAuth Custom Client ID.");
    c.Flag("client-secret", &client_secret).Help("Snowflake OAuth Custom Client secret.");
  }
  Error Run(CliContext& ctx) {
    auto connector = params.Fetch(ctx, Snowflake::Authentication::OAUTH);
    if (!connector) return connector.error();
    params.Apply(*connector);
    Snowflake::Authentication* auth = connector->mutable_config()->mutable_snowflake()->mutable_authentication();
    if (client_id) auth->mutable_oauth_secret()->set_client_id(*client_id);
    if (client_secret) auth->mutable_oauth_secret()->set_client_secret(*client_secret);
    return UpdateAndPrint(ctx, *connector, params.skip_verify, OAuthKind::kSnowflake);
  }
};

struct AzureUpdateCmd {
  std::string name, display_name;
  bool skip_verify = false;
  std::string tenant_id, client_id, client_secret;
  void Declare(Command& c) {
    c.Arg("name", &name).Help(kNameHelp);
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Flag("skip-verify", &skip_verify).Help(UpdateSkipVerifyHelp("Azure"));
    c.Flag("tenant-id", &tenant_id).Help("Azure Tenant ID.");
    c.Flag("client-id", &client_id).Help("Azure Client ID.");
    c.Flag("client-secret", &client_secret).Help("Azure client secret key.");
  }
  Error Run(CliContext& ctx) {
    auto connector = FetchOfKind(ctx, name, &v1::Connector::Config::has_azure);
    if (!connector) return connector.error();
    SetIfNotEmpty(display_name, connector->mutable_display_name());
    v1::Connector::Config::Azure* azure = connector->mutable_config()->mutable_azure();
    SetIfNotEmpty(tenant_id, azure->mutable_tenant_id());
    SetIfNotEmpty(client_id, azure->mutable_client_id());
    SetIfNotEmpty(client_secret, azure->mutable_client_secret());
    return UpdateAndPrint(ctx, *connector, skip_verify);
  }
};

struct GcpUpdateCmd {
  std::string name;
  bool skip_verify = false;
  std::string display_name, service_account_email;
  std::vector<std::string> delegates;
  std::optional<InputFile> key_file;
  void Declare(Command& c) {
    c.Arg("name", &name).Help(kNameHelp);
    c.Flag("skip-verify", &skip_verify).Help("Update the connector without authenticating.");
    c.Flag("display-name", &display_name).Help(kFriendlyNameHelp);
    c.Flag("service-account-email", &service_account_email).Help("Service account email to impersonate.");
    c.Flag("delegates", &delegates).Help("Service account delegates to proxy through.");
    c.Flag("service-account-key-file-path", &key_file).Help("Service account key file path.");
  }
  Error Run(CliContext& ctx) {
    auto connector = FetchOfKind(ctx, name, &v1::Connector::Config::has_gcp);
    if (!connector) return connector.error();
    SetIfNotEmpty(display_name, connector->mutable_display_name());
    if (Error err = ApplyGcpStrategy(*connector->mutable_config()->mutable_gcp(), key_file, service_account_email,
                                     delegates)) {
      return err;
    }
    return UpdateAndPrint(ctx, *connector, skip_verify);
  }
};

// The flags of both AWS leaves but the two of the strategy.
struct AwsUpdateParams {
  std::string name;
  bool skip_verify = false;
  std::string display_name;
  void Declare(Command& c) {
    c.Arg("name", &name).Help(kQualifiedNameHelp);
    c.Flag("skip-verify", &skip_verify).Help(UpdateSkipVerifyHelp("AWS"));
    c.Flag("display-name", &display_name).Help(kFriendlyNameHelp);
  }
  // The stored AWS connector; when a strategy flag is given, its strategy
  // must be the leaf's.
  errors::Result<v1::Connector> Fetch(CliContext& ctx, bool strategy_given,
                                      bool (v1::Connector::Config::Aws::*has)() const) const {
    auto connector = FetchOfKind(ctx, name, &v1::Connector::Config::has_aws);
    if (!connector) return connector;
    if (strategy_given && !(connector->config().aws().*has)()) return lib::errors::Fail(DifferentAuthentication());
    SetIfNotEmpty(display_name, connector->mutable_display_name());
    return connector;
  }
};

struct AwsAccessKeyUpdateCmd {
  AwsUpdateParams params;
  std::optional<std::string> access_key, secret_key;
  void Declare(Command& c) {
    params.Declare(c);
    c.Flag("aws-access-key", &access_key).Help("AWS access key.");
    c.Flag("aws-secret-key", &secret_key).Help("AWS secret key.");
  }
  Error Run(CliContext& ctx) {
    auto connector = params.Fetch(ctx, access_key || secret_key,
                                  &v1::Connector::Config::Aws::has_access_key_authentication);
    if (!connector) return connector.error();
    v1::Connector::Config::Aws* aws = connector->mutable_config()->mutable_aws();
    if (access_key) aws->mutable_access_key_authentication()->set_access_key(*access_key);
    if (secret_key) aws->mutable_access_key_authentication()->set_secret_key(*secret_key);
    return UpdateAndPrint(ctx, *connector, params.skip_verify);
  }
};

struct AwsRoleDelegationUpdateCmd {
  AwsUpdateParams params;
  std::optional<std::string> role_arn, external_id;
  void Declare(Command& c) {
    params.Declare(c);
    c.Flag("role-arn", &role_arn).Help("AWS role ARN to be assumed.");
    c.Flag("external-id", &external_id).Help("AWS external ID for role assumption.");
  }
  Error Run(CliContext& ctx) {
    auto connector = params.Fetch(ctx, role_arn || external_id,
                                  &v1::Connector::Config::Aws::has_role_access_delegation);
    if (!connector) return connector.error();
    v1::Connector::Config::Aws* aws = connector->mutable_config()->mutable_aws();
    if (role_arn) aws->mutable_role_access_delegation()->set_assumable_role_arn(*role_arn);
    if (external_id) aws->mutable_role_access_delegation()->set_external_id(*external_id);
    return UpdateAndPrint(ctx, *connector, params.skip_verify);
  }
};

// Meta Ads and Google OAuth: the display name is an argument.
template <bool (v1::Connector::Config::*Has)() const, OAuthKind kOAuth>
struct OAuthUpdateCmd {
  std::string name, display_name;
  bool skip_verify = false;
  void Declare(Command& c, const std::string& kind) {
    c.Arg("name", &name).Help(kNameHelp);
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Flag("skip-verify", &skip_verify).Help(UpdateSkipVerifyHelp(kind));
  }
  Error Run(CliContext& ctx) {
    auto connector = FetchOfKind(ctx, name, Has);
    if (!connector) return connector.error();
    SetIfNotEmpty(display_name, connector->mutable_display_name());
    return UpdateAndPrint(ctx, *connector, skip_verify, kOAuth);
  }
};

struct MetaAdsUpdateCmd : OAuthUpdateCmd<&v1::Connector::Config::has_meta_ads, OAuthKind::kMetaAds> {
  void Declare(Command& c) { OAuthUpdateCmd::Declare(c, "Meta Ads"); }
};

struct GoogleOauthUpdateCmd : OAuthUpdateCmd<&v1::Connector::Config::has_google_oauth, OAuthKind::kGoogleOauth> {
  void Declare(Command& c) { OAuthUpdateCmd::Declare(c, "Google Ads"); }
};

struct TiktokUpdateCmd {
  std::string name, display_name;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("name", &name).Help(kNameHelp);
    c.Flag("skip-verify", &skip_verify).Help(UpdateSkipVerifyHelp("TikTok"));
    c.Flag("display-name", &display_name).Help(kFriendlyNameHelp);
  }
  Error Run(CliContext& ctx) {
    auto connector = FetchOfKind(ctx, name, &v1::Connector::Config::has_tiktok);
    if (!connector) return connector.error();
    SetIfNotEmpty(display_name, connector->mutable_display_name());
    return UpdateAndPrint(ctx, *connector, skip_verify, OAuthKind::kTiktok);
  }
};

struct MicrosoftCurateUpdateCmd {
  std::string name, display_name, username, password;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("name", &name).Help(kNameHelp);
    c.Flag("skip-verify", &skip_verify).Help(UpdateSkipVerifyHelp("Microsoft Curate"));
    c.Flag("display-name", &display_name).Help(kFriendlyNameHelp);
    c.Flag("username", &username).Help("Username for the API-enabled Curate account.");
    c.Flag("password", &password).Help("Password for the API-enabled Curate account.");
  }
  Error Run(CliContext& ctx) {
    auto connector = FetchOfKind(ctx, name, &v1::Connector::Config::has_microsoft_curate);
    if (!connector) return connector.error();
    SetIfNotEmpty(display_name, connector->mutable_display_name());
    v1::Connector::Config::MicrosoftCurate* curate = connector->mutable_config()->mutable_microsoft_curate();
    SetIfNotEmpty(username, curate->mutable_username());
    SetIfNotEmpty(password, curate->mutable_password());
    return UpdateAndPrint(ctx, *connector, skip_verify);
  }
};

}  // namespace

void DeclareUpdate(Command& update) {
  Command& snowflake = update.Group("snowflake", "Update a Snowflake Connector.");
  snowflake.Leaf<SnowflakeLoginUpdateCmd, CliContext>(
      "login", "Update a Snowflake Connector by providing username and password for authentication.");
  snowflake.Leaf<SnowflakeOAuthUpdateCmd, CliContext>(
      "oauth", "Update a Snowflake Connector using Snowflake OAuth for custom clients for authentication.");
  update.Leaf<AzureUpdateCmd, CliContext>("azure", "Update an Azure Connector.");
  update.Leaf<GcpUpdateCmd, CliContext>("gcp", "Update a GCP Connector.");
  Command& aws = update.Group("aws", "Update an AWS Connector.");
  aws.Leaf<AwsAccessKeyUpdateCmd, CliContext>(
      "access-key", "Update an AWS Connector using access key and secret key information.");
  aws.Leaf<AwsRoleDelegationUpdateCmd, CliContext>("role-delegation",
                                                   "Update an AWS Connector using role access delegation.");
  DeclareUpdateDatabricks(update);
  update.Leaf<MetaAdsUpdateCmd, CliContext>("meta-ads", "Update a Meta Ads Connector.");
  update.Leaf<TiktokUpdateCmd, CliContext>("tiktok", "Update a TikTok Connector.");
  update.Leaf<GoogleOauthUpdateCmd, CliContext>("google-oauth", "Update a Google Ads Connector.");
  update.Leaf<MicrosoftCurateUpdateCmd, CliContext>("microsoft-curate", "Update a Microsoft Curate Connector.");
}

}  // namespace corvane::cli::commands::connector
