#include "lib/dbx/context.h"

#include <atomic>
#include <iostream>

#include "lib/base/fork.h"

namespace corvane::lib::dbx {
namespace {

std::atomic<bool> g_debug{false};
std::atomic<std::ostream*> g_writer{nullptr};

}  // namespace

Context Context::WithDeadline(Clock::time_point deadline) const {
  Context c = *this;
  if (!c.deadline_ || deadline < *c.deadline_) c.deadline_ = deadline;
  return c;
}

Context Context::WithTimeout(Clock::duration timeout) const {
  // The steady clock counts up from the machine's start: only a later end
  // can pass the range it holds.
  const Clock::time_point now = Clock::now();
  if (timeout > Clock::time_point::max() - now) return WithDeadline(Clock::time_point::max());
  return WithDeadline(now + timeout);
}

Context Context::WithStopToken(std::stop_token token) const {
  Context c = *this;
  c.stop_ = std::move(token);
  return c;
}

Context Context::WithSkipTimestamps(bool skip) const {
  Context c = *this;
  c.skip_timestamps_ = skip;
  return c;
}

Context Context::WithDebug(bool debug) const {
  Context c = *this;
  c.debug_ = debug;
  return c;
}

Context Context::WithDebugWriter(std::ostream* writer) const {
  Context c = *this;
  c.writer_ = writer;
  return c;
}

bool Context::debug() const { return debug_ ? *debug_ : g_debug.load(std::memory_order_relaxed); }

std::ostream& Context::debug_writer() const {
  if (writer_) return *writer_;
  std::ostream* w = g_writer.load(std::memory_order_acquire);
  return w ? *w : std::cout;
}

errors::Error Context::Err() const {
  if (stop_.stop_requested()) return ErrCanceled();
  if (deadline_ && Clock::now() >= *deadline_) return ErrDeadlineExceeded();
  return {};
}

void SetDebugMode(bool on) { g_debug.store(on, std::memory_order_relaxed); }
bool DebugMode() { return g_debug.load(std::memory_order_relaxed); }
void SetDebugWriter(std::ostream* writer) { g_writer.store(writer, std::memory_order_release); }

const errors::Error& ErrCanceled() {
  return base::MadeAtFirstUseOf([] { return errors::New("context canceled"); });
}

const errors::Error& ErrDeadlineExceeded() {
  return base::MadeAtFirstUseOf([] { return errors::New("context deadline exceeded"); });
}

}  // namespace corvane::lib::dbx
