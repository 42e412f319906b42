// Long-running operations: their resource names, field errors and the
// options of enqueued work.
#ifndef CORVANE_LIB_LRO_LRO_H_
#define CORVANE_LIB_LRO_LRO_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/resource/resource.h"
#include "lib/validation/validation.h"

namespace corvane::lib::lro {

// operations/{short id or version-4 UUID}
const std::shared_ptr<const resource::v1::RootResourceName>& OperationResource();
// operations/{id}/runs/{1 to 20 digits}
const std::shared_ptr<const resource::v1::ChildResourceName>& OperationRunResource();
// operationSchedules/{short id}
const std::shared_ptr<const resource::v1::RootResourceName>& OperationScheduleResource();

const validation::Error& InvalidOperationNameError();      // FIELD_CODE_MALFORMED
const validation::Error& NegativePageSizeError();          // FIELD_CODE_MALFORMED
const validation::Error& InvalidPageTokenError();          // FIELD_CODE_MALFORMED
const validation::Error& OperationTimeoutRequiredError();  // FIELD_CODE_REQUIRED

const errors::Error& ErrNoMethods();  // "no methods for given request type"

struct DebounceOptions {
  std::string key;
  std::chrono::nanoseconds duration{0};
};

// The settings of one enqueue of work.
struct EnqueueOptions {
  std::optional<std::chrono::system_clock::time_point> start_time;
  std::string queue;
  std::optional<DebounceOptions> debounce;
  std::string dedup_key;
  int16_t priority = 0;
};

using EnqueueOption = std::function<void(EnqueueOptions&)>;
EnqueueOption WithDedup(std::string key);
EnqueueOption WithPriority(int16_t priority);

// Default options by kind of work: "deploy-state" is deduplicated under
// "schedule-deploy-state" and has the lowest priority.
const std::map<std::string, std::vector<EnqueueOption>>& EnqueueDefaults();

}  // namespace corvane::lib::lro

#endif  // CORVANE_LIB_LRO_LRO_H_
