// `alpha source batch-update` (many sources from a JSON array or an uploaded
// CSV file, resumable by cursor) and `alpha source abort-ingestions`.
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/util/json_util.h>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/source/source.h"
#include "cmd/corvane-cli/cli/commands/source/upload.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/jsonw/reader.h"

namespace corvane::cli::commands::alpha_source {
namespace {

namespace rpc = client::admin::rpc;
using lib::errors::Error;

constexpr char kCsvHelp[] =
    "CSV file with source metadata (mutually exclusive with the JSON arg). Required columns, headers "
    "case-insensitive: display_name, slug, allowed_http_origins. Optional column: integration (an Integration AIP "
    "resource name, e.g. nodes/{node}/integrations/{integration}; repeat the same name across rows to share one "
    "config). Optional column: expiry (record expiry as a duration with a unit, e.g. 720h; 0s never expires; "
    "defaults to 720h when empty or omitted). allowed_http_origins is a comma-separated list of glob origins "
    "(CSV-quote the cell to include commas in the field). Values pass through to validation verbatim. Every row "
    "creates a SITE source.";

// The request from its JSON form, strictly: unknown members are refused, and
// so is a single request where the list of them belongs (the protocol-buffer
// parser would take it as a list of one).
Error DecodeRequests(const std::string& text, v1::BatchUpdateSourcesRequest& req) {
  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = false;
  auto status = google::protobuf::util::JsonStringToMessage(text, &req, options);
  if (!status.ok()) {
    // The parser's first line says what is wrong; the others point into the text.
    std::string reason(status.message());
    return lib::errors::New(reason.substr(0, reason.find('\n')));
  }
  auto doc = lib::jsonw::Parse(text);
  if (!doc) return doc.error();
  const nlohmann::json& requests = (*doc)["requests"];
  if (!requests.is_array() && !requests.is_null()) {
    return lib::errors::New("requests: expected a JSON array, got {}", requests.type_name());
  }
  return Error();
}

struct SourceBatchUpdateCmd {
  std::string requests_json;
  std::optional<InputFile> csv_file;
  int32_t cursor = 0;
  bool allow_missing = false;
  void Declare(Command& c) {
    c.Arg("requests-json", &requests_json)
        .Optional()
        .Help("JSON array of update requests. Each request should contain a 'source' field with the source to "
              "update. Mutually exclusive with --csv-file.");
    c.Flag("csv-file", &csv_file).Help(kCsvHelp);
    c.Flag("cursor", &cursor)
        .Default("0")
        .Help("Row index to resume from for batches larger than 100. Pass the 'next_cursor' from the previous "
              "response. Re-upload the same CSV (or re-send the same requests array) each call. Default: 0 (start "
              "at the beginning).");
    c.Flag("allow-missing", &allow_missing)
        .Help("If true, sources that don't exist will be created instead of returning an error.");
    // An empty JSON argument counts as none.
    c.RequireOne({"requests-json", "csv-file"}, "either requests JSON or CSV file must be provided",
                 lib::cli::Given::kNonEmpty);
    c.Exclusive({"requests-json", "csv-file"}, "cannot specify both requests JSON and CSV file",
                lib::cli::Given::kNonEmpty);
  }
  Error Run(CliContext& ctx) {
    v1::BatchUpdateSourcesRequest req;
    if (csv_file) {
      // The node reads and checks the rows; the file only travels.
      auto token = source::UploadSourceFile(ctx, *csv_file);
      if (!token) return lib::errors::Wrap(token.error(), "failed to upload CSV file");
      req.mutable_file_token()->set_token(*token);
    } else {
      if (Error err = DecodeRequests("{\"requests\": " + requests_json + "}", req)) {
        return lib::errors::Wrap(err, "failed to parse requests JSON");
      }
      if (req.requests().empty()) return lib::errors::New("requests array cannot be empty");
    }
    req.set_allow_missing(allow_missing);
    req.set_cursor(cursor);
    auto reply = ctx.Call(rpc::v1::BatchUpdateSources, req);
    if (!reply) {
      if (lib::errors::GetCode(reply.error()) == lib::errors::Code::kDeadlineExceeded) {
        return lib::errors::Wrap(reply.error(), "batch update timed out; retry with a higher --timeout");
      }
      return reply.error();
    }
    return PrintMessage(ctx, *reply);
  }
};

struct SourceAbortIngestionsCmd {
  std::string name;
  bool all = false;
  std::vector<std::string> ingestions;
  confirmation::Options confirm;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Fully qualified name of the source. ex: nodes/exampleCo/sources/my-source");
    c.Flag("all", &all).Help("Abort every pending ingestion of the source.");
    c.Flag("ingestion", &ingestions).Help("Fully qualified name of a pending ingestion to abort. Repeatable.");
    // Exactly one criterion goes to the node: --all=false and an empty
    // --ingestion are none.
    c.Exclusive({"all", "ingestion"}, {}, lib::cli::Given::kNonZero);
    c.RequireOne({"all", "ingestion"}, {}, lib::cli::Given::kNonZero);
    confirm.Declare(c);
  }
  Error Run(CliContext& ctx) {
    return IfConfirmed(confirm, "Abort the pending ingestions of " + name + "?", [&]() -> Error {
      v1::AbortSourceIngestionsRequest req;
      req.set_name(name);
      if (all) {
        req.set_abort_all(true);
      } else {
        for (const std::string& i : ingestions) req.mutable_ingestions_list()->add_ingestions(i);
      }
      return CallAndPrint(ctx, rpc::v1::AbortSourceIngestions, req);
    });
  }
};

}  // namespace

void DeclareBatchUpdate(Command& source) {
  source.Leaf<SourceBatchUpdateCmd, CliContext>("batch-update", "Update multiple sources in a batch.");
}

void DeclareAbortIngestions(Command& source) {
  source.Leaf<SourceAbortIngestionsCmd, CliContext>(
      "abort-ingestions", "Abort the pending ingestions of a source, and stop its running ingestion.");
}

}  // namespace corvane::cli::commands::alpha_source
