// Profiles of one run, asked for with the hidden --profiling flag.
//
//   cpu     processor profile through the sampling CPU profiler -> cpu.pprof
//   memory  heap profile: every allocation is recorded while the profile
//           runs, and the live heap at the stop is written -> mem.pprof
//           (not in sanitizer builds, which say so as for the modes below)
//   block, mutex, trace
//           not available in this program: a line on standard error says
//           so and nothing is recorded or written
//   anything else (also upper case, also empty): nothing at all
//
// Start and stop each write one line ("profile: cpu profiling enabled,
// cpu.pprof" and "... disabled, ...") on standard error, prefixed with the
// date and time. A profile file that cannot be created ends the process with
// status 1 and the message "profile: could not create cpu profile \"...\": ...".
//
// While a profile records, an interrupt (SIGINT) writes "profile: caught
// interrupt, stopping profiles", stops the profile and ends the process with
// status 0. The handler first hands the signal to the one installed before
// it and only then wakes its watcher, so that handler has run before the
// watcher can log or exit: a signal context's own wake-up write is always
// made. Once the handler has begun, the interrupt ends the process in this
// order even when that context's thread reaches the stop step first. The exit
// waits while an ExitGuard is held, so a configuration write that has begun
// is never cut short.
#ifndef CORVANE_LIB_PROFILING_PROFILING_H_
#define CORVANE_LIB_PROFILING_PROFILING_H_

#include <functional>
#include <string>
#include <string_view>

namespace corvane::lib::profiling {

// Ends the recording, writes the file and the "disabled" line, and removes
// the interrupt handler. Acts once; later calls do nothing. After an
// interrupt it leaves all that to the interrupt's exit. Call it outside any
// ExitGuard.
using StopFunc = std::function<void()>;

struct Options {
  // Where the profile files go; empty means the current directory.
  std::string dir;
};

// Starts the profile that `mode` names; returns its stop step (one that does
// nothing when no profile was started). Dropping the last copy of the step
// runs it. One profile at a time per process.
// Install SIGINT watchers of your own before this and remove them after the
// stop step, so the handlers chain and unwind in order.
[[nodiscard]] StopFunc Start(std::string_view mode, const Options& options = {});

// Held around work that must not be cut short by the profiler's interrupt
// exit (the configuration write-back): the exit waits until it is released.
class ExitGuard {
 public:
  ExitGuard();
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;
};

}  // namespace corvane::lib::profiling

#endif  // CORVANE_LIB_PROFILING_PROFILING_H_
