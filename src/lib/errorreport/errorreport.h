// Error reporting inside the process: the scope that failures are handed to,
// and the spans whose trace header ties a call to what is reported about it.
//
// No report leaves the process: the process-wide scope hands an error to the
// hook that a test installs (SetHook), and to nothing otherwise.
//
//   errorreport::Scope scope = errorreport::CurrentScope();
//   errorreport::Span span = errorreport::Span::Start();
//   call.AddMetadata("sentry-trace", span.TraceHeader());
//   if (failed) scope.CaptureError(err);
//
// Safe for concurrent use.
#ifndef CORVANE_LIB_ERRORREPORT_ERRORREPORT_H_
#define CORVANE_LIB_ERRORREPORT_ERRORREPORT_H_

#include <functional>
#include <memory>
#include <string>

#include "lib/errors/errors.h"

namespace corvane::lib::errorreport {

// What a scope hands an error to.
using Hook = std::function<void(const errors::Error&)>;

// A copy of the reporting set-up, taken for one operation.
class Scope {
 public:
  Scope() = default;

  // Hands `err` over for reporting: to the hook the scope was copied with,
  // if any. No error: nothing.
  void CaptureError(const errors::Error& err) const;

 private:
  friend Scope CurrentScope();
  explicit Scope(std::shared_ptr<const Hook> hook) : hook_(std::move(hook)) {}

  std::shared_ptr<const Hook> hook_;  // null: reports nowhere
};

// A copy of the process-wide scope.
Scope CurrentScope();

// Installs `hook` on the process-wide scope (an empty one: none) and returns
// the one it replaces. Scopes copied before keep the hook they had.
Hook SetHook(Hook hook);

// One traced operation: a fresh trace id (32 hex digits) and span id (16).
class Span {
 public:
  static Span Start();

  // "<trace id>-<span id>-0": nothing is sampled, as there is nowhere to
  // send a sample.
  std::string TraceHeader() const;

 private:
  std::string trace_id_;
  std::string span_id_;
};

}  // namespace corvane::lib::errorreport

#endif  // CORVANE_LIB_ERRORREPORT_ERRORREPORT_H_
