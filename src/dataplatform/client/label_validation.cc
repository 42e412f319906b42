#include "dataplatform/client/label_validation.h"

#include <array>
#include <atomic>
#include <cstdlib>

namespace corvane::dataplatform::client {
namespace {

// Written at start only; atomic so that a late reader on another thread never
// sees a torn or unordered value.
std::atomic<bool> label_validation{false};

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
  label_validation.store(ReadLabelValidationFromEnv(), std::memory_order_release);
}

bool LabelValidationEnabled() { return label_validation.load(std::memory_order_acquire); }

}  // namespace corvane::dataplatform::client
