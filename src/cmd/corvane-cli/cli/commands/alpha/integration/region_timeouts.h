// Per-region time-out overrides of an integration, given on the command line
// as JSON ('{"us-west1":{"targeting":"30ms"}}', region to name to duration
// text) or as the word "clear", and merged into the integration's stored list.
//
// A region's endpoint list (or resolver list) is replaced as a whole by a
// flag that names the region; the region's other list stays. Names and
// limits are the node's to check.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_INTEGRATION_REGION_TIMEOUTS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_INTEGRATION_REGION_TIMEOUTS_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands {

using RegionTimeout = ::corvane::admin::v1alpha::SourceRegionTimeout;
// Region to name to duration text.
using RegionTimeoutTexts = std::map<std::string, std::map<std::string, std::string>>;

struct ParsedRegionTimeouts {
  RegionTimeoutTexts endpoints;
  RegionTimeoutTexts resolvers;
  bool clear_endpoints = false;
  bool clear_resolvers = false;
};

// Reads the two flags; each may be absent, "clear" (any case, blanks around
// it allowed) or a JSON object (null reads as empty).
lib::errors::Result<ParsedRegionTimeouts> ParseSourceRegionTimeouts(const std::optional<std::string>& endpoint_json,
                                                                    const std::optional<std::string>& resolver_json);

// One entry per region named by either map, durations parsed.
lib::errors::Result<std::vector<RegionTimeout>> BuildRegionTimeouts(const RegionTimeoutTexts& endpoints,
                                                                   const RegionTimeoutTexts& resolvers);

// The base with each updated region's non-empty lists replaced.
std::vector<RegionTimeout> MergeRegionTimeouts(const std::vector<RegionTimeout>& base,
                                               const std::vector<RegionTimeout>& updates);

// The stored list after the two flags of an update.
lib::errors::Result<std::vector<RegionTimeout>> ApplyRegionTimeoutsUpdate(
    const std::vector<RegionTimeout>& existing, const std::optional<std::string>& endpoint_json,
    const std::optional<std::string>& resolver_json);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_INTEGRATION_REGION_TIMEOUTS_H_
