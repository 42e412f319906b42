// `source ingest <kind>`, `source pause` and `source resume`: an ingestion
// now, and the ingestion schedule stopped or restarted.
#include <utility>

#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/sources.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/source/families.h"
#include "cmd/corvane-cli/cli/commands/source/source.h"
#include "cmd/corvane-cli/cli/commands/source/upload.h"

namespace corvane::cli::commands::source {
namespace {

namespace rpc = client::admin::rpc;

// Warehouse and bucket sources: the node ingests from the stored
// configuration.
template <::admin::SourceKind kKind>
struct SourceIngestCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclareSourceID(c, &id); }
  errors::Error Run(CliContext& ctx) {
    auto source = GetSourceOfKind(ctx, id, kKind);
    if (!source) return source.error();
    ::admin::IngestSourceRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::IngestSource, req);
  }
};

struct SourceFileIngestCmd {
  int32_t id = 0;
  InputFile file;
  std::optional<float> rejection_threshold;
  void Declare(Command& c) {
    DeclareSourceID(c, &id);
    c.Arg("path", &file).Help("File to ingest.");
    c.Flag("rejection-threshold", &rejection_threshold)
        .Placeholder("<threshold>")
        .Help("Value inclusively between 0.0 and 1.0 indicating the maximum threshold (in percentage) of invalid "
              "records tolerated for the file. A value of 0 implies that a single invalid record abort the file. "
              "Defaults to the rejection threshold of the source.");
  }
  errors::Error Run(CliContext& ctx) {
    errors::Error err = Ingest(ctx);
    file.Close();
    return err;
  }
  errors::Error Ingest(CliContext& ctx) {
    auto source = GetSourceOfKind(ctx, id, ::admin::SOURCE_KIND_FILE);
    if (!source) return source.error();
    auto token = UploadSourceFile(ctx, file);
    if (!token) return token.error();
    ::admin::IngestSourceRequest req;
    req.set_id(id);
    ::admin::SourceFile* attrs = req.mutable_file();
    ::admin::SourceFile::FileToken* t = attrs->add_tokens();
    t->set_token(*token);
    t->set_file_name(BaseName(file.path));
    SetFileRejectionThreshold(*attrs, rejection_threshold.value_or(source->rejection_threshold()));
    return CallAndPrint(ctx, rpc::v0::IngestSource, req);
  }
};

struct SourcePauseCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclareSourceID(c, &id); }
  errors::Error Run(CliContext& ctx) {
    ::admin::PauseSourceRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::PauseSource, req);
  }
};

struct SourceResumeCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclareSourceID(c, &id); }
  errors::Error Run(CliContext& ctx) {
    ::admin::ResumeSourceRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::ResumeSource, req);
  }
};

}  // namespace

void DeclareIngest(Command& source) {
  Command& ingest = source.Group("ingest", "Ingest from a Source.");
  ingest.Leaf<SourceIngestCmd<::admin::SOURCE_KIND_SNOWFLAKE>, CliContext>("snowflake",
                                                                           "Ingest from a Snowflake Source.");
  ingest.Leaf<SourceIngestCmd<::admin::SOURCE_KIND_BIGQUERY>, CliContext>("bigquery", "Ingest from a BigQuery Source.");
  ingest.Leaf<SourceFileIngestCmd, CliContext>("file", "Ingest from a File Source.");
  ingest.Leaf<SourceIngestCmd<::admin::SOURCE_KIND_GCS>, CliContext>("gcs", "Ingest from a GCS source.");
  ingest.Leaf<SourceIngestCmd<::admin::SOURCE_KIND_S3>, CliContext>("s3", "Ingest from an S3 Source.");
  ingest.Leaf<SourceIngestCmd<::admin::SOURCE_KIND_AZURE>, CliContext>("azure", "Ingest from an Azure source.");
  ingest.Leaf<SourceIngestCmd<::admin::SOURCE_KIND_DATABRICKS>, CliContext>("databricks",
                                                                            "Ingest from a Delta Sharing Source.");
}

void DeclarePauseResume(Command& source) {
  source.Leaf<SourcePauseCmd, CliContext>("pause", "Pause a running Source ingestion schedule.");
  source.Leaf<SourceResumeCmd, CliContext>("resume", "Resume a paused Source ingestion schedule.");
}

}  // namespace corvane::cli::commands::source
