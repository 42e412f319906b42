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
  // A sender that has to wait leaves its value with the channel, where the
  // next receiver takes it without waiting for the sender to run again; the
  // sender is woken only to return. A value that was not taken when the
  // channel closed or `ctx` ended is taken back.
  errors::Error Send(const context::Context& ctx, T value) {
    State& s = *s_;
    std::shared_ptr<clock::Clock> clk = context::ClockOverride(ctx);
    std::stop_token done = ctx.Done();
    std::unique_lock lock(s.mu);
    if (s.closed) return ErrClosed();
    if (s.HasRoom()) {
      s.items.push_back(std::move(value));
      // The woken receiver takes the lock at once: it is let go first,
      // so that the receiver does not wake only to wait for it.
      lock.unlock();
      s.readable.notify_one();
      return errors::Error();
    }
    if (done.stop_requested()) return ctx.Err();
    Parked parked(&value);
    s.parked.push_back(&parked);
    while (true) {
      if (parked.taken) return errors::Error();
      if (s.closed || done.stop_requested()) {
        std::erase(s.parked, &parked);
        return s.closed ? ErrClosed() : ctx.Err();
      }
      if (IdleFired(lock, clk)) continue;
      parked.taken_cv.wait(lock, done, [&] { return parked.taken || s.closed; });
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
    while (true) {
      if (std::optional<T> value = s.Take()) return value;
      if (s.closed) return std::optional<T>();
      if (done.stop_requested()) return errors::Fail(ctx.Err());
      // While this receiver waits, a sender may hand it a value.
      ++s.receivers;
      if (!IdleFired(lock, clk)) {
        s.readable.wait(lock, done, [&] { return s.closed || !s.items.empty() || !s.parked.empty(); });
      }
      --s.receivers;
    }
  }
  std::optional<T> Receive() { return *Receive(context::Background()); }

  std::optional<T> TryReceive() {
    State& s = *s_;
    std::lock_guard lock(s.mu);
    return s.Take();
  }

  // Ends the channel: sends fail, receivers drain what is buffered and then
  // see the end. Closing again does nothing.
  void Close() {
    State& s = *s_;
    std::lock_guard lock(s.mu);
    s.closed = true;
    s.readable.notify_all();
    for (Parked* parked : s.parked) parked->taken_cv.notify_one();
  }

  bool closed() const {
    std::lock_guard lock(s_->mu);
    return s_->closed;
  }

 private:
  // A sender waiting for its value to be taken; it lives on the sender's
  // stack, and leaves the channel's list before it returns.
  struct Parked {
    explicit Parked(T* v) : value(v) {}
    T* value;
    bool taken = false;
    std::condition_variable_any taken_cv;  // its sender waits here
  };

  struct State {
    explicit State(size_t cap) : capacity(cap) {}
    // Values wait here: up to `capacity`, plus one for each receiver that is
    // already waiting (which makes the unbuffered hand-over).
    bool HasRoom() const { return items.size() < capacity + receivers; }

    // Under `mu`: the next value, from the buffer and then from the waiting
    // senders (in the order they came; none once closed). A sender whose
    // value is taken, or moved into the room the taking made, is woken; it
    // is woken under the lock, since its Parked goes when it returns.
    std::optional<T> Take() {
      std::optional<T> value;
      if (!items.empty()) {
        value.emplace(std::move(items.front()));
        items.pop_front();
        if (closed || parked.empty() || !HasRoom()) return value;
        items.push_back(std::move(*parked.front()->value));
        if (receivers > 0) readable.notify_one();
      } else if (closed || parked.empty()) {
        return value;
      } else {
        value.emplace(std::move(*parked.front()->value));
      }
      Parked* sender = parked.front();
      parked.pop_front();
      sender->taken = true;
      sender->taken_cv.notify_one();
      return value;
    }

    std::mutex mu;
    // Receivers wait on `readable` for a value (each value put in `items`
    // wakes one); a sender waits on its own Parked, so that taking its value
    // wakes that sender only. A sender waits only while no receiver is
    // waiting without a value, so a value left with the channel never waits
    // beside an idle receiver.
    std::condition_variable_any readable;
    std::deque<T> items;
    std::deque<Parked*> parked;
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
