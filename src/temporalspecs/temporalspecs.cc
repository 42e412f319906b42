#include "temporalspecs/temporalspecs.h"

#include "lib/resource/resource.h"
#include "lib/setup/slot.h"

namespace corvane::temporalspecs {
namespace {

std::unique_ptr<const std::shared_ptr<const RE2>> Build();

constinit lib::setup::Slot<std::shared_ptr<const RE2>> values("temporalspecs", Build);

}  // namespace

const RE2& CreateIndexConcurrentlyPattern() { return *values.Get(); }

namespace {

std::unique_ptr<const std::shared_ptr<const RE2>> Build() {
  return std::make_unique<std::shared_ptr<const RE2>>(lib::resource::MustCompile(
      R"((?is)^CREATE\s+(?:UNIQUE\s+)?INDEX\s+CONCURRENTLY\s+(?:IF\s+NOT\s+EXISTS\s+)?(\S+)\s+ON\s)"));
}

}  // namespace

}  // namespace corvane::temporalspecs
