// `export-configuration`: reading, listing, deleting, pausing, updating and
// running the node's export configurations, and listing their attempts. The
// create leaves are in export_configuration_create.cc.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "admin/v0/export_configurations.pb.h"
#include "admin/v0/exports.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/export_configuration/export_configuration.h"
#include "cmd/corvane-cli/cli/commands/export_configuration/group.h"
#include "cmd/corvane-cli/cli/commands/shared/time_arg.h"
#include "cmd/corvane-cli/cli/sort_fields.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

constexpr char kIdHelp[] = "ID of the export configuration.";

// The one-id leaves: the request carries the id, the reply is printed.
template <typename Request, const auto& kMethod>
struct ByIdCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id).Help(kIdHelp); }
  Error Run(CliContext& ctx) {
    Request req;
    req.set_id(id);
    return CallAndPrint(ctx, kMethod, req);
  }
};

struct GetCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id).Help("ID of the Export Configuration."); }
  Error Run(CliContext& ctx) {
    ::admin::GetExportConfigurationRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::GetExportConfiguration, req);
  }
};

// Filter names of `list`. Kinds and states without a name are sent as 0.
const WordTable<::admin::ExportConfigurationKind>& KindNames() {
  static const WordTable<::admin::ExportConfigurationKind> table = {
      {"s3", ::admin::EXPORT_CONFIGURATION_KIND_S3},
      {"gcs", ::admin::EXPORT_CONFIGURATION_KIND_GCS},
      {"ttd", ::admin::EXPORT_CONFIGURATION_KIND_TTD},
      {"tiktok", ::admin::EXPORT_CONFIGURATION_KIND_TIKTOK},
      {"dv360", ::admin::EXPORT_CONFIGURATION_KIND_DV360},
      {"azure", ::admin::EXPORT_CONFIGURATION_KIND_AZURE},
      {"amazon_dsp", ::admin::EXPORT_CONFIGURATION_KIND_AMAZON_DSP},
      {"meta_ads", ::admin::EXPORT_CONFIGURATION_KIND_META_ADS},
      {"google_ads", ::admin::EXPORT_CONFIGURATION_KIND_GOOGLE_ADS},
      {"cm360", ::admin::EXPORT_CONFIGURATION_KIND_CM360},
  };
  return table;
}

const WordTable<::admin::ExportState>& StateNames() {
  static const WordTable<::admin::ExportState> table = {
      {"pending", ::admin::EXPORT_STATE_PENDING},
      {"completed", ::admin::EXPORT_STATE_COMPLETED},
      {"errored", ::admin::EXPORT_STATE_ERRORED},
  };
  return table;
}

const WordTable<::admin::ExportConfigurationFilterSchedule>& ScheduleNames() {
  static const WordTable<::admin::ExportConfigurationFilterSchedule> table = {
      {"completed", ::admin::EXPORT_CONFIGURATION_FILTER_SCHEDULE_PAST},
      {"ongoing", ::admin::EXPORT_CONFIGURATION_FILTER_SCHEDULE_ONGOING},
      {"upcoming", ::admin::EXPORT_CONFIGURATION_FILTER_SCHEDULE_FUTURE},
      {"paused", ::admin::EXPORT_CONFIGURATION_FILTER_SCHEDULE_PAUSED},
      {"none", ::admin::EXPORT_CONFIGURATION_FILTER_SCHEDULE_NONE},
  };
  return table;
}

struct ListCmd {
  pagination::ListOptions list;
  std::vector<int32_t> audience_ids, destination_ids;
  std::vector<std::string> kinds, last_attempt_states, schedules;
  std::string sorts;
  bool show_deleted = false, show_only_deleted = false;
  std::string search;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("audience-ids", &audience_ids).Placeholder("<ids>").Help(
        "Audience IDs to filter by, separated by a comma.");
    c.Flag("destination-ids", &destination_ids).Placeholder("<ids>").Help(
        "Destination IDs to filter by, separated by a comma.");
    c.Flag("kinds", &kinds)
        .Placeholder("<gcs|s3|ttd|tiktok|dv360|meta_ads|google_ads>")
        .Help("Kinds to filter by, separated by a comma.");
    c.Flag("last-attempt-states", &last_attempt_states)
        .Placeholder("<completed|pending|errored|none>")
        .Help("Last attempt states to filter by, separated by a comma.");
    c.Flag("schedules", &schedules)
        .Placeholder("<completed|ongoing|upcoming|paused|none>")
        .Help("Schedules to filter by, separated by a comma.");
    c.Flag("sorts", &sorts)
        .Default("-created_at")
        .Placeholder("<audience_name|created_at|last_attempt_time|next_run_time|start_time|end_time>")
        .Help("Sort by fields separated by a comma. Prefix with minus '-' to specify descending order for the field, "
              "for example '-created_at' to order by creation time descending.");
    c.Flag("show-deleted", &show_deleted).Negatable().Help("Show deleted export configurations.");
    c.Flag("show-only-deleted", &show_only_deleted).Negatable().Help("Show only deleted export configurations.");
    c.Flag("search", &search).Help("Search by audience or destination name.");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListExportConfigurationsRequest req;
    ::admin::ExportConfigurationFilter* filters = req.mutable_filters();
    for (const std::string& name : kinds) {
      const auto* kind = KindNames().Find(name);
      filters->add_kinds(kind ? *kind : ::admin::EXPORT_CONFIGURATION_KIND_UNKNOWN);
    }
    for (const std::string& name : last_attempt_states) {
      const auto* state = StateNames().Find(name);
      filters->add_last_attempt_states(state ? *state : ::admin::EXPORT_STATE_UNKNOWN);
    }
    for (const std::string& name : schedules) {
      const auto* schedule = ScheduleNames().Find(name);
      if (schedule == nullptr) return lib::errors::New("invalid schedule filter option: {}", name);
      filters->add_schedule(*schedule);
    }
    for (int32_t id : audience_ids) filters->add_audience_ids(id);
    for (int32_t id : destination_ids) filters->add_destination_ids(id);
    req.set_show_deleted(show_deleted);
    req.set_show_only_deleted(show_only_deleted);
    if (!search.empty()) req.set_search(search);
    if (!sorts.empty()) {
      for (auto& field : SortFields(sorts)) *req.add_sorts() = std::move(field);
    }
    return ListV0(ctx, list, rpc::v0::ListExportConfigurations, req,
                  [](const auto& r) -> auto& { return r.data(); });
  }
};

struct UpdateCmd {
  int32_t id = 0;
  std::optional<std::string> display_name, description;
  std::optional<TimeArg> start_time, end_time;
  std::string frequency;
  std::optional<bool> trigger_on_match_success;
  void Declare(Command& c) {
    c.Arg("id", &id).Help(kIdHelp);
    c.Flag("display-name", &display_name)
        .Help("Friendly display name for the export configuration. Defaults to 'Audience Name - YYYY/MM/DD'");
    c.Flag("description", &description).Help("Description of the export configuration.");
    c.Flag("start-time", &start_time)
        .Placeholder("<start date/time>")
        .Help(std::string("Exact timestamp at which the export refresh scheduled will start.") + kExportTimeNote);
    c.Flag("end-time", &end_time)
        .Placeholder("<end date/time>")
        .Help(std::string("Exact timestamp at which the export refresh schedule will end.") + kExportTimeNote);
    c.Flag("frequency", &frequency)
        .Default("on-demand")
        .Enum(ExportFrequencies())
        .Help("Ingestion frequency (on-demand, once, daily, weekly). Defaults to on-demand.");
    c.Flag("trigger-on-match-success", &trigger_on_match_success)
        .Help("Trigger an export when a successful match is completed in the selected audience");
  }
  Error Run(CliContext& ctx) {
    ::admin::GetExportConfigurationRequest get;
    get.set_id(id);
    auto config = ctx.Call(rpc::v0::GetExportConfiguration, get);
    if (!config) return config.error();
    std::optional<lib::timex::Time> start, end;
    if (start_time) start = start_time->time;
    if (end_time) end = end_time->time;
    auto schedule = FrequencyToSchedule(frequency, start, end, std::chrono::system_clock::now());
    if (!schedule) return schedule.error();
    // The schedule is always written: without one the configuration loses
    // the schedule it had.
    config->clear_export_schedule();
    if (*schedule) *config->mutable_export_schedule() = std::move(**schedule);
    if (trigger_on_match_success) config->set_trigger_on_match_success(*trigger_on_match_success);
    if (display_name) config->set_display_name(*display_name);
    if (description) config->set_description(*description);
    ::admin::UpdateExportConfigurationRequest req;
    *req.mutable_export_configuration() = std::move(*config);
    return CallAndPrint(ctx, rpc::v0::UpdateExportConfiguration, req);
  }
};

struct ListAttemptsCmd {
  pagination::ListOptions list;
  std::vector<int32_t> export_configuration_ids;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("export-configuration-ids", &export_configuration_ids)
        .Help("A flag to filter exports by export configuration id.");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListExportsRequest req;
    for (int32_t id : export_configuration_ids) req.mutable_filters()->add_export_configuration_ids(id);
    req.mutable_filters();
    return ListV0(ctx, list, rpc::v0::ListExports, req, [](const auto& r) -> auto& { return r.data(); });
  }
};

}  // namespace

void DeclareExportConfiguration(Command& root) {
  Command& group = root.Group("export-configuration", "Export configuration commands");
  DeclareExportCreateLeaves(group.Group("create", "Create an Export Configuration."));
  group.Leaf<GetCmd, CliContext>("get", "Get an Export Configuration.");
  group.Leaf<ListCmd, CliContext>("list", "List Export Configurations.");
  group.Leaf<ByIdCmd<::admin::DeleteExportConfigurationRequest, rpc::v0::DeleteExportConfiguration>,
             CliContext>("delete", "Delete an Export Configuration.");
  group.Leaf<ByIdCmd<::admin::UndeleteExportConfigurationRequest, rpc::v0::UndeleteExportConfiguration>,
             CliContext>("undelete", "Undelete an Export Configuration.");
  group.Leaf<ByIdCmd<::admin::PauseExportConfigurationRequest, rpc::v0::PauseExportConfiguration>,
             CliContext>("pause", "Pause a running Export Configuration.");
  group.Leaf<ByIdCmd<::admin::ResumeExportConfigurationRequest, rpc::v0::ResumeExportConfiguration>,
             CliContext>("resume", "Resume a paused Export Configuration.");
  group.Leaf<UpdateCmd, CliContext>("update", "Update an Export Configuration.");
  group.Leaf<ByIdCmd<::admin::RunNowExportConfigurationRequest, rpc::v0::RunNowExportConfiguration>,
             CliContext>("run-now", "Run an Export attempt now.");
  group.Leaf<ListAttemptsCmd, CliContext>("list-attempts", "List Export attempts.");
}

}  // namespace corvane::cli::commands
