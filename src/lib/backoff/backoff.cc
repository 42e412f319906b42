#include "lib/backoff/backoff.h"

#include <memory>

#include "lib/setup/slot.h"

namespace corvane::lib::backoff {
namespace {

struct Values {
  explicit Values(uint64_t seed) : random(seed) {}
  mutable SharedRandom random;
  Config config{std::chrono::seconds(1), 1.6, 0.2, std::chrono::seconds(120)};
};

constinit setup::Slot<Values> values("backoff");

}  // namespace

uint64_t SharedRandom::Uint64() {
  std::lock_guard lock(mu_);
  return engine_();
}

double SharedRandom::Float64() {
  std::lock_guard lock(mu_);
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
}

const Config& DefaultConfig() { return values.Get().config; }
SharedRandom& Random() { return values.Get().random; }

void Setup() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  values.Set(std::make_unique<Values>(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())));
}

}  // namespace corvane::lib::backoff
