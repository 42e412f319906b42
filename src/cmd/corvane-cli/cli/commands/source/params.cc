// The parameter groups of the source commands and their conversion into
// admin.Source fields.
#include <utility>

#include <google/protobuf/util/time_util.h>

#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/source/source.h"
#include "cmd/corvane-cli/cli/io/annotations.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands::source {
namespace {

using google::protobuf::util::TimeUtil;

const WordTable<::admin::Source::DataOrigin>& DataOrigins() {
  static const WordTable<::admin::Source::DataOrigin> table = {
      {"first_party", ::admin::Source::FIRST_PARTY},
      {"third_party", ::admin::Source::THIRD_PARTY},
  };
  return table;
}

const WordTable<::admin::SourceRecordKind>& RecordKinds() {
  static const WordTable<::admin::SourceRecordKind> table = {
      {"identity", ::admin::SOURCE_RECORD_KIND_IDENTITY},
      {"suppression", ::admin::SOURCE_RECORD_KIND_SUPPRESSION},
  };
  return table;
}

// The period of each ingestion frequency; "now" and "once" have none.
struct Frequency {
  bool restart_now = false;  // "now": the schedule starts at the current hour, whatever --at says
  std::optional<int64_t> period_seconds;
};

const WordTable<Frequency>& Frequencies() {
  static const WordTable<Frequency> table = {
      {"now", {.restart_now = true, .period_seconds = std::nullopt}},
      {"once", {.restart_now = false, .period_seconds = std::nullopt}},
      {"daily", {.restart_now = false, .period_seconds = 86400}},
      {"weekly", {.restart_now = false, .period_seconds = 604800}},
      {"hourly", {.restart_now = false, .period_seconds = 3600}},
  };
  return table;
}

// The message of a failed kind check, by the expected kind.
const std::vector<std::pair<::admin::SourceKind, const char*>>& KindMessages() {
  static const std::vector<std::pair<::admin::SourceKind, const char*>> table = {
      {::admin::SOURCE_KIND_API, "source {} is not an API source: {}"},
      {::admin::SOURCE_KIND_SITE, "source {} is not a Site source: {}"},
      {::admin::SOURCE_KIND_IOS, "source {} is not an iOS source: {}"},
      {::admin::SOURCE_KIND_SNOWFLAKE, "source {} is not a Snowflake source: {}"},
      {::admin::SOURCE_KIND_ANDROID, "source {} is not an Android source: {}"},
      {::admin::SOURCE_KIND_FILE, "source {} is not a File source: {}"},
      {::admin::SOURCE_KIND_BIGQUERY, "source {} is not a BigQuery source: {}"},
      {::admin::SOURCE_KIND_GCS, "source {} is not a GCS source: {}"},
      {::admin::SOURCE_KIND_DATABRICKS, "source {} is not a Databricks source: {}"},
      {::admin::SOURCE_KIND_S3, "source {} is not an S3 source: {}"},
      {::admin::SOURCE_KIND_AZURE, "source {} is not an Azure source: {}"},
  };
  return table;
}

// An enum value as its name, or its number when it has none.
std::string KindName(::admin::SourceKind kind) {
  const std::string& name = ::admin::SourceKind_Name(kind);
  return name.empty() ? std::to_string(static_cast<int>(kind)) : name;
}

google::protobuf::Timestamp ToTimestamp(const lib::timex::Time& t) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(t.unix_seconds);
  ts.set_nanos(t.nanos);
  return ts;
}

}  // namespace

errors::Result<std::vector<::admin::Label>> ParseLabels(std::string_view text) {
  std::vector<::admin::Label> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view piece = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    auto id = lib::cli::ParseValue<int32_t>(piece);
    if (!id) return errors::Fail(errors::Wrap(id.error(), "invalid label id: {}", piece));
    out.emplace_back().set_id(*id);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

errors::Error IsProperKind(const ::admin::Source& source, ::admin::SourceKind kind) {
  if (source.kind() == kind) return errors::Error();
  for (const auto& [expected, message] : KindMessages()) {
    if (expected == kind) {
      return errors::New(fmt::runtime(message), source.id(), KindName(source.kind()));
    }
  }
  return errors::New("source {} is not a {} source: {}", source.id(), KindName(kind), KindName(source.kind()));
}

google::protobuf::Timestamp NowOnTheHour() {
  const auto now = std::chrono::system_clock::now();
  const auto hour = std::chrono::floor<std::chrono::hours>(now);
  return TimeUtil::SecondsToTimestamp(std::chrono::duration_cast<std::chrono::seconds>(hour.time_since_epoch()).count());
}

errors::Error MaybeAssignSchedule(::admin::Source& source, const std::optional<std::string>& frequency,
                                  const std::optional<TimeArg>& at, bool on_create) {
  google::protobuf::Timestamp start = at ? ToTimestamp(at->time) : NowOnTheHour();
  if (frequency) {
    const Frequency* f = Frequencies().Find(lib::unicode::ToLowerASCII(*frequency));
    if (f == nullptr) {
      return errors::New(
          R"(<ingest-frequency> must be one of "now", "once", "daily", "weekly", "hourly" but got "{}")",
          *frequency);
    }
    if (f->restart_now) start = NowOnTheHour();
    ::admin::Schedule* schedule = source.mutable_ingestion_schedule();
    schedule->Clear();
    *schedule->mutable_start_time() = start;
    if (f->period_seconds) schedule->mutable_period()->set_seconds(*f->period_seconds);
    return errors::Error();
  }
  if (on_create || at) {
    ::admin::Schedule* schedule = source.mutable_ingestion_schedule();
    schedule->Clear();
    *schedule->mutable_start_time() = start;
  }
  return errors::Error();
}

void SetExpiry(::admin::Source& source, Duration d) {
  source.clear_version();
  google::protobuf::Duration* expiry = source.mutable_version()->mutable_expiry();
  const int64_t ns = d.count();
  expiry->set_seconds(ns / 1000000000);
  expiry->set_nanos(static_cast<int32_t>(ns % 1000000000));
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void BaseCreateParams::Declare(Command& c) {
  c.Arg("name", &name).Help("Name of the Source.");
  c.Flag("description", &description).Placeholder("<description>").Help("Description of the source.");
  c.Flag("labels", &labels).Help("Comma separated list of label ids to attach to the Source.");
  c.Flag("annotations", &annotations)
      .Placeholder("<annotations>")
      .Help("Annotations to attach to the Source. Accepts a json object. For example: '{\"key\": \"value\"}'.");
  c.Flag("data-origin", &data_origin)
      .Default("first_party")
      .Enum(DataOrigins().Words())
      .Help("Data origin of the Source. Supported values are: first_party, third_party. Defaults to first_party.");
}

void BaseCreateParams::Init(::admin::Source& source) const {
  source.set_name(name);
  const auto* origin = DataOrigins().Find(data_origin);
  source.set_data_origin(origin != nullptr ? *origin : ::admin::Source::FIRST_PARTY);
}

namespace {

errors::Error ApplyLabelsAndAnnotations(::admin::Source& source, const std::optional<std::string>& labels,
                                        const std::optional<std::string>& annotations) {
  if (labels) {
    auto parsed = ParseLabels(*labels);
    if (!parsed) return parsed.error();
    source.clear_labels();
    for (::admin::Label& label : *parsed) *source.add_labels() = std::move(label);
  }
  if (annotations) {
    auto parsed = io::ParseAnnotations(*annotations);
    if (!parsed) return parsed.error();
    if (*parsed) {
      source.clear_annotations();
      for (const auto& [key, value] : **parsed) (*source.mutable_annotations())[key] = value;
    }
  }
  return errors::Error();
}

}  // namespace

errors::Error BaseCreateParams::Apply(::admin::Source& source) const {
  if (description) source.set_description(*description);
  return ApplyLabelsAndAnnotations(source, labels, annotations);
}

void BaseUpdateParams::Declare(Command& c) {
  DeclareSourceID(c, &id);
  c.Flag("name", &name).Placeholder("<name>");
  c.Flag("description", &description).Placeholder("<description>");
  c.Flag("clear-labels", &clear_labels).Help("Pass flag to remove all labels from the Source.");
  c.Flag("labels", &labels).Help("Comma separated list of label ids to attach to the Source.");
  c.Flag("annotations", &annotations)
      .Placeholder("<annotations>")
      .Help("Annotations to attach to the Source. Accepts a json object. For example: '{\"key\": \"value\"}'.");
  c.Flag("data-origin", &data_origin)
      .Placeholder("<data-origin>")
      .Enum(DataOrigins().Words())
      .Help("Data origin of the Source. Supported values are: first_party, third_party.");
  c.Exclusive({"clear-labels", "labels"});
}

errors::Error BaseUpdateParams::Apply(::admin::Source& source) const {
  if (name) source.set_name(*name);
  if (description) source.set_description(*description);
  if (clear_labels) source.clear_labels();
  if (errors::Error err = ApplyLabelsAndAnnotations(source, labels, annotations)) return err;
  if (data_origin) {
    const auto* origin = DataOrigins().Find(*data_origin);
    source.set_data_origin(origin != nullptr ? *origin : ::admin::Source::FIRST_PARTY);
  }
  return errors::Error();
}

void RecordKindFields::Declare(Command& c) {
  c.Flag("record-kind", &record_kind)
      .Default("identity")
      .Placeholder("<record-kind>")
      .Enum(RecordKinds().Words())
      .Help("Kind of the record. Possible values: [identity,suppression].");
}

void RecordKindFields::Apply(::admin::Source& source) const {
  const auto* kind = RecordKinds().Find(record_kind);
  source.set_record_kind(kind != nullptr ? *kind : ::admin::SOURCE_RECORD_KIND_UNSPECIFIED);
}

void AcceptanceCreateParams::Declare(Command& c) {
  c.Flag("rejection-threshold", &rejection_threshold)
      .Default("0.1")
      .Placeholder("<threshold>")
      .Help("Value inclusively between 0.0 and 1.0 indicating the maximum threshold (in percentage) of invalid "
            "records tolerated for an ingestion. A value of 0 implies that a single invalid record aborts an "
            "ingestion. A value of 1 means tolerate 100% of invalid records. Defaults to 0.1 (10%)");
  c.Flag("reject-empty-ingestions", &reject_empty_ingestions)
      .Negatable()
      .Default("false")
      .Help("Reject ingestions that contain no data, to prevent accidental deletion.");
}

void AcceptanceCreateParams::Apply(::admin::Source& source) const {
  source.set_rejection_threshold(rejection_threshold);
  source.set_reject_empty_ingestions(reject_empty_ingestions);
}

void AcceptanceUpdateParams::Declare(Command& c) {
  c.Flag("rejection-threshold", &rejection_threshold)
      .Placeholder("<threshold>")
      .Help("Value inclusively between 0.0 and 1.0 indicating the maximum threshold (in percentage) of invalid "
            "records tolerated for an ingestion. A value of 0 implies that a single invalid record aborts an "
            "ingestion. A value of 1 means tolerate 100% of invalid records.");
  c.Flag("reject-empty-ingestions", &reject_empty_ingestions)
      .Negatable()
      .Help("Reject ingestions that contain no data, to prevent accidental deletion.");
}

void AcceptanceUpdateParams::Apply(::admin::Source& source) const {
  if (rejection_threshold) source.set_rejection_threshold(*rejection_threshold);
  if (reject_empty_ingestions) source.set_reject_empty_ingestions(*reject_empty_ingestions);
}

void ScheduleFields::Declare(Command& c) {
  c.Flag("ingest-frequency", &ingest_frequency)
      .Placeholder("<now/once/daily/weekly/hourly>")
      .Enum(Frequencies().Words())
      .Help("Ingestion frequency (now, once, daily, weekly, hourly). Defaults to now.");
  c.Flag("at", &at)
      .Placeholder("<start date/time>")
      .Help("Exact timestamp at which to start ingestion. (ISO 8601 / RFC 3339 format, e.g. "
            "2006-01-02T15:04:05+07:00) Defaults to current time.");
}

errors::Error ScheduleFields::Apply(::admin::Source& source, bool on_create) const {
  return MaybeAssignSchedule(source, ingest_frequency, at, on_create);
}

void ExpiryFlag::Declare(Command& c, std::string help) {
  c.Flag("expiry", &expiry).Placeholder("<duration>").Help(std::move(help));
}

void ExpiryFlag::Apply(::admin::Source& source) const {
  if (expiry) SetExpiry(source, *expiry);
}

void SetFileRejectionThreshold(::admin::SourceFile& file, float threshold) {
  // The schema marks the field deprecated, but the node still reads the
  // threshold of an uploaded file from it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  file.set_rejection_threshold(threshold);
#pragma GCC diagnostic pop
}

void SnowflakeFields::Declare(Command& c) {
  c.Flag("user", &user).Placeholder("<username>").Help("Username.");
  c.Flag("database", &database).Help("Database. Defaults to CORVANE_DATABASE.");
  c.Flag("schema", &schema).Help("Schema. Defaults to CORVANE_SCHEMA.");
  c.Flag("warehouse", &warehouse).Help("Warehouse. Defaults to CORVANE_WAREHOUSE.");
  c.Flag("role", &role).Help("Role. Defaults to CORVANE_ROLE.");
}

void SnowflakeFields::Apply(::admin::SnowflakeSource& sf) const {
  if (user) sf.set_user(*user);
  if (database) sf.set_database(*database);
  if (schema) sf.set_schema(*schema);
  if (warehouse) sf.set_warehouse(*warehouse);
  if (role) sf.set_role(*role);
}

void DeclareSourceID(Command& c, int32_t* id) { c.Arg("id", id).Help("ID of the Source."); }

}  // namespace corvane::cli::commands::source
