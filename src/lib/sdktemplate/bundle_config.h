// The bundle configuration of the browser SDK wrapper: what `alpha sdk-build`
// reads from a JSON file (or builds from its flags) and hands to the renderer
// or to the node.
//
//   auto config = ParseBundleConfig("bundle.json");   // strict, at most 1 MiB
//   if (!config) return config.error();
//
// A file is one JSON object whose keys are those of `FileConfig` (matched
// without regard to case; a repeated key takes its last value); an unknown
// key, a value of the wrong type, anything but white space after the object,
// or a file over 1 MiB is refused before any of it is used.
#ifndef CORVANE_LIB_SDKTEMPLATE_BUNDLE_CONFIG_H_
#define CORVANE_LIB_SDKTEMPLATE_BUNDLE_CONFIG_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::sdktemplate {

// The largest configuration file read, in bytes.
inline constexpr int64_t kMaxConfigFileSize = 1048576;

// The identifier-delivery and geo-routing modes, in the order messages list them.
inline constexpr std::string_view kEidDeliveryModes[] = {"none", "rtd", "ppid"};
inline constexpr std::string_view kGeoRoutingModes[] = {"regional", "multi-region"};

// The example edge host name of the flags' defaults and the example file.
inline constexpr std::string_view kExampleHost = "edge.example.com";

struct FileConfig {
  std::string host;
  std::string site;
  std::string node;
  std::string integration;
  std::string timeout;  // duration text such as "1s"; empty: none
  std::string prebid_global;
  std::string tcfeu_vendor_id;
  std::string tcfca_vendor_id;
  bool enable_secure_signals = false;
  bool enable_bot_detection = false;
  bool enable_analytics = false;
  bool enable_split_test = false;
  bool enable_gam_reporting = false;
  bool enable_source_check = false;
  bool enable_contextual = false;
  // Absent takes the default rate when the template data is made; 0 turns
  // the sampling off.
  std::optional<double> prebid_analytics_sample;
  std::optional<double> analytics_sample;
  std::string eid_delivery;  // "none", "rtd" or "ppid"
  std::string geo_routing;   // "regional" or "multi-region"
};

// Reads and checks the configuration file at `path`, then applies
// ResolveModes.
errors::Result<FileConfig> ParseBundleConfig(const std::string& path);

// Decodes the text of a configuration file (the steps after reading it).
// `path` only names the file in messages.
errors::Result<FileConfig> DecodeBundleConfig(std::string_view text, const std::string& path);

// Fills the mode defaults ("rtd", "regional") and checks both modes.
errors::Error ResolveModes(FileConfig& config);

// The example configuration file: two-space indentation and a final newline.
std::string ExampleConfigText();

}  // namespace corvane::lib::sdktemplate

#endif  // CORVANE_LIB_SDKTEMPLATE_BUNDLE_CONFIG_H_
