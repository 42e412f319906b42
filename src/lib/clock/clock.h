// Injectable clocks: the current time plus one-shot and periodic callbacks.
//
// Code that waits on time takes its clock from the context (see
// lib/context), so tests can swap in a `FakeClock` and run instantly.
#ifndef CORVANE_LIB_CLOCK_CLOCK_H_
#define CORVANE_LIB_CLOCK_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvane::lib::clock {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::system_clock, Duration>;

// Sums and differences of times that stop at the limits of Duration and
// TimePoint instead of overflowing: a deadline the longest duration from now
// is TimePoint::max(), and the time left until a deadline long past is at
// least Duration::min(). Use them wherever a duration that a user or a peer
// gave meets a time.
Duration SaturatingAdd(Duration a, Duration b);
TimePoint SaturatingAdd(TimePoint t, Duration d);
Duration SaturatingSub(TimePoint a, TimePoint b);  // a - b

namespace internal {
class TimerQueue;
}

// A scheduled callback. Destroying the handle stops it.
class Timer {
 public:
  Timer(std::shared_ptr<internal::TimerQueue> queue, std::shared_ptr<void> state);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  // Cancels every run that has not started. When the callback is running on
  // another thread, waits for it to return, so after Stop the callback's
  // captures may be released. Returns whether a pending run was cancelled.
  bool Stop();

 private:
  std::shared_ptr<internal::TimerQueue> queue_;
  std::shared_ptr<void> state_;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual TimePoint Now() const = 0;

  // Runs `fn` once, `after` from now. Callbacks run one at a time on the
  // clock's own thread and must be short: they delay every other timer.
  virtual std::unique_ptr<Timer> AfterFunc(Duration after, std::function<void()> fn) = 0;

  // Runs `fn` every `period` (> 0) from now on. Runs that fall due while the
  // previous one is still running are skipped.
  virtual std::unique_ptr<Timer> TickFunc(Duration period, std::function<void()> fn) = 0;

  // Called by a wait on a context that carries this clock just before it
  // blocks. A fake clock in auto-advance mode jumps to its next timer and
  // fires it; returns whether anything fired (the waiter then checks again).
  virtual bool Idle() { return false; }
};

// The process's wall clock; its timers run on one shared thread. Made on
// first use and never destroyed: the thread serves timers until the process
// ends, also while it exits.
Clock& Real();

// A clock for tests. Time moves only by `Advance`, or, in auto-advance mode,
// whenever a waiter on a context that carries the clock would block: then the
// clock jumps straight to the next timer. Callbacks run on the thread that
// moves the clock. Callbacks must not move the clock themselves.
class FakeClock final : public Clock {
 public:
  // 2024-01-01T00:00:00Z, an arbitrary fixed start.
  static constexpr TimePoint kDefaultStart = TimePoint(std::chrono::seconds(1704067200));

  explicit FakeClock(TimePoint start = kDefaultStart, bool auto_advance = false);
  ~FakeClock() override;

  TimePoint Now() const override;
  std::unique_ptr<Timer> AfterFunc(Duration after, std::function<void()> fn) override;
  std::unique_ptr<Timer> TickFunc(Duration period, std::function<void()> fn) override;
  bool Idle() override;

  // Moves time forward by `d`, firing every callback that falls due, in
  // order, with Now() at each callback's due time.
  void Advance(Duration d);

  // The number of scheduled callbacks.
  size_t PendingTimers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::lib::clock

#endif  // CORVANE_LIB_CLOCK_CLOCK_H_
