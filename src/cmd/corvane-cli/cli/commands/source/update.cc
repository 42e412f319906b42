// `source update <kind>`: one leaf per source kind. Each fetches the source,
// checks its kind, changes only what its flags give, and sends the whole
// source back with UpdateSource.
#include <utility>

#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/sources.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/source/families.h"
#include "cmd/corvane-cli/cli/commands/source/source.h"

namespace corvane::cli::commands::source {
namespace {

namespace rpc = client::admin::rpc;

// The update pattern: GetSource, the kind check, the base changes, then
// `change`, then UpdateSource.
template <typename Change>
errors::Error UpdateAndPrint(CliContext& ctx, const BaseUpdateParams& base, ::admin::SourceKind kind,
                             Change&& change) {
  auto source = GetSourceOfKind(ctx, base.id, kind);
  if (!source) return source.error();
  if (errors::Error err = base.Apply(*source)) return err;
  if (errors::Error err = change(*source)) return err;
  ::admin::UpdateSourceRequest req;
  *req.mutable_source() = std::move(*source);
  return CallAndPrint(ctx, rpc::v0::UpdateSource, req);
}

// Sets `field` of `attrs` when the flag was given.
template <typename Attrs>
void SetIfGiven(Attrs* attrs, void (Attrs::*set)(const std::string&), const std::optional<std::string>& value) {
  if (value) (attrs->*set)(*value);
}

// Expiry alone: API, iOS and Android sources.
template <::admin::SourceKind kKind>
struct SourceExpiryUpdateCmd {
  BaseUpdateParams base;
  ExpiryFlag expiry;
  void Declare(Command& c) {
    base.Declare(c);
    expiry.Declare(c, kKind == ::admin::SOURCE_KIND_API ? kExpiryHelpAPI : kExpiryHelpIngested);
  }
  errors::Error Run(CliContext& ctx) {
    return UpdateAndPrint(ctx, base, kKind, [&](::admin::Source& source) {
      expiry.Apply(source);
      return errors::Error();
    });
  }
};
using SourceAPIUpdateCmd = SourceExpiryUpdateCmd<::admin::SOURCE_KIND_API>;
using SourceIosUpdateCmd = SourceExpiryUpdateCmd<::admin::SOURCE_KIND_IOS>;
using SourceAndroidUpdateCmd = SourceExpiryUpdateCmd<::admin::SOURCE_KIND_ANDROID>;

struct SourceSiteUpdateCmd {
  BaseUpdateParams base;
  std::optional<std::vector<std::string>> http_origins;
  ExpiryFlag expiry;
  void Declare(Command& c) {
    base.Declare(c);
    c.Flag("http-origins", &http_origins)
        .Placeholder("<origins>")
        .Help("Comma separated list of HTTP origins (as URLs) from which visitor identities are expected to be "
              "sourced from.");
    expiry.Declare(c, kExpiryHelpIngested);
  }
  errors::Error Run(CliContext& ctx) {
    return UpdateAndPrint(ctx, base, ::admin::SOURCE_KIND_SITE, [&](::admin::Source& source) {
      if (http_origins) {
        ::admin::SiteSource* site = source.mutable_site();
        site->clear_allowed_http_origins();
        for (const std::string& origin : *http_origins) site->add_allowed_http_origins(origin);
      }
      expiry.Apply(source);
      return errors::Error();
    });
  }
};

struct SourceSnowflakeUpdateCmd {
  BaseUpdateParams base;
  std::optional<std::string> account, password, table;
  ExpiryFlag expiry;
  SnowflakeFields fields;
  ScheduleFields schedule;
  AcceptanceUpdateParams acceptance;
  void Declare(Command& c) {
    base.Declare(c);
    c.Flag("account", &account).Help("Account name.");
    c.Flag("password", &password).Help("Password.");
    c.Flag("table", &table).Placeholder("<table/view>").Help("Table or View from which to ingest data.");
    expiry.Declare(c, kExpiryHelpSnowflake);
    fields.Declare(c);
    schedule.Declare(c);
    acceptance.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    return UpdateAndPrint(ctx, base, ::admin::SOURCE_KIND_SNOWFLAKE, [&](::admin::Source& source) {
      ::admin::SnowflakeSource* sf = source.mutable_snowflake();
      SetIfGiven(sf, &::admin::SnowflakeSource::set_account, account);
      SetIfGiven(sf, &::admin::SnowflakeSource::set_password, password);
      SetIfGiven(sf, &::admin::SnowflakeSource::set_table, table);
      fields.Apply(*sf);
      expiry.Apply(source);
      acceptance.Apply(source);
      return schedule.Apply(source, /*on_create=*/false);
    });
  }
};

struct SourceBigqueryUpdateCmd {
  BaseUpdateParams base;
  std::optional<std::string> project, dataset, table, connector;
  ScheduleFields schedule;
  AcceptanceUpdateParams acceptance;
  void Declare(Command& c) {
    base.Declare(c);
    c.Flag("project", &project).Placeholder("<account>").Help("Project hosting BigQuery resource.");
    c.Flag("dataset", &dataset).Placeholder("<password>").Help("BigQuery dataset hosting resource.");
    c.Flag("table", &table).Help("BigQuery table or view from which to ingest data.");
    c.Flag("connector", &connector)
        .Placeholder("<connector>")
        .Help("Name of the connector. Defaults to the legacy GCP connector.");
    schedule.Declare(c);
    acceptance.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    return UpdateAndPrint(ctx, base, ::admin::SOURCE_KIND_BIGQUERY, [&](::admin::Source& source) {
      ::admin::BigquerySource* bq = source.mutable_bigquery();
      SetIfGiven(bq, &::admin::BigquerySource::set_project, project);
      SetIfGiven(bq, &::admin::BigquerySource::set_dataset, dataset);
      SetIfGiven(bq, &::admin::BigquerySource::set_table, table);
      if (connector) source.set_connector(*connector);
      acceptance.Apply(source);
      return schedule.Apply(source, /*on_create=*/false);
    });
  }
};

struct SourceFileUpdateCmd {
  BaseUpdateParams base;
  AcceptanceUpdateParams acceptance;
  void Declare(Command& c) {
    base.Declare(c);
    acceptance.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    return UpdateAndPrint(ctx, base, ::admin::SOURCE_KIND_FILE, [&](::admin::Source& source) {
      acceptance.Apply(source);
      return errors::Error();
    });
  }
};

struct SourceGcsUpdateCmd {
  BaseUpdateParams base;
  std::optional<std::string> bucket;
  ExpiryFlag expiry;
  ScheduleFields schedule;
  AcceptanceUpdateParams acceptance;
  std::optional<std::string> connector;
  void Declare(Command& c) {
    base.Declare(c);
    c.Flag("bucket", &bucket).Help("Bucket URI in which objects should be stored.");
    expiry.Declare(c, kExpiryHelpIngested);
    schedule.Declare(c);
    acceptance.Declare(c);
    c.Flag("connector", &connector)
        .Placeholder("<connector>")
        .Help("Name of the connector. Defaults to the legacy GCP connector.");
  }
  errors::Error Run(CliContext& ctx) {
    return UpdateAndPrint(ctx, base, ::admin::SOURCE_KIND_GCS, [&](::admin::Source& source) {
      if (bucket) source.mutable_gcs()->set_bucket(*bucket);
      if (connector) source.set_connector(*connector);
      expiry.Apply(source);
      acceptance.Apply(source);
      return schedule.Apply(source, /*on_create=*/false);
    });
  }
};

struct SourceS3UpdateCmd {
  BaseUpdateParams base;
  std::optional<std::string> bucket;
  ExpiryFlag expiry;
  ScheduleFields schedule;
  AcceptanceUpdateParams acceptance;
  std::optional<std::string> access_key, secret_key, region;
  void Declare(Command& c) {
    base.Declare(c);
    c.Flag("bucket", &bucket).Help("Bucket URI in which objects should be stored.");
    expiry.Declare(c, kExpiryHelpIngested);
    schedule.Declare(c);
    acceptance.Declare(c);
    c.Flag("access-key", &access_key).Placeholder("<id>").Help("AWS Access Key");
    c.Flag("secret-key", &secret_key).Placeholder("<key>").Help("AWS Secret Key");
    c.Flag("region", &region).Help("AWS Region to use, leave empty for automatic selection.");
  }
  errors::Error Run(CliContext& ctx) {
    return UpdateAndPrint(ctx, base, ::admin::SOURCE_KIND_S3, [&](::admin::Source& source) {
      ::admin::S3Source* s3 = source.mutable_s3();
      SetIfGiven(s3, &::admin::S3Source::set_bucket, bucket);
      SetIfGiven(s3, &::admin::S3Source::set_access_key, access_key);
      SetIfGiven(s3, &::admin::S3Source::set_secret_key, secret_key);
      SetIfGiven(s3, &::admin::S3Source::set_region, region);
      expiry.Apply(source);
      acceptance.Apply(source);
      return schedule.Apply(source, /*on_create=*/false);
    });
  }
};

struct SourceAzureUpdateCmd {
  BaseUpdateParams base;
  std::optional<std::string> bucket;
  ExpiryFlag expiry;
  ScheduleFields schedule;
  AcceptanceUpdateParams acceptance;
  std::optional<std::string> tenant_id, client_id, client_secret;
  void Declare(Command& c) {
    base.Declare(c);
    c.Flag("bucket", &bucket).Help("Bucket URI in which objects should be stored.");
    expiry.Declare(c, kExpiryHelpIngested);
    schedule.Declare(c);
    acceptance.Declare(c);
    c.Flag("tenant-id", &tenant_id).Help("Azure Tenant ID");
    c.Flag("client-id", &client_id).Help("Azure Client ID");
    c.Flag("client-secret", &client_secret).Placeholder("<secret>").Help("Azure Client Secret Key");
  }
  errors::Error Run(CliContext& ctx) {
    return UpdateAndPrint(ctx, base, ::admin::SOURCE_KIND_AZURE, [&](::admin::Source& source) {
      ::admin::AzureSource* azure = source.mutable_azure();
      SetIfGiven(azure, &::admin::AzureSource::set_bucket, bucket);
      SetIfGiven(azure, &::admin::AzureSource::set_tenant_id, tenant_id);
      SetIfGiven(azure, &::admin::AzureSource::set_client_id, client_id);
      SetIfGiven(azure, &::admin::AzureSource::set_client_secret, client_secret);
      expiry.Apply(source);
      acceptance.Apply(source);
      return schedule.Apply(source, /*on_create=*/false);
    });
  }
};

struct SourceDatabricksUpdateCmd {
  BaseUpdateParams base;
  std::optional<std::string> share, schema, table;
  std::optional<InputFile> profile;
  ScheduleFields schedule;
  AcceptanceUpdateParams acceptance;
  void Declare(Command& c) {
    base.Declare(c);
    c.Flag("share", &share).Help("Databricks share.");
    c.Flag("schema", &schema).Help("Databricks schema.");
    c.Flag("table", &table).Help("Databricks table from which to ingest data.");
    c.Flag("profile", &profile).Placeholder("<path>").Help("Path to a Databricks share profile file.");
    schedule.Declare(c);
    acceptance.Declare(c);
  }
  errors::Error Run(CliContext& ctx) {
    std::optional<std::string> text;
    if (profile) {
      auto read = profile->ReadAll(kProfileFile);
      profile->Close();
      if (!read) return read.error();
      text = std::move(*read);
    }
    return UpdateAndPrint(ctx, base, ::admin::SOURCE_KIND_DATABRICKS, [&](::admin::Source& source) {
      ::admin::DatabricksSource* db = source.mutable_databricks();
      SetIfGiven(db, &::admin::DatabricksSource::set_share, share);
      SetIfGiven(db, &::admin::DatabricksSource::set_schema, schema);
      SetIfGiven(db, &::admin::DatabricksSource::set_table, table);
      SetIfGiven(db, &::admin::DatabricksSource::set_profile, text);
      acceptance.Apply(source);
      return schedule.Apply(source, /*on_create=*/false);
    });
  }
};

}  // namespace

errors::Result<::admin::Source> GetSourceOfKind(CliContext& ctx, int32_t id, ::admin::SourceKind kind) {
  ::admin::GetSourceRequest get;
  get.set_id(id);
  auto source = ctx.Call(rpc::v0::GetSource, get);
  if (!source) return errors::Fail(source.error());
  if (errors::Error err = IsProperKind(*source, kind)) return errors::Fail(err);
  return std::move(*source);
}

void DeclareUpdate(Command& source) {
  Command& update = source.Group("update", "Update a Source.");
  update.Leaf<SourceAPIUpdateCmd, CliContext>("api", "Update an API Source.");
  update.Leaf<SourceSiteUpdateCmd, CliContext>("site", "Update a Site Source.");
  update.Leaf<SourceIosUpdateCmd, CliContext>("ios", "Update an iOS Source.");
  update.Leaf<SourceAndroidUpdateCmd, CliContext>("android", "Update an Android Source.");
  update.Leaf<SourceSnowflakeUpdateCmd, CliContext>("snowflake", "Update a Snowflake Source.");
  update.Leaf<SourceBigqueryUpdateCmd, CliContext>("bigquery", "Update a BigQuery Source.");
  update.Leaf<SourceFileUpdateCmd, CliContext>("file", "Update a file Source.");
  update.Leaf<SourceGcsUpdateCmd, CliContext>("gcs", "Update a GCS Source.");
  update.Leaf<SourceS3UpdateCmd, CliContext>("s3", "Update an S3 Source.");
  update.Leaf<SourceAzureUpdateCmd, CliContext>("azure", "Update an Azure Source.");
  update.Leaf<SourceDatabricksUpdateCmd, CliContext>("databricks", "Update a Databricks Source.");
}

}  // namespace corvane::cli::commands::source
