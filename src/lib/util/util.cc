#include "lib/util/util.h"

#include <cstdlib>
#include <memory>

#include "lib/setup/slot.h"

namespace corvane::lib::util {
namespace {

std::unique_ptr<const std::string> Build() { return std::make_unique<const std::string>(ReadEnvironment()); }

constinit setup::Slot<std::string> environment("util", Build);

}  // namespace

std::string ReadEnvironment() {
  const char* v = std::getenv("CORVANE_ENVIRONMENT");
  return v ? v : "";
}

const std::string& Environment() { return environment.Get(); }

}  // namespace corvane::lib::util
