// The `source` group's shared pieces: the parameter groups of the create and
// update commands, their conversion into admin.Source fields, the kind
// check, the ingestion schedule, the file upload and the two version-1
// look-ups. Each family of commands (create, update, ingest, single-source,
// listings, push) declares its leaves in its own file (families.h).
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_SOURCE_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_SOURCE_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/timestamp.pb.h>

#include "admin/v0/sources.pb.h"
#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"
#include "cmd/corvane-cli/cli/commands/shared/time_arg.h"
#include "lib/timex/rfc3339.h"

namespace corvane::cli::commands::source {

namespace errors = corvane::lib::errors;
using lib::cli::Command;
using lib::cli::Duration;

// One Label per comma-separated piece, each an integer id (pieces are not
// trimmed); the first piece that is no integer fails with
// "invalid label id: <piece>: <reason>".
errors::Result<std::vector<::admin::Label>> ParseLabels(std::string_view text);

// Nothing when the source is of `kind`, else "source <id> is not a ... source:
// <actual kind's name>".
errors::Error IsProperKind(const ::admin::Source& source, ::admin::SourceKind kind);

// The current time rounded down to the whole hour (UTC).
google::protobuf::Timestamp NowOnTheHour();

// Fills the ingestion schedule from --ingest-frequency and --at; an update
// without either leaves it. An unknown frequency fails with the flag's
// message.
errors::Error MaybeAssignSchedule(::admin::Source& source, const std::optional<std::string>& frequency,
                                  const std::optional<TimeArg>& at, bool on_create);

// version.expiry = d, replacing any version.
void SetExpiry(::admin::Source& source, Duration d);

// The last element of a path as typed, "/" the only separator: a trailing
// "/" is ignored, "" gives "." and a path of slashes "/".
std::string BaseName(std::string_view path);

// The parameters of every create command: <name>, --description, --labels,
// --annotations, --data-origin.
struct BaseCreateParams {
  std::string name;
  std::optional<std::string> description, labels, annotations;
  std::string data_origin = "first_party";

  void Declare(Command& c);
  // Sets name and data origin.
  void Init(::admin::Source& source) const;
  // Description, then labels, then annotations; a parse failure of either
  // sends nothing.
  errors::Error Apply(::admin::Source& source) const;
};

// The parameters of every update command: <id>, --name, --description,
// --clear-labels, --labels, --annotations, --data-origin.
struct BaseUpdateParams {
  int32_t id = 0;
  std::optional<std::string> name, description, labels, annotations, data_origin;
  bool clear_labels = false;

  void Declare(Command& c);
  // Changes the fields whose flags were given; labels or annotations that do
  // not parse fail here, after the source was read.
  errors::Error Apply(::admin::Source& source) const;
};

// --record-kind.
struct RecordKindFields {
  std::string record_kind = "identity";
  void Declare(Command& c);
  void Apply(::admin::Source& source) const;
};

// --rejection-threshold and --reject-empty-ingestions of a create command.
struct AcceptanceCreateParams {
  float rejection_threshold = 0.1f;
  bool reject_empty_ingestions = false;
  void Declare(Command& c);
  void Apply(::admin::Source& source) const;
};

// The same for an update: absent flags keep the source's values.
struct AcceptanceUpdateParams {
  std::optional<float> rejection_threshold;
  std::optional<bool> reject_empty_ingestions;
  void Declare(Command& c);
  void Apply(::admin::Source& source) const;
};

// --ingest-frequency and --at.
struct ScheduleFields {
  std::optional<std::string> ingest_frequency;
  std::optional<TimeArg> at;
  void Declare(Command& c);
  errors::Error Apply(::admin::Source& source, bool on_create) const;
};

// --expiry, with the help of the source kind.
struct ExpiryFlag {
  std::optional<Duration> expiry;
  void Declare(Command& c, std::string help);
  void Apply(::admin::Source& source) const;
};

// The help texts of --expiry.
inline constexpr char kExpiryHelpAPI[] = "Duration after which pushed data expires. Defaults to no expiration.";
inline constexpr char kExpiryHelpIngested[] =
    "Duration after which ingested data expires. Use 0s so the data never expires.";
inline constexpr char kExpiryHelpSnowflake[] = "Time after which data expires. Defaults to no expiry.";

// --user, --database, --schema, --warehouse and --role of a Snowflake
// source: each given value sets its field.
struct SnowflakeFields {
  std::optional<std::string> user, database, schema, warehouse, role;
  void Declare(Command& c);
  void Apply(::admin::SnowflakeSource& sf) const;
};

// rejection_threshold of an uploaded file's attributes.
void SetFileRejectionThreshold(::admin::SourceFile& file, float threshold);

// The <id> of a single-source command.
void DeclareSourceID(Command& c, int32_t* id);

// GetSource, then the kind check.
errors::Result<::admin::Source> GetSourceOfKind(CliContext& ctx, int32_t id, ::admin::SourceKind kind);

// The name of the node's default GCP connector: the node's id from its
// settings, then the connector "nodes/<node>/connectors/default".
errors::Result<std::string> DefaultGcpConnector(CliContext& ctx);

// The `name` field of the version-1 connector `name`.
errors::Result<std::string> GetConnectorName(CliContext& ctx, const std::string& name);

// Prints the latest insights of the source named `parent` (version 1).
errors::Error PrintSourceInsights(CliContext& ctx, const std::string& parent);

}  // namespace corvane::cli::commands::source

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_SOURCE_H_
