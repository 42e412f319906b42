#include "lib/clock/clock.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "lib/base/no_destructor.h"

namespace corvane::lib::clock {
namespace internal {

struct TimerState {
  std::function<void()> fn;
  int64_t when = 0;
  uint64_t seq = 0;
  int64_t period = 0;  // 0 for a one-shot timer
  bool scheduled = false;
  bool stopped = false;
  bool running = false;
  std::thread::id runner;
};

// Scheduled callbacks ordered by due time (nanoseconds on the owner's time
// line) and then by creation.
class TimerQueue {
 public:
  std::shared_ptr<TimerState> Add(int64_t when, int64_t period, std::function<void()> fn) {
    auto state = std::make_shared<TimerState>();
    state->fn = std::move(fn);
    state->period = period;
    {
      std::lock_guard lock(mu);
      Insert(state, when);
    }
    cv.notify_all();
    return state;
  }

  bool Stop(TimerState& state) {
    std::function<void()> released;  // destroyed after the lock is dropped
    bool cancelled = false;
    {
      std::unique_lock lock(mu);
      if (state.scheduled) {
        queue.erase({state.when, state.seq});
        state.scheduled = false;
        ++version;
        cancelled = true;
      }
      state.stopped = true;
      if (state.running && state.runner != std::this_thread::get_id()) {
        cv.wait(lock, [&] { return !state.running; });
      }
      if (!state.running) released = std::move(state.fn);
    }
    cv.notify_all();
    return cancelled;
  }

  std::optional<int64_t> Earliest() {
    std::lock_guard lock(mu);
    if (queue.empty()) return std::nullopt;
    return queue.begin()->first.first;
  }

  size_t Size() {
    std::lock_guard lock(mu);
    return queue.size();
  }

  // Runs the earliest callback when it is due at `now`; `now_after` gives the
  // time after the run, from which a periodic callback is rescheduled.
  bool RunDue(int64_t now, const std::function<int64_t()>& now_after) {
    std::shared_ptr<TimerState> state;
    {
      std::lock_guard lock(mu);
      if (queue.empty() || queue.begin()->first.first > now) return false;
      state = queue.begin()->second;
      queue.erase(queue.begin());
      ++version;
      state->scheduled = false;
      state->running = true;
      state->runner = std::this_thread::get_id();
    }
    // Stop() never touches fn while it runs, so no lock is needed here.
    state->fn();
    std::function<void()> released;
    {
      std::lock_guard lock(mu);
      state->running = false;
      if (!state->stopped && state->period > 0) {
        int64_t next = state->when + state->period;
        int64_t after = now_after();
        if (next <= after) next += ((after - next) / state->period + 1) * state->period;
        Insert(state, next);
      } else {
        released = std::move(state->fn);
      }
    }
    cv.notify_all();
    return true;
  }

  std::mutex mu;
  std::condition_variable_any cv;
  uint64_t version = 0;  // changes whenever the head of the queue may have
  std::map<std::pair<int64_t, uint64_t>, std::shared_ptr<TimerState>> queue;

 private:
  void Insert(const std::shared_ptr<TimerState>& state, int64_t when) {
    state->when = when;
    state->seq = next_seq_++;
    state->scheduled = true;
    queue.emplace(std::make_pair(when, state->seq), state);
    ++version;
  }

  uint64_t next_seq_ = 0;
};

}  // namespace internal

using internal::TimerQueue;
using internal::TimerState;

Duration SaturatingAdd(Duration a, Duration b) {
  int64_t sum;
  if (!__builtin_add_overflow(a.count(), b.count(), &sum)) return Duration(sum);
  return b > Duration::zero() ? Duration::max() : Duration::min();
}

TimePoint SaturatingAdd(TimePoint t, Duration d) { return TimePoint(SaturatingAdd(t.time_since_epoch(), d)); }

Duration SaturatingSub(TimePoint a, TimePoint b) {
  int64_t diff;
  if (!__builtin_sub_overflow(a.time_since_epoch().count(), b.time_since_epoch().count(), &diff)) {
    return Duration(diff);
  }
  return a > b ? Duration::max() : Duration::min();
}

Timer::Timer(std::shared_ptr<TimerQueue> queue, std::shared_ptr<void> state)
    : queue_(std::move(queue)), state_(std::move(state)) {}

Timer::~Timer() { Stop(); }

bool Timer::Stop() { return queue_->Stop(*static_cast<TimerState*>(state_.get())); }

namespace {

// The due time `d` after the moment `now`, both in nanoseconds.
int64_t DueAfter(int64_t now, Duration d) { return SaturatingAdd(Duration(now), d).count(); }

int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class RealClock final : public Clock {
 public:
  RealClock()
      : queue_(std::make_shared<TimerQueue>()),
        thread_([this](std::stop_token stop) { Run(stop); }) {}

  TimePoint Now() const override {
    return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now());
  }

  std::unique_ptr<Timer> AfterFunc(Duration after, std::function<void()> fn) override {
    auto state = queue_->Add(DueAfter(SteadyNanos(), after), 0, std::move(fn));
    return std::make_unique<Timer>(queue_, std::move(state));
  }

  std::unique_ptr<Timer> TickFunc(Duration period, std::function<void()> fn) override {
    int64_t p = std::max<int64_t>(period.count(), 1);
    auto state = queue_->Add(DueAfter(SteadyNanos(), Duration(p)), p, std::move(fn));
    return std::make_unique<Timer>(queue_, std::move(state));
  }

 private:
  void Run(std::stop_token stop) {
    TimerQueue& q = *queue_;
    std::unique_lock lock(q.mu);
    while (!stop.stop_requested()) {
      uint64_t seen = q.version;
      auto changed = [&] { return q.version != seen; };
      if (q.queue.empty()) {
        q.cv.wait(lock, stop, changed);
        continue;
      }
      int64_t when = q.queue.begin()->first.first;
      int64_t now = SteadyNanos();
      if (when > now) {
        auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(when));
        q.cv.wait_until(lock, stop, deadline, changed);
        continue;
      }
      lock.unlock();
      q.RunDue(now, SteadyNanos);
      lock.lock();
    }
  }

  std::shared_ptr<TimerQueue> queue_;
  std::jthread thread_;  // last member: started once queue_ is made
};

}  // namespace

Clock& Real() {
  // Never destroyed, so its thread is never stopped: a timer set while the
  // process exits still fires.
  static base::NoDestructor<RealClock> clock;
  return *clock;
}

struct FakeClock::Impl {
  std::shared_ptr<TimerQueue> queue = std::make_shared<TimerQueue>();
  std::atomic<int64_t> now;
  bool auto_advance;
  std::mutex advance_mu;  // one mover at a time

  void MoveTo(int64_t t) {
    if (t > now.load()) now.store(t);
  }
  bool RunDue() {
    return queue->RunDue(now.load(), [this] { return now.load(); });
  }
};

FakeClock::FakeClock(TimePoint start, bool auto_advance) : impl_(std::make_unique<Impl>()) {
  impl_->now.store(start.time_since_epoch().count());
  impl_->auto_advance = auto_advance;
}

FakeClock::~FakeClock() = default;

TimePoint FakeClock::Now() const { return TimePoint(Duration(impl_->now.load())); }

std::unique_ptr<Timer> FakeClock::AfterFunc(Duration after, std::function<void()> fn) {
  auto state =
      impl_->queue->Add(DueAfter(impl_->now.load(), after), 0, std::move(fn));
  return std::make_unique<Timer>(impl_->queue, std::move(state));
}

std::unique_ptr<Timer> FakeClock::TickFunc(Duration period, std::function<void()> fn) {
  int64_t p = std::max<int64_t>(period.count(), 1);
  auto state = impl_->queue->Add(DueAfter(impl_->now.load(), Duration(p)), p, std::move(fn));
  return std::make_unique<Timer>(impl_->queue, std::move(state));
}

void FakeClock::Advance(Duration d) {
  std::lock_guard lock(impl_->advance_mu);
  int64_t target = DueAfter(impl_->now.load(), d);
  while (true) {
    auto next = impl_->queue->Earliest();
    if (!next || *next > target) break;
    impl_->MoveTo(*next);
    impl_->RunDue();
  }
  impl_->MoveTo(target);
}

bool FakeClock::Idle() {
  if (!impl_->auto_advance) return false;
  std::lock_guard lock(impl_->advance_mu);
  auto next = impl_->queue->Earliest();
  if (!next) return false;
  impl_->MoveTo(*next);
  bool fired = false;
  while (impl_->RunDue()) fired = true;
  return fired;
}

size_t FakeClock::PendingTimers() const { return impl_->queue->Size(); }

}  // namespace corvane::lib::clock
