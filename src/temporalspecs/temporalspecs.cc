#include "temporalspecs/temporalspecs.h"

#include "lib/resource/resource.h"
#include "lib/setup/slot.h"

namespace corvane::temporalspecs {
namespace {

constinit lib::setup::Slot<std::shared_ptr<const RE2>> values("temporalspecs");

}  // namespace

const RE2& CreateIndexConcurrentlyPattern() { return *values.Get(); }

void Setup() {
  values.Set(std::make_unique<std::shared_ptr<const RE2>>(lib::resource::MustCompile(
      R"((?is)^CREATE\s+(?:UNIQUE\s+)?INDEX\s+CONCURRENTLY\s+(?:IF\s+NOT\s+EXISTS\s+)?(\S+)\s+ON\s)")));
}

}  // namespace corvane::temporalspecs
