// `alpha sdk-build`: the flags that describe a bundle configuration, shared
// by `create` (which asks the node to build and publish) and `render` (which
// renders, and bundles, locally).
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SDK_BUILD_SDK_BUILD_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SDK_BUILD_SDK_BUILD_H_

#include <optional>
#include <string>

#include "lib/cli/command.h"
#include "lib/sdktemplate/bundle_config.h"

namespace corvane::cli::commands {

struct SdkBundleFlags {
  lib::cli::Duration sdk_timeout{};
  std::string prebid_global;
  bool enable_secure_signals = false;
  bool enable_bot_detection = false;
  bool enable_analytics = false;
  bool enable_source_check = false;
  bool enable_contextual = false;
  bool enable_split_test = false;
  bool enable_gam_reporting = false;
  std::optional<double> prebid_analytics_sample;
  std::optional<double> analytics_sample;
  std::string eid_delivery;
  std::string geo_routing;

  void Declare(lib::cli::Command& c);

  // The flags as a configuration; host, site, node, integration and the
  // vendor ids stay empty for the command to fill.
  lib::sdktemplate::FileConfig ToFileConfig() const;
};

// Declares `render` in the sdk-build group.
void DeclareAlphaSdkBuildRender(lib::cli::Command& group);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SDK_BUILD_SDK_BUILD_H_
