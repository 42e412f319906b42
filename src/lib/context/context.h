// Contexts: cancellation, deadlines and request-scoped values.
//
// A `Context` is a cheap handle to an immutable node of a tree. Cancelling a
// node cancels its whole subtree; a child's deadline is never later than its
// parent's. `Err()` is empty until the context ends, then `ErrCanceled()` or
// `ErrDeadlineExceeded()` (compare with `errors::Is`). `Done()` is a stop token
// that is requested when the context ends, for waits on
// std::condition_variable_any and for std::stop_callback.
//
// To drive a gRPC call: `client_context.set_deadline(*ctx.Deadline())` when
// there is one (gRPC takes a deadline before 1970 for none at all, so pass
// such a one as 1970), and `AfterFunc(ctx, [&] { client_context.TryCancel(); })`.
#ifndef CORVANE_LIB_CONTEXT_CONTEXT_H_
#define CORVANE_LIB_CONTEXT_CONTEXT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "lib/clock/clock.h"
#include "lib/context/logger.h"
#include "lib/errors/errors.h"

namespace corvane::lib::context {

using errors::Error;
using TimePoint = clock::TimePoint;  // std::chrono::system_clock at nanoseconds

// "context canceled" and "context deadline exceeded", made once.
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

// A typed key for context values; keys compare by address, so declare each
// one once (a namespace-scope or function-local static).
template <typename T>
class Key {
 public:
  explicit constexpr Key(const char* name) : name_(name) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  const char* name() const { return name_; }

 private:
  const char* name_;
};

namespace internal {
struct Node;
}

class Context {
 public:
  // The background context: never cancelled, no deadline, no values.
  Context() = default;

  std::optional<TimePoint> Deadline() const;

  // Requested when the context ends. The background context's token can
  // never be requested.
  std::stop_token Done() const;
  bool IsDone() const { return Done().stop_requested(); }

  // Empty while the context is live; then why it ended.
  Error Err() const;

  // The cause given when the context was cancelled (see WithCancelCause);
  // Err() when none was given; empty while the context is live.
  Error Cause() const;

  // The value stored under `key` by this context or an ancestor, or nullptr.
  // The pointer lives as long as any handle to this context.
  template <typename T>
  const T* Value(const Key<T>& key) const {
    return static_cast<const T*>(Lookup(&key));
  }

  // Blocks until the context ends (forever for the background context).
  void Wait() const;

  // For the constructors below.
  explicit Context(std::shared_ptr<internal::Node> node) : node_(std::move(node)) {}
  const std::shared_ptr<internal::Node>& node() const { return node_; }

 private:
  const void* Lookup(const void* key) const;

  std::shared_ptr<internal::Node> node_;
};

inline Context Background() { return Context(); }

using CancelFunc = std::function<void()>;
using CancelCauseFunc = std::function<void(Error cause)>;

// A child that ends when `parent` ends or when the returned function is
// called (Err() then is ErrCanceled()). Calling it again does nothing.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);

// Like WithCancel; the function records `cause` (ErrCanceled() when empty),
// which Cause() returns. Err() is still ErrCanceled().
std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);

// A child that also ends with ErrDeadlineExceeded() at `deadline`, measured
// on the parent's clock (see WithClock). A deadline later than the parent's
// changes nothing: the child keeps the parent's.
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline);
// The same with the deadline `timeout` from now, which stops at the limits
// of TimePoint (clock::SaturatingAdd): the longest timeout gives
// TimePoint::max(); a child with a timeout of zero or less has ended at once.
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, clock::Duration timeout);

// Runs `fn` once when `ctx` ends, on the thread that ends it (or at once, on
// this thread, when it has already ended). Returns a stop function: it
// unregisters `fn` and returns true when that kept `fn` from running. `fn` is
// held until then, so whatever it captures (another context's cancel
// function, say) lives until `ctx` ends or the stop function runs.
std::function<bool()> AfterFunc(const Context& ctx, std::function<void()> fn);

namespace internal {
Context WithValueNode(const Context& parent, const void* key, std::shared_ptr<const void> value);
}

template <typename T>
Context WithValue(const Context& parent, const Key<T>& key, T value) {
  return internal::WithValueNode(parent, &key, std::make_shared<const T>(std::move(value)));
}

// The clock override: deadlines, timers and waits under `ctx` use `clock`.
Context WithClock(const Context& parent, std::shared_ptr<clock::Clock> clock);
// The context's clock: the override, else the real clock.
clock::Clock& ClockOf(const Context& ctx);
// The override itself, or nullptr.
std::shared_ptr<clock::Clock> ClockOverride(const Context& ctx);

// The run's logger travels in the context.
Context WithLogger(const Context& parent, std::shared_ptr<Logger> logger);
// The context's logger, or nullptr.
Logger* LoggerOf(const Context& ctx);

}  // namespace corvane::lib::context

#endif  // CORVANE_LIB_CONTEXT_CONTEXT_H_
