// Channels between threads: unbuffered (a send meets a waiting receiver) or
// bounded, closable, with blocking operations that also end with a context.
#ifndef CORVANE_LIB_TASK_CHANNEL_H_
#define CORVANE_LIB_TASK_CHANNEL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/clock/clock.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::lib::task {

// "send on closed channel".
const errors::Error& ErrClosed();

// A handle; copies share the channel.
template <typename T>
class Channel {
 public:
  // capacity 0: unbuffered.
  explicit Channel(size_t capacity = 0) : s_(std::make_shared<State>(capacity)) {}

  // Blocks until a receiver takes the value (or, when buffered, there is
  // room), the channel is closed (ErrClosed()) or `ctx` ends (its Err()).
  errors::Error Send(const context::Context& ctx, T value) {
    State& s = *s_;
    std::shared_ptr<clock::Clock> clk = context::ClockOverride(ctx);
    std::stop_token done = ctx.Done();
    std::unique_lock lock(s.mu);
    while (true) {
      if (s.closed) return ErrClosed();
      if (s.HasRoom()) {
        s.items.push_back(std::move(value));
        // The woken receiver takes the lock at once: it is let go first,
        // so that the receiver does not wake only to wait for it.
        lock.unlock();
        s.readable.notify_one();
        return errors::Error();
      }
      if (done.stop_requested()) {
        // A wake-up meant for a sender must not end here.
        if (s.HasRoom()) s.writable.notify_one();
        return ctx.Err();
      }
      if (IdleFired(lock, clk)) continue;
      s.writable.wait(lock, done, [&] { return s.closed || s.HasRoom(); });
    }
  }
  errors::Error Send(T value) { return Send(context::Background(), std::move(value)); }

  // Sends only when that needs no waiting: a receiver is waiting (or, when
  // buffered, there is room). Returns whether the value was sent.
  bool TrySend(T value) {
    State& s = *s_;
    std::lock_guard lock(s.mu);
    if (s.closed || !s.HasRoom()) return false;
    s.items.push_back(std::move(value));
    s.readable.notify_one();
    return true;
  }

  // Blocks until a value arrives (returned), the channel is closed and
  // drained (nullopt) or `ctx` ends (its Err()). A value that is ready is
  // taken even when `ctx` has ended.
  errors::Result<std::optional<T>> Receive(const context::Context& ctx) {
    State& s = *s_;
    std::shared_ptr<clock::Clock> clk = context::ClockOverride(ctx);
    std::stop_token done = ctx.Done();
    std::unique_lock lock(s.mu);
    bool waiting = false;
    auto leave = [&] {
      if (waiting) --s.receivers;
    };
    while (true) {
      if (!s.items.empty()) {
        std::optional<T> value(std::move(s.items.front()));
        s.items.pop_front();
        leave();
        lock.unlock();
        s.writable.notify_one();
        return value;
      }
      if (s.closed) {
        leave();
        return std::optional<T>();
      }
      if (done.stop_requested()) {
        leave();
        if (!s.items.empty()) s.readable.notify_one();  // pass a wake-up for a value on
        return errors::Fail(ctx.Err());
      }
      if (!waiting) {
        // From now on a sender may hand us a value.
        waiting = true;
        ++s.receivers;
        s.writable.notify_one();
      }
      if (IdleFired(lock, clk)) continue;
      s.readable.wait(lock, done, [&] { return s.closed || !s.items.empty(); });
    }
  }
  std::optional<T> Receive() { return *Receive(context::Background()); }

  std::optional<T> TryReceive() {
    State& s = *s_;
    std::lock_guard lock(s.mu);
    if (s.items.empty()) return std::nullopt;
    std::optional<T> value(std::move(s.items.front()));
    s.items.pop_front();
    s.writable.notify_one();
    return value;
  }

  // Ends the channel: sends fail, receivers drain what is buffered and then
  // see the end. Closing again does nothing.
  void Close() {
    State& s = *s_;
    std::lock_guard lock(s.mu);
    s.closed = true;
    s.readable.notify_all();
    s.writable.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(s_->mu);
    return s_->closed;
  }

 private:
  struct State {
    explicit State(size_t cap) : capacity(cap) {}
    // Values wait here: up to `capacity`, plus one for each receiver that is
    // already waiting (which makes the unbuffered hand-over).
    bool HasRoom() const { return items.size() < capacity + receivers; }

    std::mutex mu;
    // Receivers wait on `readable` for a value, senders on `writable` for
    // room. Each value sent or taken, and each receiver that starts to wait,
    // makes room for or brings one value to one waiter, so it wakes one
    // waiter, not every thread that uses the channel.
    std::condition_variable_any readable;
    std::condition_variable_any writable;
    std::deque<T> items;
    const size_t capacity;
    size_t receivers = 0;
    bool closed = false;
  };

  // Lets a fake clock move before this thread blocks; the lock is released
  // meanwhile, since the fired callbacks may use the channel. Only an
  // overriding clock can move (the real one never does).
  static bool IdleFired(std::unique_lock<std::mutex>& lock, const std::shared_ptr<clock::Clock>& clk) {
    if (!clk) return false;
    lock.unlock();
    bool fired = clk->Idle();
    lock.lock();
    return fired;
  }

  std::shared_ptr<State> s_;
};

}  // namespace corvane::lib::task

#endif  // CORVANE_LIB_TASK_CHANNEL_H_
