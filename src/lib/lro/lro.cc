#include "lib/lro/lro.h"

#include <fmt/format.h>

#include <limits>

#include "lib/setup/slot.h"

namespace corvane::lib::lro {
namespace {

struct Values {
  std::shared_ptr<const resource::v1::RootResourceName> operation;
  std::shared_ptr<const resource::v1::ChildResourceName> run;
  std::shared_ptr<const resource::v1::RootResourceName> schedule;
  validation::Error invalid_operation_name, negative_page_size, invalid_page_token, timeout_required;
  errors::Error no_methods;
  std::map<std::string, std::vector<EnqueueOption>> enqueue_defaults;
};

std::unique_ptr<const Values> Build();

constinit setup::Slot<Values> values("lro", Build);

}  // namespace

EnqueueOption WithDedup(std::string key) {
  return [key = std::move(key)](EnqueueOptions& o) { o.dedup_key = key; };
}

EnqueueOption WithPriority(int16_t priority) {
  return [priority](EnqueueOptions& o) { o.priority = priority; };
}

const std::shared_ptr<const resource::v1::RootResourceName>& OperationResource() { return values.Get().operation; }
const std::shared_ptr<const resource::v1::ChildResourceName>& OperationRunResource() { return values.Get().run; }
const std::shared_ptr<const resource::v1::RootResourceName>& OperationScheduleResource() {
  return values.Get().schedule;
}
const validation::Error& InvalidOperationNameError() { return values.Get().invalid_operation_name; }
const validation::Error& NegativePageSizeError() { return values.Get().negative_page_size; }
const validation::Error& InvalidPageTokenError() { return values.Get().invalid_page_token; }
const validation::Error& OperationTimeoutRequiredError() { return values.Get().timeout_required; }
const errors::Error& ErrNoMethods() { return values.Get().no_methods; }
const std::map<std::string, std::vector<EnqueueOption>>& EnqueueDefaults() {
  return values.Get().enqueue_defaults;
}

namespace {

std::unique_ptr<const Values> Build() {
  auto v = std::make_unique<Values>();
  v->operation = resource::v1::MustResourceName(
      "operations", "([a-z][a-z0-9-]{2,63}|[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
  v->run = resource::v1::MustChildResourceName("runs", "[1-9][0-9]{0,19}", v->operation);
  v->schedule = resource::v1::MustResourceName("operationSchedules", "[a-z][a-z0-9-]{2,63}");
  v->invalid_operation_name = {
      common::FIELD_CODE_MALFORMED,
      fmt::format("invalid Operation resource name, it must match /{}/", v->operation->NamePattern())};
  v->negative_page_size = {common::FIELD_CODE_MALFORMED, "list instances page size cannot be negative"};
  v->invalid_page_token = {common::FIELD_CODE_MALFORMED, "invalid page token"};
  v->timeout_required = {common::FIELD_CODE_REQUIRED, "Operation timeout duration is required"};
  v->no_methods = errors::New("no methods for given request type");
  v->enqueue_defaults["deploy-state"] = {WithDedup("schedule-deploy-state"),
                                         WithPriority(std::numeric_limits<int16_t>::min())};
  return v;
}

}  // namespace

}  // namespace corvane::lib::lro
