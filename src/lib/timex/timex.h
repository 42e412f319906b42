// Small time helpers: the context's notion of now, date-range errors and a
// log sampler.
#ifndef CORVANE_LIB_TIMEX_TIMEX_H_
#define CORVANE_LIB_TIMEX_TIMEX_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "lib/context/context.h"
#include "lib/errors/errors.h"
#include "lib/timex/duration.h"

namespace corvane::lib::timex {

// "StartDate must be on or before yesterday (UTC)"
const errors::Error& ErrStartDateTooLate();
// "EndDate must be on or before yesterday (UTC)"
const errors::Error& ErrEndDateTooLate();
// "EndDate must be on or after StartDate"
const errors::Error& ErrEndDateBeforeStartDate();

// The time stored in `ctx` by WithNow, else the context clock's current time.
std::chrono::system_clock::time_point NowFromCtx(const context::Context& ctx);

// Pins the time NowFromCtx reports under the returned context (for tests;
// no operation of the program pins it).
context::Context WithNow(const context::Context& parent, std::chrono::system_clock::time_point now);

// Lets one log entry through per interval; safe for concurrent use.
class TimeSampler {
 public:
  explicit TimeSampler(Duration interval) : Interval(interval) {}

  // Whether an entry passes now (the level plays no part).
  bool Sample(context::LogLevel level);
  // The same decision at a given moment, in nanoseconds since 1970.
  bool SampleAt(int64_t now_unix_nanos);

  // "TimeSampler{Interval: 30s}"
  std::string Describe() const;

  const Duration Interval;

 private:
  // Before this moment (nanoseconds since 1970) nothing passes.
  std::atomic<int64_t> reset_at_{0};
};

}  // namespace corvane::lib::timex

#endif  // CORVANE_LIB_TIMEX_TIMEX_H_
