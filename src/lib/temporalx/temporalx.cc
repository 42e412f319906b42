#include "lib/temporalx/temporalx.h"

#include "lib/setup/slot.h"

namespace corvane::lib::temporalx {
namespace {

std::unique_ptr<const std::set<std::string>> Build();

constinit setup::Slot<std::set<std::string>> values("temporalx", Build);

}  // namespace

const std::set<std::string>& WorkflowErrorMessages() { return values.Get(); }

namespace {

std::unique_ptr<const std::set<std::string>> Build() {
  return std::make_unique<std::set<std::string>>(std::set<std::string>{"Activity error.", "Workflow panic"});
}

}  // namespace

}  // namespace corvane::lib::temporalx
