#include "lib/temporalx/temporalx.h"

#include "lib/setup/slot.h"

namespace corvane::lib::temporalx {
namespace {

constinit setup::Slot<std::set<std::string>> values("temporalx");

}  // namespace

const std::set<std::string>& WorkflowErrorMessages() { return values.Get(); }

void Setup() { values.Set(std::make_unique<std::set<std::string>>(std::set<std::string>{"Activity error.", "Workflow panic"})); }

}  // namespace corvane::lib::temporalx
