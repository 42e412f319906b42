// The call context of the data-access operations: the caller's deadline and
// cancellation, and three per-call settings (skip timestamps, debug flag,
// debug writer) with their process-wide defaults.
#ifndef CORVANE_LIB_DBX_CONTEXT_H_
#define CORVANE_LIB_DBX_CONTEXT_H_

#include <chrono>
#include <optional>
#include <ostream>
#include <stop_token>

#include "lib/errors/errors.h"

namespace corvane::lib::dbx {

// A small value; the With* functions return a changed copy.
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() = default;

  Context WithDeadline(Clock::time_point deadline) const;
  // A timeout past the latest time the clock holds ends there.
  Context WithTimeout(Clock::duration timeout) const;
  Context WithStopToken(std::stop_token token) const;
  Context WithSkipTimestamps(bool skip = true) const;
  Context WithDebug(bool debug) const;
  // The writer must outlive every call made with the context.
  Context WithDebugWriter(std::ostream* writer) const;

  const std::optional<Clock::time_point>& deadline() const { return deadline_; }
  const std::stop_token& stop_token() const { return stop_; }
  bool skip_timestamps() const { return skip_timestamps_; }
  // The context's debug flag, else the process-wide switch.
  bool debug() const;
  // The context's writer, else the process-wide writer.
  std::ostream& debug_writer() const;

  // The reason the call must stop now (canceled, deadline exceeded), or no
  // error while it may go on.
  errors::Error Err() const;

 private:
  std::optional<Clock::time_point> deadline_;
  std::stop_token stop_;
  bool skip_timestamps_ = false;
  std::optional<bool> debug_;
  std::ostream* writer_ = nullptr;
};

// Process-wide defaults, set (if at all) at start before any operation runs.
void SetDebugMode(bool on);
bool DebugMode();
void SetDebugWriter(std::ostream* writer);  // nullptr restores standard output

// Sentinels of a stopped call; never destroyed, as a call may still return
// one while the process exits.
const errors::Error& ErrCanceled();          // "context canceled"
const errors::Error& ErrDeadlineExceeded();  // "context deadline exceeded"

}  // namespace corvane::lib::dbx

#endif  // CORVANE_LIB_DBX_CONTEXT_H_
