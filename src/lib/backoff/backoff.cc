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

// Seeded from the clock when first used.
std::unique_ptr<const Values> Build() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::make_unique<const Values>(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

constinit setup::Slot<Values> values("backoff", Build);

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

}  // namespace corvane::lib::backoff
