#include "lib/timex/timex.h"

#include "lib/base/no_destructor.h"

namespace corvane::lib::timex {

const errors::Error& ErrStartDateTooLate() {
  return base::MadeOnce([] { return errors::New("StartDate must be on or before yesterday (UTC)"); });
}

const errors::Error& ErrEndDateTooLate() {
  return base::MadeOnce([] { return errors::New("EndDate must be on or before yesterday (UTC)"); });
}

const errors::Error& ErrEndDateBeforeStartDate() {
  return base::MadeOnce([] { return errors::New("EndDate must be on or after StartDate"); });
}

namespace {
const context::Key<std::chrono::system_clock::time_point> kNowKey("timex.now");
}

std::chrono::system_clock::time_point NowFromCtx(const context::Context& ctx) {
  if (const auto* now = ctx.Value(kNowKey)) return *now;
  return context::ClockOf(ctx).Now();
}

context::Context WithNow(const context::Context& parent, std::chrono::system_clock::time_point now) {
  return context::WithValue(parent, kNowKey, now);
}

bool TimeSampler::Sample(context::LogLevel) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return SampleAt(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

bool TimeSampler::SampleAt(int64_t now) {
  if (Interval <= Duration::zero()) return false;
  int64_t reset_at = reset_at_.load();
  // Only the caller whose compare-and-set wins lets its entry through.
  const int64_t next = clock::SaturatingAdd(Duration(now), Interval).count();
  return reset_at < now && reset_at_.compare_exchange_strong(reset_at, next);
}

std::string TimeSampler::Describe() const {
  return "TimeSampler{Interval: " + FormatDuration(Interval) + "}";
}

}  // namespace corvane::lib::timex
