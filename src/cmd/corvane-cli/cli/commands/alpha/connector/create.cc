// `alpha connector create <kind>`: one leaf per kind (two each for Snowflake
// and AWS, one per way of signing in). Each builds the kind's settings from
// its arguments and asks the node to store the connector.
#include <string>
#include <vector>

#include "cmd/corvane-cli/cli/commands/alpha/connector/connector.h"
#include "cmd/corvane-cli/cli/input_file.h"

namespace corvane::cli::commands::connector {
namespace {

using lib::errors::Error;

constexpr char kIdHelp[] =
    "Unique identifier for the connector, this will set the fully qualified name for the connector. If not "
    "provided, the API will auto-generate the ID.";
constexpr char kDisplayNameHelp[] = "Display name of the Connector.";
constexpr char kFriendlyNameHelp[] = "Friendly display name for a connector.";

constexpr char kSnowflakeLoginHelp[] =
    "\n"
    "The 'alpha connector snowflake create login' sub command creates a Snowflake connector\n"
    "using username password login information.\n"
    "\n"
    "A pre-requisite for this type of Snowflake connector creation is to create a user on Snowflake.\n"
    "Please consult https://docs.snowflake.com/en/sql-reference/sql/create-user for more information on\n"
    "how to create a user with login information.\n"
    "\n"
    "The required argument for this command is to supply the correct account id, host and username password\n"
    "of the Snowflake account.\n"
    "\n"
    "\n";

constexpr char kSnowflakeOAuthHelp[] =
    "\n"
    "The 'alpha connector snowflake create oauth' sub command creates a Snowflake connector\n"
    "using Snowflake custom client OAuth authentication.\n"
    "\n"
    "A pre-requisite for this type of Snowflake connector creation is to create a security integration for "
    "Snowflake OAuth.\n"
    "Please consult https://docs.snowflake.com/en/user-guide/oauth-custom for more information.\n"
    "\n"
    "Example Snowflake command to create a security integration for Corvane.\n"
    "\n"
    "USE ROLE accountadmin;\n"
    "\n"
    "SET local_integration_name = 'CORVANE_OAUTH';\n"
    "\n"
    "CREATE security integration identifier($local_integration_name)\n"
    "\ttype=oauth\n"
    "\tenabled=true\n"
    "\toauth_client = custom\n"
    "\toauth_client_type='CONFIDENTIAL'\n"
    "\toauth_redirect_uri='https://<node-id>.yqw.corvane.io/admin/connectors/snowflake-oauth' // It is important "
    "to input your YQW URL correctly here.\n"
    "\toauth_allow_non_tls_redirect_uri = false\n"
    "\toauth_issue_refresh_tokens = true\n"
    "\toauth_refresh_token_validity = 86400 // unit in seconds, this means 1 day\n"
    "\tpre_authorized_roles_list = ($role_name); // $role_name can be the Snowflake Role created for Corvane use.\n"
    "\n"
    "Once the security integration is created, you can run "
    "'SELECT SYSTEM$SHOW_OAUTH_CLIENT_SECRETS($security_integration_name);'\n"
    "on a Snowflake worksheet to fetch client_id, and client_secret  on the created integration, where "
    "$security_integration_name\n"
    "is the name assigned to the created integration.\n"
    "\n"
    "The required argument for this command is to supply the correct account id, host, client_id and "
    "client_secret of the Snowflake account.\n"
    "\n"
    "\n";

v1::CreateConnectorRequest NewRequest(const std::string& display_name, v1::Connector::Kind kind,
                                      const std::string& id, bool skip_verify) {
  v1::CreateConnectorRequest req;
  v1::Connector* c = req.mutable_connector();
  c->set_display_name(display_name);
  c->set_kind(kind);
  req.set_connector_id(id);
  req.set_skip_verify(skip_verify);
  return req;
}

// The arguments and flags of both Snowflake leaves; the two secrets come
// from the last two arguments.
struct SnowflakeCreateParams {
  std::string account, host;
  std::string id;
  bool skip_verify = false;
  std::string display_name, account_locator_id, region, warehouse, role;

  void DeclareHead(Command& c) {
    c.Arg("account", &account).Help("Account name.");
    c.Arg("host", &host).Help("Host name.");
  }
  void DeclareFlags(Command& c) {
    c.Flag("id", &id).Help(kIdHelp);
    c.Flag("skip-verify", &skip_verify).Help(CreateSkipVerifyHelp("Snowflake"));
    c.Flag("display-name", &display_name).Help(kFriendlyNameHelp);
    c.Flag("account-locator-id", &account_locator_id).Help("Account locator ID.");
    c.Flag("region", &region).Help("Region.");
    c.Flag("warehouse", &warehouse).Help("Warehouse.");
    c.Flag("role", &role).Help("Role.");
  }
  v1::CreateConnectorRequest Request(v1::Connector::Config::Snowflake::Authentication auth) const {
    v1::CreateConnectorRequest req = NewRequest(display_name, v1::Connector::SNOWFLAKE, id, skip_verify);
    v1::Connector::Config::Snowflake* sf = req.mutable_connector()->mutable_config()->mutable_snowflake();
    *sf->mutable_authentication() = std::move(auth);
    sf->set_account_id(account);
    sf->set_host(host);
    sf->set_account_locator_id(account_locator_id);
    sf->set_region(region);
    sf->set_warehouse(warehouse);
    sf->set_role(role);
    return req;
  }
};

struct SnowflakeLoginCreateCmd {
  SnowflakeCreateParams params;
  std::string user_name, password;
  void Declare(Command& c) {
    params.DeclareHead(c);
    c.Arg("user-name", &user_name).Help("User name.");
    c.Arg("password", &password).Help("Password.");
    params.DeclareFlags(c);
    c.ExtraHelp(kSnowflakeLoginHelp);
  }
  Error Run(CliContext& ctx) {
    v1::Connector::Config::Snowflake::Authentication auth;
    auth.set_kind(v1::Connector::Config::Snowflake::Authentication::LOGIN);
    auth.mutable_login_secret()->set_user_name(user_name);
    auth.mutable_login_secret()->set_password(password);
    return CreateAndPrint(ctx, params.Request(std::move(auth)));
  }
};

struct SnowflakeOAuthCreateCmd {
  SnowflakeCreateParams params;
  std::string client_id, client_secret;
  void Declare(Command& c) {
    params.DeclareHead(c);
    c.Arg("client-id", &client_id).Help("Snowflake OAuth Custom Client ID.");
    c.Arg("client-secret", &client_secret).Help("Snowflake OAuth Custom Client secret.");
    params.DeclareFlags(c);
    c.ExtraHelp(kSnowflakeOAuthHelp);
  }
  Error Run(CliContext& ctx) {
    v1::Connector::Config::Snowflake::Authentication auth;
    auth.set_kind(v1::Connector::Config::Snowflake::Authentication::OAUTH);
    auth.mutable_oauth_secret()->set_client_id(client_id);
    auth.mutable_oauth_secret()->set_client_secret(client_secret);
    return CreateAndPrint(ctx, params.Request(std::move(auth)), OAuthKind::kSnowflake);
  }
};

struct AzureCreateCmd {
  std::string display_name, tenant_id, client_id, client_secret;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Arg("tenant-id", &tenant_id).Help("Azure Tenant ID.");
    c.Arg("client-id", &client_id).Help("Azure Client ID.");
    c.Arg("client-secret", &client_secret).Help("Azure client secret key.");
    c.Flag("skip-verify", &skip_verify).Help(CreateSkipVerifyHelp("Azure"));
  }
  Error Run(CliContext& ctx) {
    v1::CreateConnectorRequest req = NewRequest(display_name, v1::Connector::AZURE, "", skip_verify);
    v1::Connector::Config::Azure* azure = req.mutable_connector()->mutable_config()->mutable_azure();
    azure->set_tenant_id(tenant_id);
    azure->set_client_id(client_id);
    azure->set_client_secret(client_secret);
    return CreateAndPrint(ctx, req);
  }
};

struct GcpCreateCmd {
  std::string display_name;
  bool skip_verify = false;
  std::string service_account_email;
  std::vector<std::string> delegates;
  std::optional<InputFile> key_file;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Flag("skip-verify", &skip_verify).Help(CreateSkipVerifyHelp("GCP"));
    c.Flag("service-account-email", &service_account_email).Help("Service account email to impersonate.");
    c.Flag("delegates", &delegates).Help("Service account delegates to proxy through.");
    c.Flag("service-account-key-file-path", &key_file).Help("Service account key file path.");
  }
  Error Run(CliContext& ctx) {
    v1::CreateConnectorRequest req = NewRequest(display_name, v1::Connector::GCP, "", skip_verify);
    if (Error err = ApplyGcpStrategy(*req.mutable_connector()->mutable_config()->mutable_gcp(), key_file,
                                     service_account_email, delegates)) {
      return err;
    }
    return CreateAndPrint(ctx, req);
  }
};

struct AwsAccessKeyCreateCmd {
  std::string display_name, access_key, secret_key, id;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Arg("aws-access-key", &access_key).Help("AWS access key.");
    c.Arg("aws-secret-key", &secret_key).Help("AWS secret key.");
    c.Flag("id", &id).Help(kIdHelp);
    c.Flag("skip-verify", &skip_verify).Help(CreateSkipVerifyHelp("AWS"));
  }
  Error Run(CliContext& ctx) {
    v1::CreateConnectorRequest req = NewRequest(display_name, v1::Connector::AWS, id, skip_verify);
    auto* keys = req.mutable_connector()->mutable_config()->mutable_aws()->mutable_access_key_authentication();
    keys->set_access_key(access_key);
    keys->set_secret_key(secret_key);
    return CreateAndPrint(ctx, req);
  }
};

struct AwsRoleDelegationCreateCmd {
  std::string display_name, role_arn, external_id, id;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Arg("role-arn", &role_arn).Help("AWS role ARN to be assumed.");
    c.Arg("external-id", &external_id).Help("AWS external ID for role assumption.");
    c.Flag("id", &id).Help(kIdHelp);
    c.Flag("skip-verify", &skip_verify).Help(CreateSkipVerifyHelp("AWS"));
  }
  Error Run(CliContext& ctx) {
    v1::CreateConnectorRequest req = NewRequest(display_name, v1::Connector::AWS, id, skip_verify);
    auto* role = req.mutable_connector()->mutable_config()->mutable_aws()->mutable_role_access_delegation();
    role->set_assumable_role_arn(role_arn);
    role->set_external_id(external_id);
    return CreateAndPrint(ctx, req);
  }
};

struct MetaAdsCreateCmd {
  std::string display_name;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Flag("skip-verify", &skip_verify).Help(CreateSkipVerifyHelp("Meta Ads"));
  }
  Error Run(CliContext& ctx) {
    v1::CreateConnectorRequest req = NewRequest(display_name, v1::Connector::META_ADS, "", skip_verify);
    req.mutable_connector()->mutable_config()->mutable_meta_ads();
    return CreateAndPrint(ctx, req, OAuthKind::kMetaAds);
  }
};

struct TiktokCreateCmd {
  std::string display_name;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help(kFriendlyNameHelp);
    c.Flag("skip-verify", &skip_verify).Help(CreateSkipVerifyHelp("TikTok"));
  }
  Error Run(CliContext& ctx) {
    v1::CreateConnectorRequest req = NewRequest(display_name, v1::Connector::TIKTOK, "", skip_verify);
    req.mutable_connector()->mutable_config()->mutable_tiktok();
    return CreateAndPrint(ctx, req, OAuthKind::kTiktok);
  }
};

struct GoogleOauthCreateCmd {
  std::string kind, display_name;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("kind", &kind)
        .Enum({"ads", "dv360"})
        .Help("Kind of GCP service to connect to. Possible values: [ads,dv360].");
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Flag("skip-verify", &skip_verify).Help(CreateSkipVerifyHelp("Google Ads"));
  }
  Error Run(CliContext& ctx) {
    v1::Connector::Config::GoogleOauth::OauthKind oauth_kind;
    if (kind == "ads") {
      oauth_kind = v1::Connector::Config::GoogleOauth::ADS;
    } else if (kind == "dv360") {
      oauth_kind = v1::Connector::Config::GoogleOauth::DV360;
    } else {
      return lib::errors::New("invalid kind");
    }
    v1::CreateConnectorRequest req = NewRequest(display_name, v1::Connector::GOOGLE_OAUTH, "", skip_verify);
    req.mutable_connector()->mutable_config()->mutable_google_oauth()->set_kind(oauth_kind);
    return CreateAndPrint(ctx, req, OAuthKind::kGoogleOauth);
  }
};

struct MicrosoftCurateCreateCmd {
  std::string display_name, username, password;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Arg("username", &username).Help("Username for the API-enabled Curate account.");
    c.Arg("password", &password).Help("Password for the API-enabled Curate account.");
    c.Flag("skip-verify", &skip_verify).Help(CreateSkipVerifyHelp("Microsoft Curate"));
  }
  Error Run(CliContext& ctx) {
    v1::CreateConnectorRequest req = NewRequest(display_name, v1::Connector::MICROSOFT_CURATE, "", skip_verify);
    auto* curate = req.mutable_connector()->mutable_config()->mutable_microsoft_curate();
    curate->set_username(username);
    curate->set_password(password);
    return CreateAndPrint(ctx, req);
  }
};

}  // namespace

Error ApplyGcpStrategy(v1::Connector::Config::Gcp& gcp, const std::optional<InputFile>& key_file,
                       const std::string& email, const std::vector<std::string>& delegates) {
  if (key_file) {
    auto data = key_file->ReadAll(kKeyFile);
    if (!data) return data.error();
    gcp.mutable_service_account_key()->set_data(std::move(*data));
  }
  if (!email.empty()) {
    v1::ServiceAccountImpersonation* impersonation = gcp.mutable_service_account_impersonation();
    impersonation->set_service_account_email(email);
    impersonation->clear_delegates();
    for (const std::string& d : delegates) impersonation->add_delegates(d);
  }
  return Error();
}

void DeclareCreate(Command& create) {
  Command& snowflake = create.Group("snowflake", "Create a Snowflake Connector.");
  snowflake.Leaf<SnowflakeLoginCreateCmd, CliContext>(
      "login", "Create a Snowflake Connector using username password login information.");
  snowflake.Leaf<SnowflakeOAuthCreateCmd, CliContext>("oauth", "Create a Snowflake Connector using OAuth.");
  create.Leaf<AzureCreateCmd, CliContext>("azure", "Create an Azure Connector.");
  create.Leaf<GcpCreateCmd, CliContext>("gcp", "Create a GCP Connector.");
  Command& aws = create.Group("aws", "Create an AWS Connector.");
  aws.Leaf<AwsAccessKeyCreateCmd, CliContext>(
      "access-key", "Create an AWS Connector using access key and secret key information.");
  aws.Leaf<AwsRoleDelegationCreateCmd, CliContext>("role-delegation",
                                                   "Create an AWS Connector using role access delegation.");
  DeclareCreateDatabricks(create);
  create.Leaf<MetaAdsCreateCmd, CliContext>("meta-ads", "Create a Meta Ads Connector.");
  create.Leaf<TiktokCreateCmd, CliContext>("tiktok", "Create a TikTok Connector.");
  create.Leaf<GoogleOauthCreateCmd, CliContext>("google-oauth", "Create a Google Ads Connector.");
  create.Leaf<MicrosoftCurateCreateCmd, CliContext>("microsoft-curate", "Create a Microsoft Curate Connector.");
}

}  // namespace corvane::cli::commands::connector
