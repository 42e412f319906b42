// Back-off defaults and the shared pseudo-random source of the server side.
#ifndef CORVANE_LIB_BACKOFF_BACKOFF_H_
#define CORVANE_LIB_BACKOFF_BACKOFF_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

namespace corvane::lib::backoff {

struct Config {
  std::chrono::nanoseconds base_delay;
  double multiplier;
  double jitter;
  std::chrono::nanoseconds max_delay;
};

// Base delay 1 s, multiplier 1.6, jitter 0.2, maximum delay 120 s.
const Config& DefaultConfig();

// One pseudo-random source shared by all users; safe from any thread.
class SharedRandom {
 public:
  explicit SharedRandom(uint64_t seed) : engine_(seed) {}
  uint64_t Uint64();
  double Float64();  // in [0, 1)

 private:
  std::mutex mu_;
  std::mt19937_64 engine_;
};

// Seeded on first use with the current time in nanoseconds since the epoch.
SharedRandom& Random();

}  // namespace corvane::lib::backoff

#endif  // CORVANE_LIB_BACKOFF_BACKOFF_H_
