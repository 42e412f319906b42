// Cloud storage destinations (S3, GCS, Azure Blob Storage): the bucket, its
// credentials, and how the exported file is named and laid out.
#include <optional>

#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/destination/destination.h"
#include "cmd/corvane-cli/cli/input_file.h"

namespace corvane::cli::commands {
namespace {

using lib::cli::Command;
using lib::errors::Error;
using lib::errors::Result;
using ::admin::Destination;
using ::admin::FileConfiguration;

constexpr char kFilterOptions[] = "email,idfa,gaid,rida.";
constexpr char kDefaultFilter[] = "email,idfa,gaid,rida";
constexpr char kFilenameHelp[] =
    "Name of the file to write in the destination bucket. Can include folder(s), like 'path/to/file.csv'";

// The layout of an identifier file; prefix "id-". The same on create and update.
struct FileAttrsIDFlags {
  bool include_header = true, include_audiences = false, type_column = true, type_prefix = false;
  void Declare(Command& c) {
    c.Flag("id-include-header", &include_header).Negatable().Default("true").Help("Include header. Defaults to true.");
    c.Flag("id-include-audiences", &include_audiences)
        .Negatable()
        .Default("false")
        .Help("Include audiences. Defaults to false.");
    c.Flag("id-type-column", &type_column)
        .Negatable()
        .Default("true")
        .Help("Add a second \"type\" column to discriminate identifier types. Defaults to true.");
    c.Flag("id-type-prefix", &type_prefix)
        .Negatable()
        .Default("false")
        .Help("Prefix identifiers with their type. Defaults to false.");
  }
};

// The layout of a cluster file; prefix "cluster-".
struct FileAttrsClusterFlags {
  bool include_sources = true, include_traits = true, include_typed_traits = false;
  void Declare(Command& c) {
    c.Flag("cluster-include-sources", &include_sources)
        .Negatable()
        .Default("true")
        .Help("Include cluster's sources. Defaults to true if JSON file format, otherwise disallowed for parquet file "
              "format.");
    c.Flag("cluster-include-traits", &include_traits)
        .Negatable()
        .Default("true")
        .Help("Include cluster's traits. Defaults to true.");
    c.Flag("cluster-include-typed-traits", &include_typed_traits)
        .Negatable()
        .Default("false")
        .Help("Include cluster's typed traits. Defaults to false.");
  }
};

// How exported files are split into folders; prefix "partition-".
struct FileAttrsPartitionFlags {
  bool by_date = false, by_audience_key_value = false, by_external_id = false;
  void Declare(Command& c) {
    c.Flag("partition-by-date", &by_date).Negatable().Default("false").Help("Partition by date. Defaults to false.");
    c.Flag("partition-by-audience-key-value", &by_audience_key_value)
        .Negatable()
        .Default("false")
        .Help("Partition by audience key value. Defaults to false.");
    c.Flag("partition-by-external-id", &by_external_id)
        .Negatable()
        .Default("false")
        .Help("Partition by external ID. Defaults to false.");
  }
  void Fill(FileConfiguration& config) const {
    ::admin::PartitioningStrategy* p = config.mutable_partitioning_strategy();
    p->set_partition_by_date(by_date);
    p->set_partition_by_audience_key_value(by_audience_key_value);
    p->set_partition_by_external_id(by_external_id);
  }
};

std::vector<std::string> FormatNames() { return {"id_csv", "id_tsv", "cluster_json", "cluster_parquet"}; }

// Fills the file's format from its name; the id flags count only for an
// identifier file and the cluster flags only for a cluster file.
Error SetFileFormatConfiguration(FileConfiguration& config, const std::string& format, const FileAttrsIDFlags& id,
                                 const FileAttrsClusterFlags& cluster) {
  if (format == "id_csv" || format == "id_tsv") {
    ::admin::FileIDFormat* f = config.mutable_id_format();
    f->set_kind(format == "id_csv" ? ::admin::FILE_ID_FORMAT_KIND_CSV : ::admin::FILE_ID_FORMAT_KIND_TSV);
    f->set_include_header(id.include_header);
    f->set_type_prefix(id.type_prefix);
    f->set_type_column(id.type_column);
    f->set_include_audiences(id.include_audiences);
    return Error();
  }
  if (format == "cluster_json" || format == "cluster_parquet") {
    bool parquet = format == "cluster_parquet";
    ::admin::FileClusterFormat* f = config.mutable_cluster_format();
    f->set_kind(parquet ? ::admin::FILE_CLUSTER_FORMAT_KIND_PARQUET : ::admin::FILE_CLUSTER_FORMAT_KIND_JSON);
    f->set_include_traits(cluster.include_traits);
    f->set_include_typed_traits(cluster.include_typed_traits);
    // Parquet files cannot hold the sources.
    f->set_include_sources(!parquet && cluster.include_sources);
    return Error();
  }
  return lib::errors::New("unsupported export format {}", format);
}

// The file settings of a create; <filename> is the last positional argument.
struct DestinationFileAttrsCreateCmd {
  std::string format = "cluster_json";
  std::string filename;
  bool override_existing = true, export_metadata = true, segment_aggregation = false;
  FileAttrsIDFlags id;
  FileAttrsClusterFlags cluster;
  FileAttrsPartitionFlags partition;

  void Declare(Command& c) {
    c.Flag("format", &format)
        .Enum(FormatNames())
        .Default("cluster_json")
        .Help("Format to use for export (id_csv, id_tsv, cluster_parquet, cluster_json). Defaults to cluster_json");
    c.Arg("filename", &filename).Help(kFilenameHelp);
    c.Flag("override-existing", &override_existing)
        .Negatable()
        .Default("true")
        .Help("Override existing file of the same name. Defaults to true.");
    c.Flag("export-configuration-metadata", &export_metadata)
        .Negatable()
        .Default("true")
        .Help("Write export metadata file");
    c.Flag("segment-aggregation", &segment_aggregation).Negatable().Default("false").Help("Aggregate segments");
    id.Declare(c);
    cluster.Declare(c);
    partition.Declare(c);
  }

  Result<FileConfiguration> Build() const {
    FileConfiguration config;
    config.set_filename(filename);
    config.set_override_existing(override_existing);
    config.set_export_metadata(export_metadata);
    config.set_segment_aggregation(segment_aggregation);
    if (Error err = SetFileFormatConfiguration(config, format, id, cluster)) return lib::errors::Fail(err);
    partition.Fill(config);
    return config;
  }
};

// The file settings of an update: each given one replaces the stored one.
struct DestinationFileAttrsUpdateCmd {
  std::optional<std::string> format, filename;
  std::optional<bool> override_existing, export_metadata, segment_aggregation;
  FileAttrsIDFlags id;
  FileAttrsClusterFlags cluster;
  FileAttrsPartitionFlags partition;

  void Declare(Command& c) {
    c.Flag("format", &format)
        .Enum(FormatNames())
        .Help("Format to use for export (id_csv, id_tsv, cluster_parquet, cluster_json).");
    c.Flag("filename", &filename).Placeholder("<filename>").Help(kFilenameHelp);
    c.Flag("override-existing", &override_existing).Negatable().Help("Override existing file of the same name.");
    c.Flag("export-configuration-metadata", &export_metadata).Negatable().Help("Write export metadata file");
    c.Flag("segment-aggregation", &segment_aggregation).Negatable().Help("Aggregate segments");
    id.Declare(c);
    cluster.Declare(c);
    partition.Declare(c);
  }

  // The stored settings with the given flags applied. The format stays unless
  // --format is given (then the id and cluster flags count, with their
  // defaults); partitioning is always rebuilt from its flags. The stored
  // compression, which no flag sets, is kept.
  Result<FileConfiguration> Apply(const FileConfiguration& stored) const {
    FileConfiguration config;
    config.set_filename(stored.filename());
    config.set_override_existing(stored.override_existing());
    config.set_export_metadata(stored.export_metadata());
    config.set_segment_aggregation(stored.segment_aggregation());
    config.set_use_gzip_compression(stored.use_gzip_compression());
    if (stored.has_id_format()) *config.mutable_id_format() = stored.id_format();
    if (stored.has_cluster_format()) *config.mutable_cluster_format() = stored.cluster_format();
    if (filename) config.set_filename(*filename);
    if (override_existing) config.set_override_existing(*override_existing);
    if (export_metadata) config.set_export_metadata(*export_metadata);
    if (segment_aggregation) config.set_segment_aggregation(*segment_aggregation);
    if (format) {
      if (Error err = SetFileFormatConfiguration(config, *format, id, cluster)) return lib::errors::Fail(err);
    }
    partition.Fill(config);
    return config;
  }
};

// --name and --description of S3 and GCS, the same on create and update.
struct DestinationBucketParams {
  std::optional<std::string> name, description;
  void Declare(Command& c) {
    c.Flag("name", &name).Placeholder("<name>").Help("Name of the Destination. Defaults to the bucket name.");
    DeclareDescription(c, &description);
  }
  void Apply(Destination& d) const {
    if (name) d.set_name(*name);
    if (description) d.set_description(*description);
  }
};

struct DestinationS3Params {
  DestinationBucketParams bucket;
  std::optional<std::string> region, endpoint;
  void Declare(Command& c) {
    bucket.Declare(c);
    c.Flag("region", &region).Placeholder("<region>").Help("AWS Region to use, leave empty for automatic selection.");
    c.Flag("endpoint", &endpoint)
        .Placeholder("<endpoint>")
        .Help("Custom AWS S3 endpoint, leave blank for default, must be a complete URL.");
  }
  void ApplyRecord(::admin::S3Destination& s3) const {
    if (region) s3.set_region(*region);
    if (endpoint) s3.set_endpoint(*endpoint);
  }
};

constexpr char kBucketHelp[] = "Bucket URL in which objects should be stored.";

struct DestinationS3CreateCmd {
  std::string bucket, access_id, secret_key;
  bool force_path_style = false;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  DestinationS3Params params;
  DestinationFileAttrsCreateCmd file;

  void Declare(Command& c) {
    c.Arg("bucket", &bucket).Help(kBucketHelp);
    c.Arg("access-id", &access_id).Help("AWS Access ID");
    c.Arg("secret-key", &secret_key).Help("AWS Secret Key");
    c.Flag("force-path-style", &force_path_style)
        .Help("Force path style for AWS S3 endpoint calls. Necessary for compatibility with third-party "
              "implementation of S3 like minio.");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, kFilterOptions)
        .Default(kDefaultFilter);
    DeclareExportWeekdays(c, &export_weekdays);
    params.Declare(c);
    file.Declare(c);
  }
  Error Run(CliContext& ctx) {
    auto config = file.Build();
    if (!config) return config.error();
    Destination d;
    params.bucket.Apply(d);
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    SetExportWeekdays(d, *days);
    SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    d.set_kind(::admin::DESTINATION_KIND_S3);
    ::admin::S3Destination* s3 = d.mutable_s3();
    s3->set_bucket(bucket);
    s3->set_access_id(access_id);
    s3->set_secret_key(secret_key);
    s3->set_force_path_style(force_path_style);
    *s3->mutable_file_configuration() = std::move(*config);
    params.ApplyRecord(*s3);
    return CreateAndPrint(ctx, std::move(d));
  }
};

struct DestinationS3UpdateCmd {
  int32_t id = 0;
  std::optional<std::string> bucket, access_id, secret_key;
  std::optional<bool> force_path_style;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  DestinationS3Params params;
  DestinationFileAttrsUpdateCmd file;

  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    c.Flag("bucket", &bucket).Placeholder("<bucket>").Help(kBucketHelp);
    c.Flag("access-id", &access_id).Placeholder("<id>").Help("AWS Access ID");
    c.Flag("secret-key", &secret_key).Placeholder("<key>").Help("AWS Secret Key");
    c.Flag("force-path-style", &force_path_style)
        .Help("Force path style for AWS S3 endpoint calls. Necessary for compatibility with third-party "
              "implementation of S3 like minio.");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, kFilterOptions);
    DeclareExportWeekdays(c, &export_weekdays);
    params.Declare(c);
    file.Declare(c);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, id);
    if (!d) return d.error();
    const DestinationPlatform& platform = PlatformOf("s3");
    if (Error err = PlatformMismatch(*d, platform)) return err;
    if (!d->has_s3()) return NotPlatformError(platform);
    params.bucket.Apply(*d);
    d->set_kind(platform.kind);
    if (!identifiers_filter.empty()) SetIdKinds(d->mutable_identifiers_filter(), identifiers_filter);
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    SetExportWeekdays(*d, *days);
    ::admin::S3Destination* s3 = d->mutable_s3();
    auto config = file.Apply(s3->file_configuration());
    if (!config) return config.error();
    *s3->mutable_file_configuration() = std::move(*config);
    if (bucket) s3->set_bucket(*bucket);
    if (access_id) s3->set_access_id(*access_id);
    if (secret_key) s3->set_secret_key(*secret_key);
    params.ApplyRecord(*s3);
    if (force_path_style) s3->set_force_path_style(*force_path_style);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

struct DestinationGCSCreateCmd {
  std::string bucket;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  DestinationBucketParams params;
  DestinationFileAttrsCreateCmd file;

  void Declare(Command& c) {
    c.Arg("bucket", &bucket).Help(kBucketHelp);
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, kFilterOptions)
        .Default(kDefaultFilter);
    DeclareExportWeekdays(c, &export_weekdays);
    params.Declare(c);
    file.Declare(c);
  }
  Error Run(CliContext& ctx) {
    auto config = file.Build();
    if (!config) return config.error();
    Destination d;
    params.Apply(d);
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    SetExportWeekdays(d, *days);
    SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    d.set_kind(::admin::DESTINATION_KIND_GCS);
    d.mutable_gcs()->set_bucket(bucket);
    *d.mutable_gcs()->mutable_file_configuration() = std::move(*config);
    return CreateAndPrint(ctx, std::move(d));
  }
};

struct DestinationGCSUpdateCmd {
  int32_t id = 0;
  std::optional<std::string> bucket;
  std::optional<InputFile> credentials;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  DestinationBucketParams params;
  DestinationFileAttrsUpdateCmd file;

  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    c.Flag("bucket", &bucket).Placeholder("<bucket>").Help(kBucketHelp);
    c.Flag("credentials-path", &credentials).Placeholder("<path>").Help("Path to Google credentials file.");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, kFilterOptions)
        .Default(kDefaultFilter);
    DeclareExportWeekdays(c, &export_weekdays);
    params.Declare(c);
    file.Declare(c);
  }
  Error Run(CliContext& ctx) {
    // The credentials file, opened by the parser, is closed on every way out.
    struct Closer {
      std::optional<InputFile>& file;
      ~Closer() {
        if (file) file->Close();
      }
    } closer{credentials};

    auto d = ReadDestination(ctx, id);
    if (!d) return d.error();
    const DestinationPlatform& platform = PlatformOf("gcs");
    if (Error err = PlatformMismatch(*d, platform)) return err;
    if (!d->has_gcs()) return NotPlatformError(platform);
    params.Apply(*d);
    d->set_kind(platform.kind);
    if (!identifiers_filter.empty()) SetIdKinds(d->mutable_identifiers_filter(), identifiers_filter);
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    SetExportWeekdays(*d, *days);
    ::admin::GCSDestination* gcs = d->mutable_gcs();
    auto config = file.Apply(gcs->file_configuration());
    if (!config) return config.error();
    *gcs->mutable_file_configuration() = std::move(*config);
    if (bucket) gcs->set_bucket(*bucket);
    if (credentials) {
      auto blob = credentials->ReadAll(kCredentialsFile);
      if (!blob) return lib::errors::Wrap(blob.error(), "read GCS credentials");
      // The schema marks the field deprecated; the node still takes new
      // credentials through it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      gcs->set_credentials_blob(std::move(*blob));
#pragma GCC diagnostic pop
    }
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

struct DestinationAzureCreateCmd {
  std::string name, tenant_id, client_id, client_secret, bucket;
  std::optional<std::string> description;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  DestinationFileAttrsCreateCmd file;

  void Declare(Command& c) {
    DeclareNameArg(c, &name);
    c.Arg("tenant-id", &tenant_id).Help("Azure Tenant ID.");
    c.Arg("client-id", &client_id).Help("Azure Client ID.");
    c.Arg("client-secret", &client_secret).Help("Azure client secret key.");
    c.Arg("bucket", &bucket).Help("Azure bucket url.");
    DeclareDescription(c, &description);
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, kFilterOptions)
        .Default(kDefaultFilter);
    DeclareExportWeekdays(c, &export_weekdays);
    file.Declare(c);
  }
  Error Run(CliContext& ctx) {
    auto config = file.Build();
    if (!config) return config.error();
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    Destination d;
    ::admin::AzureBlobDestination* azure = d.mutable_azure();
    azure->set_tenant_id(tenant_id);
    azure->set_client_id(client_id);
    azure->set_client_secret(client_secret);
    azure->set_bucket(bucket);
    *azure->mutable_file_configuration() = std::move(*config);
    d.set_name(name);
    d.set_kind(::admin::DESTINATION_KIND_AZURE);
    if (description) d.set_description(*description);
    // The filter and weekdays are taken like those of the other buckets.
    SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    SetExportWeekdays(d, *days);
    return CreateAndPrint(ctx, std::move(d));
  }
};

struct DestinationAzureUpdateCmd {
  int32_t id = 0;
  std::string name, tenant_id, client_id, client_secret, bucket;
  std::optional<std::string> description;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  DestinationFileAttrsUpdateCmd file;

  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    c.Flag("tenant-id", &tenant_id).Placeholder("<tenant-id>").Help("Azure Tenant ID.");
    c.Flag("client-id", &client_id).Placeholder("<client-id>").Help("Azure Client ID.");
    c.Flag("client-secret", &client_secret).Placeholder("<client-secret>").Help("Azure client secret key.");
    c.Flag("bucket", &bucket)
        .Placeholder("https://<your-storage-account-name>.blob.core.windows.net/<your-container-name>/"
                     "<optional-directory-path>")
        .Help("Azure bucket url.");
    DeclareDescription(c, &description);
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, kFilterOptions);
    DeclareExportWeekdays(c, &export_weekdays);
    file.Declare(c);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, id);
    if (!d) return d.error();
    const DestinationPlatform& platform = PlatformOf("azure");
    if (Error err = PlatformMismatch(*d, platform)) return err;
    if (!d->has_azure()) return NotPlatformError(platform);
    if (!name.empty()) d->set_name(name);
    if (description) d->set_description(*description);
    ::admin::AzureBlobDestination* azure = d->mutable_azure();
    if (!tenant_id.empty()) azure->set_tenant_id(tenant_id);
    if (!client_id.empty()) azure->set_client_id(client_id);
    if (!client_secret.empty()) azure->set_client_secret(client_secret);
    if (!bucket.empty()) azure->set_bucket(bucket);
    auto config = file.Apply(azure->file_configuration());
    if (!config) return config.error();
    *azure->mutable_file_configuration() = std::move(*config);
    d->set_kind(platform.kind);
    // As for the other buckets, but weekdays given only replace the stored ones.
    if (!identifiers_filter.empty()) SetIdKinds(d->mutable_identifiers_filter(), identifiers_filter);
    if (!export_weekdays.empty()) {
      auto days = ParseDaysOfWeek(export_weekdays);
      if (!days) return days.error();
      SetExportWeekdays(*d, *days);
    }
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

}  // namespace

std::vector<DestinationLeaves> StorageDestinationLeaves() {
  return {
      {"s3", &DeclarePlatformLeaf<DestinationS3CreateCmd>, &DeclarePlatformLeaf<DestinationS3UpdateCmd>},
      {"gcs", &DeclarePlatformLeaf<DestinationGCSCreateCmd>, &DeclarePlatformLeaf<DestinationGCSUpdateCmd>},
      {"azure", &DeclarePlatformLeaf<DestinationAzureCreateCmd>, &DeclarePlatformLeaf<DestinationAzureUpdateCmd>},
  };
}

}  // namespace corvane::cli::commands
