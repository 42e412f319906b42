// `source create <kind>`: one leaf per source kind. Each builds a new
// admin.Source with its kind, name, data origin, attributes and defaults,
// applies the optional groups (every local value is checked before the
// first call), and sends it with CreateSource.
#include <utility>

#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/settings.pb.h"
#include "admin/v0/sources.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/source/families.h"
#include "cmd/corvane-cli/cli/commands/source/source.h"
#include "cmd/corvane-cli/cli/commands/source/upload.h"

namespace corvane::cli::commands::source {
namespace {

namespace rpc = client::admin::rpc;
using std::chrono::hours;

constexpr Duration kThirtyDays = hours(24 * 30);
constexpr Duration kOneYear = hours(24 * 365);

errors::Error CreateAndPrint(CliContext& ctx, ::admin::Source source) {
  ::admin::CreateSourceRequest req;
  *req.mutable_source() = std::move(source);
  return CallAndPrint(ctx, rpc::v0::CreateSource, req);
}

// --connector, else the node's default GCP connector.
errors::Result<std::string> ConnectorOrDefault(CliContext& ctx, const std::optional<std::string>& connector) {
  if (connector) return *connector;
  return DefaultGcpConnector(ctx);
}

void DeclareConnector(Command& c, std::optional<std::string>* connector) {
  c.Flag("connector", connector)
      .Placeholder("<connector>")
      .Help("Name of the connector. Defaults to the legacy GCP connector.");
}

void DeclareSlug(Command& c, std::optional<std::string>* slug) {
  c.Flag("slug", slug).Help("Slug of the Source. Defaults to slugified <name>.");
}

void DeclareBucket(Command& c, std::string* bucket) {
  c.Arg("bucket", bucket).Help("Bucket URI in which objects should be stored.");
}

struct SourceAPICreateCmd {
  BaseCreateParams base;
  ExpiryFlag expiry;
  void Declare(Command& c) {
    base.Declare(c);
    expiry.Declare(c, kExpiryHelpAPI);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::Source source;
    base.Init(source);
    source.set_kind(::admin::SOURCE_KIND_API);
    if (errors::Error err = base.Apply(source)) return err;
    expiry.Apply(source);
    return CreateAndPrint(ctx, std::move(source));
  }
};

struct SourceSiteCreateCmd {
  std::optional<std::string> slug;
  BaseCreateParams base;
  std::vector<std::string> http_origins;
  ExpiryFlag expiry;
  void Declare(Command& c) {
    DeclareSlug(c, &slug);
    base.Declare(c);
    c.Flag("http-origins", &http_origins)
        .Placeholder("<origins>")
        .Help("Comma separated list of HTTP origins (as URLs) from which visitor identities are expected to be "
              "sourced from.");
    expiry.Declare(c, kExpiryHelpIngested);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::Source source;
    base.Init(source);
    source.set_kind(::admin::SOURCE_KIND_SITE);
    ::admin::SiteSource* site = source.mutable_site();
    for (const std::string& origin : http_origins) site->add_allowed_http_origins(origin);
    SetExpiry(source, kThirtyDays);
    if (errors::Error err = base.Apply(source)) return err;
    if (slug) site->set_slug(*slug);
    expiry.Apply(source);
    return CreateAndPrint(ctx, std::move(source));
  }
};

// iOS and Android sources: application sources.
template <::admin::SourceKind kKind>
struct SourceAppCreateCmd {
  std::optional<std::string> slug;
  BaseCreateParams base;
  ExpiryFlag expiry;
  void Declare(Command& c) {
    DeclareSlug(c, &slug);
    base.Declare(c);
    expiry.Declare(c, kExpiryHelpIngested);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::Source source;
    base.Init(source);
    source.set_kind(kKind);
    ::admin::ApplicationSource* app = source.mutable_application();
    SetExpiry(source, kThirtyDays);
    if (errors::Error err = base.Apply(source)) return err;
    if (slug) app->set_slug(*slug);
    expiry.Apply(source);
    return CreateAndPrint(ctx, std::move(source));
  }
};
using SourceIosCreateCmd = SourceAppCreateCmd<::admin::SOURCE_KIND_IOS>;
using SourceAndroidCreateCmd = SourceAppCreateCmd<::admin::SOURCE_KIND_ANDROID>;

struct SourceSnowflakeCreateCmd {
  BaseCreateParams base;
  std::string account, password, table;
  ExpiryFlag expiry;
  SnowflakeFields fields;
  ScheduleFields schedule;
  RecordKindFields kind;
  AcceptanceCreateParams acceptance;
  void Declare(Command& c) {
    base.Declare(c);
    c.Arg("account", &account).Help("Account name.");
    c.Arg("password", &password).Help("Password.");
    c.Arg("table/view", &table).Help("Table or View from which to ingest data.");
    expiry.Declare(c, kExpiryHelpSnowflake);
    fields.Declare(c);
    schedule.Declare(c);
    kind.Declare(c);
    acceptance.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::Source source;
    base.Init(source);
    source.set_kind(::admin::SOURCE_KIND_SNOWFLAKE);
    ::admin::SnowflakeSource* sf = source.mutable_snowflake();
    sf->set_account(account);
    sf->set_password(password);
    sf->set_table(table);
    kind.Apply(source);
    acceptance.Apply(source);
    if (errors::Error err = base.Apply(source)) return err;
    if (errors::Error err = schedule.Apply(source, /*on_create=*/true)) return err;
    fields.Apply(*sf);
    expiry.Apply(source);
    return CreateAndPrint(ctx, std::move(source));
  }
};

struct SourceBigqueryCreateCmd {
  BaseCreateParams base;
  std::string project, dataset, table;
  std::optional<std::string> connector;
  ScheduleFields schedule;
  RecordKindFields kind;
  AcceptanceCreateParams acceptance;
  void Declare(Command& c) {
    base.Declare(c);
    c.Arg("account", &project).Help("Project hosting BigQuery resource name.");
    c.Arg("password", &dataset).Help("BigQuery dataset hosting resource.");
    c.Arg("table/view", &table).Help("BigQuery table or view from which to ingest data.");
    DeclareConnector(c, &connector);
    schedule.Declare(c);
    kind.Declare(c);
    acceptance.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::Source source;
    base.Init(source);
    source.set_kind(::admin::SOURCE_KIND_BIGQUERY);
    ::admin::BigquerySource* bq = source.mutable_bigquery();
    bq->set_project(project);
    bq->set_dataset(dataset);
    bq->set_table(table);
    kind.Apply(source);
    acceptance.Apply(source);
    if (errors::Error err = base.Apply(source)) return err;
    if (errors::Error err = schedule.Apply(source, /*on_create=*/true)) return err;
    auto name = ConnectorOrDefault(ctx, connector);
    if (!name) return name.error();
    source.set_connector(*name);
    return CreateAndPrint(ctx, std::move(source));
  }
};

struct SourceFileCreateCmd {
  BaseCreateParams base;
  std::optional<InputFile> file;
  bool accept_multi_line_fields = false;
  RecordKindFields kind;
  AcceptanceCreateParams acceptance;
  void Declare(Command& c) {
    base.Declare(c);
    c.Flag("file", &file).Placeholder("<path>").Help("File to ingest.");
    c.Flag("accept-multi-line-fields", &accept_multi_line_fields)
        .Default("false")
        .Help("Accept quoted multiline fields in file.");
    kind.Declare(c);
    acceptance.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    errors::Error err = RunWithFile(ctx);
    if (file) file->Close();
    return err;
  }
  errors::Error RunWithFile(CliContext& ctx) {
    ::admin::Source source;
    base.Init(source);
    source.set_kind(::admin::SOURCE_KIND_FILE);
    source.set_accept_multi_line_fields(accept_multi_line_fields);
    kind.Apply(source);
    acceptance.Apply(source);
    if (errors::Error err = base.Apply(source)) return err;
    if (file) {
      auto token = UploadSourceFile(ctx, *file);
      if (!token) return token.error();
      ::admin::SourceFile* attrs = source.mutable_file();
      ::admin::SourceFile::FileToken* t = attrs->add_tokens();
      t->set_token(*token);
      t->set_file_name(BaseName(file->path));
      SetFileRejectionThreshold(*attrs, acceptance.rejection_threshold);
    }
    return CreateAndPrint(ctx, std::move(source));
  }
};

struct SourceGcsCreateCmd {
  BaseCreateParams base;
  std::string bucket;
  ExpiryFlag expiry;
  ScheduleFields schedule;
  AcceptanceCreateParams acceptance;
  std::optional<std::string> connector;
  RecordKindFields kind;
  void Declare(Command& c) {
    base.Declare(c);
    DeclareBucket(c, &bucket);
    expiry.Declare(c, kExpiryHelpIngested);
    schedule.Declare(c);
    acceptance.Declare(c);
    DeclareConnector(c, &connector);
    kind.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::Source source;
    base.Init(source);
    source.set_kind(::admin::SOURCE_KIND_GCS);
    source.mutable_gcs()->set_bucket(bucket);
    SetExpiry(source, kOneYear);
    kind.Apply(source);
    acceptance.Apply(source);
    if (errors::Error err = base.Apply(source)) return err;
    expiry.Apply(source);
    if (errors::Error err = schedule.Apply(source, /*on_create=*/true)) return err;
    auto name = ConnectorOrDefault(ctx, connector);
    if (!name) return name.error();
    source.set_connector(*name);
    return CreateAndPrint(ctx, std::move(source));
  }
};

struct SourceS3CreateCmd {
  BaseCreateParams base;
  std::string bucket, access_key, secret_key;
  ExpiryFlag expiry;
  ScheduleFields schedule;
  AcceptanceCreateParams acceptance;
  std::optional<std::string> region;
  RecordKindFields kind;
  void Declare(Command& c) {
    base.Declare(c);
    DeclareBucket(c, &bucket);
    c.Arg("id", &access_key).Help("AWS Access Key");
    c.Arg("key", &secret_key).Help("AWS Secret Key");
    expiry.Declare(c, kExpiryHelpIngested);
    schedule.Declare(c);
    acceptance.Declare(c);
    c.Flag("region", &region).Help("AWS Region to use, leave empty for automatic selection.");
    kind.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::Source source;
    base.Init(source);
    source.set_kind(::admin::SOURCE_KIND_S3);
    ::admin::S3Source* s3 = source.mutable_s3();
    s3->set_bucket(bucket);
    s3->set_access_key(access_key);
    s3->set_secret_key(secret_key);
    if (region) s3->set_region(*region);
    SetExpiry(source, kOneYear);
    kind.Apply(source);
    acceptance.Apply(source);
    if (errors::Error err = base.Apply(source)) return err;
    expiry.Apply(source);
    if (errors::Error err = schedule.Apply(source, /*on_create=*/true)) return err;
    return CreateAndPrint(ctx, std::move(source));
  }
};

struct SourceAzureCreateCmd {
  BaseCreateParams base;
  std::string bucket, tenant_id, client_id, client_secret;
  ExpiryFlag expiry;
  ScheduleFields schedule;
  AcceptanceCreateParams acceptance;
  RecordKindFields kind;
  void Declare(Command& c) {
    base.Declare(c);
    DeclareBucket(c, &bucket);
    c.Arg("tenant-id", &tenant_id).Help("Azure Tenant ID");
    c.Arg("client-id", &client_id).Help("Azure Client ID");
    c.Arg("secret", &client_secret).Help("Azure Client Secret Key");
    expiry.Declare(c, kExpiryHelpIngested);
    schedule.Declare(c);
    acceptance.Declare(c);
    kind.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    ::admin::Source source;
    base.Init(source);
    source.set_kind(::admin::SOURCE_KIND_AZURE);
    ::admin::AzureSource* azure = source.mutable_azure();
    azure->set_bucket(bucket);
    azure->set_tenant_id(tenant_id);
    azure->set_client_id(client_id);
    azure->set_client_secret(client_secret);
    SetExpiry(source, kOneYear);
    kind.Apply(source);
    acceptance.Apply(source);
    if (errors::Error err = base.Apply(source)) return err;
    expiry.Apply(source);
    if (errors::Error err = schedule.Apply(source, /*on_create=*/true)) return err;
    return CreateAndPrint(ctx, std::move(source));
  }
};

struct SourceDatabricksCreateCmd {
  BaseCreateParams base;
  std::string share, schema, table;
  InputFile profile;
  ScheduleFields schedule;
  RecordKindFields kind;
  AcceptanceCreateParams acceptance;
  void Declare(Command& c) {
    base.Declare(c);
    c.Arg("share", &share).Help("Databricks share.");
    c.Arg("schema", &schema).Help("Databricks schema.");
    c.Arg("table", &table).Help("Databricks table from which to ingest data.");
    c.Arg("path", &profile).Help("Path to a Databricks share profile file.");
    schedule.Declare(c);
    kind.Declare(c);
    acceptance.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    auto text = profile.ReadAll(kProfileFile);
    profile.Close();
    if (!text) return text.error();
    ::admin::Source source;
    base.Init(source);
    source.set_kind(::admin::SOURCE_KIND_DATABRICKS);
    ::admin::DatabricksSource* db = source.mutable_databricks();
    db->set_share(share);
    db->set_schema(schema);
    db->set_table(table);
    db->set_profile(*text);
    kind.Apply(source);
    acceptance.Apply(source);
    if (errors::Error err = base.Apply(source)) return err;
    if (errors::Error err = schedule.Apply(source, /*on_create=*/true)) return err;
    return CreateAndPrint(ctx, std::move(source));
  }
};

}  // namespace

errors::Result<std::string> DefaultGcpConnector(CliContext& ctx) {
  auto settings = ctx.Call(rpc::v0::GetSettings, ::admin::GetSettingsRequest());
  if (!settings) return errors::Fail(settings.error());
  return GetConnectorName(ctx, "nodes/" + settings->node_id() + "/connectors/default");
}

void DeclareCreate(Command& source) {
  Command& create = source.Group("create", "Create a Source.");
  create.Leaf<SourceAPICreateCmd, CliContext>("api", "Create an API Source.");
  create.Leaf<SourceSiteCreateCmd, CliContext>("site", "Create a Site Source.");
  create.Leaf<SourceIosCreateCmd, CliContext>("ios", "Create an iOS Source.");
  create.Leaf<SourceAndroidCreateCmd, CliContext>("android", "Create an Android Source.");
  create.Leaf<SourceSnowflakeCreateCmd, CliContext>("snowflake", "Create a Snowflake Source.");
  create.Leaf<SourceBigqueryCreateCmd, CliContext>("bigquery", "Create a BigQuery Source.");
  create.Leaf<SourceFileCreateCmd, CliContext>("file", "Create a file Source.");
  create.Leaf<SourceGcsCreateCmd, CliContext>("gcs", "Create a GCS source.");
  create.Leaf<SourceS3CreateCmd, CliContext>("s3", "Create an S3 Source.");
  create.Leaf<SourceAzureCreateCmd, CliContext>("azure", "Create an Azure source.");
  create.Leaf<SourceDatabricksCreateCmd, CliContext>("databricks", "Create a Databricks Source.");
}

}  // namespace corvane::cli::commands::source
