// Fuzz target of the SDK bundle configuration: any file either decodes or
// fails with a message, never crashes; a decoded configuration renders, and
// its injected object can stand between apostrophes in a script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/sdktemplate/bundle_config.h"
#include "lib/sdktemplate/template_data.h"
#include "lib/sdktemplate/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace sdk = corvane::lib::sdktemplate;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = sdk::DecodeBundleConfig(text, "fuzz.json");
  if (!config) {
    if (config.error().Message().empty()) std::abort();
    return 0;
  }
  if (sdk::ResolveModes(*config)) return 0;
  auto template_config = sdk::ToTemplateConfig(*config);
  if (!template_config) return 0;
  auto template_data = sdk::NewTemplateData(*template_config);
  if (!template_data) return 0;
  const std::string& json = template_data->config_json;
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\'') std::abort();
    if (json[i] == '\\') {
      std::string_view escape = std::string_view(json).substr(i, 6);
      if (escape != "\\u005c" && escape != "\\u0027") std::abort();
    }
  }
  auto rendered = sdk::RenderWrapper(*template_data);
  if (!rendered || rendered->find(json) == std::string::npos) std::abort();
  return 0;
}
