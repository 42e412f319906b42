// `export-configuration create` (also reached as `audience export`): one
// leaf per kind of export, each building one export configuration from the
// shared fields and its own and printing what the node stored.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "admin/v0/export_configurations.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/schedules.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/export_configuration/export_configuration.h"
#include "cmd/corvane-cli/cli/commands/shared/time_arg.h"
#include "cmd/corvane-cli/cli/id_kind_flags.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using lib::errors::Result;
using Config = ::admin::ExportConfiguration;

constexpr int64_t kHourSeconds = 3600;
constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kWeekSeconds = 604800;

google::protobuf::Timestamp ToTimestamp(const lib::timex::Time& t) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(t.unix_seconds);
  ts.set_nanos(t.nanos);
  return ts;
}

std::optional<lib::timex::Time> TimeOf(const std::optional<TimeArg>& arg) {
  if (!arg) return std::nullopt;
  return arg->time;
}

}  // namespace

std::vector<std::string> ExportFrequencies() { return {"now", "once", "daily", "weekly", "on-demand", "none"}; }

Result<std::optional<::admin::Schedule>> FrequencyToSchedule(std::string_view frequency,
                                                             const std::optional<lib::timex::Time>& start,
                                                             const std::optional<lib::timex::Time>& end,
                                                             std::chrono::system_clock::time_point now) {
  google::protobuf::Timestamp from;
  if (start) {
    from = ToTimestamp(*start);
  } else {
    int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    int64_t rest = secs % kHourSeconds;
    if (rest < 0) rest += kHourSeconds;
    from.set_seconds(secs - rest);
  }
  auto repeating = [&](int64_t period) {
    ::admin::Schedule schedule;
    *schedule.mutable_start_time() = from;
    if (end) *schedule.mutable_end_time() = ToTimestamp(*end);
    schedule.mutable_period()->set_seconds(period);
    return std::optional<::admin::Schedule>(std::move(schedule));
  };
  const std::string word = lib::unicode::ToLower(frequency);
  if (word == "now" || word == "once") {
    ::admin::Schedule schedule;
    *schedule.mutable_start_time() = from;
    return std::optional<::admin::Schedule>(std::move(schedule));
  }
  if (word == "daily") return repeating(kDaySeconds);
  if (word == "weekly") return repeating(kWeekSeconds);
  if (word == "on-demand" || word == "none") return std::optional<::admin::Schedule>();
  return lib::errors::Fail(lib::errors::New(
      "<export-frequency> must be one of  \"once\", \"daily\", \"weekly\", \"on-demand\" but got \"{}\"", frequency));
}

namespace {

// The arguments and flags of every create leaf; its two positional arguments
// come first.
struct SharedCreateFields {
  int32_t audience_id = 0;
  int32_t destination_id = 0;
  std::string display_name, description;
  std::vector<IDKindFlag> identifiers_filter;
  std::string frequency;
  std::optional<TimeArg> start_time, end_time;
  bool trigger_on_match_success = false;

  void Declare(Command& c) {
    c.Arg("audience-id", &audience_id).Help("Audience to export.");
    c.Arg("destination-id", &destination_id).Help("Destination of the export.");
    c.Flag("display-name", &display_name)
        .Help("Friendly display name for the export configuration. Defaults to 'Audience Name - YYYY/MM/DD'");
    c.Flag("description", &description).Help("Description of the export configuration.");
    c.Flag("identifiers-filter", &identifiers_filter)
        .Help("Filter identifiers by type. Options are: email, idfa, gaid, cid, vid, ipv4, ipv6, tifa, rida, afai, "
              "phone, netid, postal_code, id5, utiq, cid1, cid2, cid3, cid4, cid5, cid6, cid7, cid8, cid9. Defaults "
              "to all types.");
    c.Flag("frequency", &frequency)
        .Default("on-demand")
        .Enum(ExportFrequencies())
        .Help("Ingestion frequency (on-demand, once, daily, weekly). Defaults to on-demand.");
    c.Flag("start-time", &start_time)
        .Placeholder("<start date/time>")
        .Help(std::string("Exact timestamp at which matching will begin. Is required if the refresh frequency is not "
                          "'now'.") +
              kExportTimeNote);
    c.Flag("end-time", &end_time)
        .Placeholder("<end date/time>")
        .Help(std::string("Exact timestamp at which the export refresh schedule will end.") + kExportTimeNote);
    c.Flag("trigger-on-match-success", &trigger_on_match_success)
        .Help("Trigger an export when a successful match is completed in the selected audience. Defaults to false.");
  }

  // Fills the shared fields of `config`; `defaults` stand in for an empty
  // --identifiers-filter (none: every kind).
  Error Apply(Config& config, const std::vector<IDKindFlag>& defaults) const {
    config.mutable_audience()->set_id(audience_id);
    config.mutable_destination()->set_id(destination_id);
    const std::vector<IDKindFlag>& filter = identifiers_filter.empty() ? defaults : identifiers_filter;
    for (::fabric::IdKind kind : IdKindFlagsToProto(filter, /*matchable_only=*/false)) {
      config.add_identifiers_filter(kind);
    }
    config.set_trigger_on_match_success(trigger_on_match_success);
    config.set_display_name(display_name);
    config.set_description(description);
    auto schedule = FrequencyToSchedule(frequency, TimeOf(start_time), TimeOf(end_time),
                                        std::chrono::system_clock::now());
    if (!schedule) return schedule.error();
    if (*schedule) *config.mutable_export_schedule() = std::move(**schedule);
    return Error();
  }
};

std::vector<IDKindFlag> Kinds(std::initializer_list<::fabric::IdKind> kinds) {
  std::vector<IDKindFlag> out;
  for (::fabric::IdKind kind : kinds) out.push_back(IDKindFlag{kind});
  return out;
}

// email, phone, idfa, gaid: the platforms that match people by these.
std::vector<IDKindFlag> PeopleKinds() {
  return Kinds({::fabric::ID_KIND_EMAIL_HASH, ::fabric::ID_KIND_PHONE_NUMBER, ::fabric::ID_KIND_APPLE_IDFA,
                ::fabric::ID_KIND_GOOGLE_GAID});
}
// email, phone.
std::vector<IDKindFlag> ContactKinds() {
  return Kinds({::fabric::ID_KIND_EMAIL_HASH, ::fabric::ID_KIND_PHONE_NUMBER});
}

Error CreateAndPrint(CliContext& ctx, Config config) {
  ::admin::CreateExportConfigurationRequest req;
  *req.mutable_export_configuration() = std::move(config);
  return CallAndPrint(ctx, rpc::v0::CreateExportConfiguration, req);
}

// The extra help of a platform leaf. `roomy` puts empty lines around the
// links and examples.
std::string PlatformHelp(std::string_view first_line, std::string_view note, std::string_view page,
                         std::string_view leaf, bool roomy) {
  const std::string gap = roomy ? "\n" : "";
  std::string text = "\n" + std::string(first_line) + "\n";
  if (!note.empty()) text += std::string(note) + "\n";
  text += "One can list the available destinations with the 'destination list' sub-command.\n";
  text += gap + "See " + std::string(page) + "\nfor more information.\n";
  text += gap + "# Usage examples\n" + gap;
  text += "\t# Export the audience 8 to the destination 1.\n\t$ corvane-cli audience export " + std::string(leaf) +
          " 8 1";
  if (roomy) text += "\n";
  return text;
}

constexpr char kExportDestinationsPage[] = "https://docs.corvane.io/destinations/export";
constexpr char kSyncDestinationsPage[] = "https://docs.corvane.io/destinations/sync";

constexpr char kTtdTtlHelp[] = "Amount of time (1-180 days) during which IDs remain active. Defaults to 60 days.";
constexpr char kAdsTtlHelp[] = "Amount of time (1-540 days) during which IDs remain active. Defaults to 60 days.";

struct TtdCmd {
  SharedCreateFields shared;
  std::string segment;
  int32_t ttl_days = 60;
  void Declare(Command& c) {
    shared.Declare(c);
    c.Arg("segment", &segment).Help("Segment name in The Trade Desk to add the IDs to.");
    c.Flag("ttl-days", &ttl_days).Default("60").Help(kTtdTtlHelp);
  }
  Error Run(CliContext& ctx) {
    Config config;
    config.set_kind(::admin::EXPORT_CONFIGURATION_KIND_TTD);
    config.mutable_ttd()->set_segment(segment);
    config.mutable_ttd()->set_ttl_days(ttl_days);
    if (Error err = shared.Apply(config, {})) return err;
    return CreateAndPrint(ctx, std::move(config));
  }
};

struct IDFlags {
  bool include_header = true, type_column = true, type_prefix = false;
};
struct ClusterFlags {
  bool include_sources = true, include_traits = true, include_typed_traits = false;
};

struct FileCmd {
  SharedCreateFields shared;
  std::string filename;
  std::string format;
  IDFlags id;
  ClusterFlags cluster;
  bool override_existing = true;
  bool export_metadata = true;
  void Declare(Command& c) {
    shared.Declare(c);
    c.Arg("filename", &filename)
        .Help("Name of the file to write in the destination bucket. Can include folder(s), like 'path/to/file.csv'");
    c.Flag("format", &format)
        .Default("cluster_json")
        .Enum({"id_csv", "id_tsv", "cluster_json", "cluster_parquet"})
        .Help("Format to use for export (id_csv, id_tsv, cluster_parquet, cluster_json). Defaults to cluster_json");
    c.Flag("id-include-header", &id.include_header).Negatable().Default("true").Help(
        "Include header. Defaults to true.");
    c.Flag("id-type-column", &id.type_column).Negatable().Default("true").Help(
        "Add a second \"type\" column to discriminate identifier types. Defaults to true.");
    c.Flag("id-type-prefix", &id.type_prefix).Negatable().Help(
        "Prefix identifiers with their type. Defaults to false.");
    c.Flag("cluster-include-sources", &cluster.include_sources).Negatable().Default("true").Help(
        "Include cluster's sources. Defaults to true if JSON file format, otherwise disallowed for parquet file "
        "format.");
    c.Flag("cluster-include-traits", &cluster.include_traits).Negatable().Default("true").Help(
        "Include cluster's traits. Defaults to true.");
    c.Flag("cluster-include-typed-traits", &cluster.include_typed_traits).Negatable().Help(
        "Include cluster's typed traits. Defaults to false.");
    c.Flag("override-existing", &override_existing).Negatable().Default("true").Help(
        "Override existing file of the same name. Defaults to true.");
    c.Flag("export-configuration-metadata", &export_metadata).Negatable().Default("true").Help(
        "Write export metadata file");
  }
  Error Run(CliContext& ctx) {
    Config config;
    config.set_kind(::admin::EXPORT_CONFIGURATION_KIND_FILE);
    ::admin::FileExportConfiguration* file = config.mutable_file();
    file->set_filename(filename);
    file->set_override_existing(override_existing);
    file->set_export_metadata(export_metadata);
    if (Error err = shared.Apply(config, {})) return err;
    if (format == "id_csv" || format == "id_tsv") {
      ::admin::IDFormat* f = file->mutable_id_format();
      f->set_kind(format == "id_csv" ? ::admin::ID_FORMAT_KIND_CSV : ::admin::ID_FORMAT_KIND_TSV);
      f->set_include_header(id.include_header);
      f->set_type_prefix(id.type_prefix);
      f->set_type_column(id.type_column);
    } else if (format == "cluster_json" || format == "cluster_parquet") {
      const bool parquet = format == "cluster_parquet";
      ::admin::ClusterFormat* f = file->mutable_cluster_format();
      f->set_kind(parquet ? ::admin::CLUSTER_FORMAT_KIND_PARQUET : ::admin::CLUSTER_FORMAT_KIND_JSON);
      f->set_include_traits(cluster.include_traits);
      f->set_include_typed_traits(cluster.include_typed_traits);
      // Parquet files carry no sources, whatever the flag says.
      f->set_include_sources(parquet ? false : cluster.include_sources);
    } else {
      return lib::errors::New("unsupported export format {}", format);
    }
    return CreateAndPrint(ctx, std::move(config));
  }
};

struct TiktokCmd {
  SharedCreateFields shared;
  std::string export_action;
  void Declare(Command& c) {
    shared.Declare(c);
    c.Flag("export-action", &export_action)
        .Default("append")
        .Enum({"append", "replace"})
        .Help("Semantic of update action for exports (append, replace). Defaults to append.");
    c.ExtraHelp(PlatformHelp(
        "The 'export create tiktok' sub-command will export the audience to a TikTok destination.", "",
        kExportDestinationsPage, "tiktok", /*roomy=*/true));
  }
  Error Run(CliContext& ctx) {
    Config config;
    config.set_kind(::admin::EXPORT_CONFIGURATION_KIND_TIKTOK);
    config.mutable_tiktok()->set_export_action(export_action == "append" ? ::admin::EXPORT_ACTION_KIND_APPEND
                                                                         : ::admin::EXPORT_ACTION_KIND_REPLACE);
    if (Error err = shared.Apply(config, PeopleKinds())) return err;
    return CreateAndPrint(ctx, std::move(config));
  }
};

// dv360 and google-ads: a TTL and the email and phone defaults.
template <::admin::ExportConfigurationKind kKind>
struct TtlPlatformCmd {
  SharedCreateFields shared;
  int32_t ttl_days = 60;
  void Declare(Command& c) {
    shared.Declare(c);
    c.Flag("ttl-days", &ttl_days).Default("60").Help(kAdsTtlHelp);
    if constexpr (kKind == ::admin::EXPORT_CONFIGURATION_KIND_DV360) {
      c.ExtraHelp(PlatformHelp("The 'export create dv360' sub-command will export the audience to a DV360 destination.",
                               "", kExportDestinationsPage, "dv360", false));
    } else {
      c.ExtraHelp(PlatformHelp(
          "The 'export create google-ads' sub-command will export the audience to a Google Ads destination.", "",
          kSyncDestinationsPage, "google-ads", false));
    }
  }
  Error Run(CliContext& ctx) {
    Config config;
    config.set_kind(kKind);
    if constexpr (kKind == ::admin::EXPORT_CONFIGURATION_KIND_DV360) {
      config.mutable_dv360()->set_ttl_days(ttl_days);
    } else {
      config.mutable_google_ads()->set_ttl_days(ttl_days);
    }
    if (Error err = shared.Apply(config, ContactKinds())) return err;
    return CreateAndPrint(ctx, std::move(config));
  }
};

// amazon-dsp and meta-ads: no settings of their own, an empty record.
template <::admin::ExportConfigurationKind kKind>
struct PlainPlatformCmd {
  SharedCreateFields shared;
  void Declare(Command& c) {
    shared.Declare(c);
    if constexpr (kKind == ::admin::EXPORT_CONFIGURATION_KIND_AMAZON_DSP) {
      c.ExtraHelp(PlatformHelp(
          "The 'export create amazon-dsp' sub-command will export the audience to an Amazon DSP destination.", "",
          kExportDestinationsPage, "amazon-dsp", false));
    } else {
      c.ExtraHelp(PlatformHelp(
          "The 'export create meta-ads' sub-command will export the audience to a Meta Ads destination.",
          "Supported identifier types are email, idfa, gaid and phone.", kSyncDestinationsPage, "meta-ads", false));
    }
  }
  Error Run(CliContext& ctx) {
    Config config;
    config.set_kind(kKind);
    if constexpr (kKind == ::admin::EXPORT_CONFIGURATION_KIND_AMAZON_DSP) {
      config.mutable_amazon_dsp();
    } else {
      config.mutable_meta_ads();
    }
    if (Error err = shared.Apply(config, PeopleKinds())) return err;
    return CreateAndPrint(ctx, std::move(config));
  }
};

}  // namespace

void DeclareExportCreateLeaves(Command& parent) {
  parent.Leaf<TtdCmd, CliContext>("ttd", "Create a TTD Export Configuration.");
  parent.Leaf<FileCmd, CliContext>("file", "Create a File Export Configuration.");
  parent.Leaf<TiktokCmd, CliContext>("tiktok", "Create a TikTok Export Configuration.");
  parent.Leaf<TtlPlatformCmd<::admin::EXPORT_CONFIGURATION_KIND_DV360>, CliContext>(
      "dv360", "Create a Display & Video 360 Export Configuration.");
  parent.Leaf<PlainPlatformCmd<::admin::EXPORT_CONFIGURATION_KIND_AMAZON_DSP>, CliContext>(
      "amazon-dsp", "Create an Amazon DSP Export Configuration.");
  parent.Leaf<PlainPlatformCmd<::admin::EXPORT_CONFIGURATION_KIND_META_ADS>, CliContext>(
      "meta-ads", "Create a Meta Ads Export Configuration.");
  parent.Leaf<TtlPlatformCmd<::admin::EXPORT_CONFIGURATION_KIND_GOOGLE_ADS>, CliContext>(
      "google-ads", "Create a Google Ads Export Configuration.");
}

}  // namespace corvane::cli::commands
