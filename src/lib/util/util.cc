#include "lib/util/util.h"

#include <cstdlib>
#include <memory>

#include "lib/setup/slot.h"

namespace corvane::lib::util {
namespace {

constinit setup::Slot<std::string> environment("util");

}  // namespace

std::string ReadEnvironment() {
  const char* v = std::getenv("CORVANE_ENVIRONMENT");
  return v ? v : "";
}

const std::string& Environment() { return environment.Get(); }

void Setup() { environment.Set(std::make_unique<std::string>(ReadEnvironment())); }

}  // namespace corvane::lib::util
