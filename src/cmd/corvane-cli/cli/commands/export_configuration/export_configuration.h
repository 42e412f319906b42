// What the export-configuration commands share with the audience group: the
// create leaves (reachable as `export-configuration create ...` and as
// `audience export ...`) and the schedule made from a frequency.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EXPORT_CONFIGURATION_EXPORT_CONFIGURATION_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EXPORT_CONFIGURATION_EXPORT_CONFIGURATION_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/v0/schedules.pb.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"
#include "lib/timex/rfc3339.h"

namespace corvane::cli::commands {

// The schedule of an export: "now" and "once" start once (at `start`, else
// at the start of the current hour), "daily" and "weekly" repeat from then
// until `end` (if any), "on-demand" and "none" give no schedule. The
// frequency is matched in any letter case; another word fails with
// "<export-frequency> must be one of  \"once\", ...". `now` is the current
// time.
lib::errors::Result<std::optional<::admin::Schedule>> FrequencyToSchedule(
    std::string_view frequency, const std::optional<lib::timex::Time>& start,
    const std::optional<lib::timex::Time>& end, std::chrono::system_clock::time_point now);

// The allowed --frequency words of create and update.
std::vector<std::string> ExportFrequencies();

// The help note after each --start-time and --end-time text.
inline constexpr char kExportTimeNote[] = " (ISO 8601 Format: 2006-01-02T15:04:05Z)";

// The seven create leaves (ttd, file, tiktok, dv360, amazon-dsp, meta-ads,
// google-ads) under `parent`.
void DeclareExportCreateLeaves(lib::cli::Command& parent);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EXPORT_CONFIGURATION_EXPORT_CONFIGURATION_H_
