#include "dataplatform/client/label_validation.h"

#include <array>
#include <atomic>
#include <cstdlib>

namespace corvane::dataplatform::client {
namespace {

// -1 until the environment was read (on first use, or by
// SetUpLabelValidation); then 0 or 1.
std::atomic<int> label_validation{-1};

}  // namespace

bool ParseLabelValidation(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  return false;
}

bool ReadLabelValidationFromEnv() {
  const char* value = std::getenv(kLabelValidationEnvVar);
  return value != nullptr && ParseLabelValidation(value);
}

void SetUpLabelValidation() {
  label_validation.store(ReadLabelValidationFromEnv() ? 1 : 0, std::memory_order_release);
}

bool LabelValidationEnabled() {
  int enabled = label_validation.load(std::memory_order_acquire);
  if (enabled < 0) {
    // Two first readers read the same environment.
    enabled = ReadLabelValidationFromEnv() ? 1 : 0;
    label_validation.store(enabled, std::memory_order_release);
  }
  return enabled == 1;
}

}  // namespace corvane::dataplatform::client
