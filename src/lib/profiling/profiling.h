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
// The profiler library's own notes (the CPU profiler's summary at its stop,
// the heap profiler's progress) are kept off standard error, and nothing else
// written there is lost meanwhile: a line written through stdio while the CPU
// profiler starts or stops waits until it is done.
//
// While a profile records, an interrupt (SIGINT) writes "profile: caught
// interrupt, stopping profiles" at once. Its handler hands the signal to the
// one installed before it (the run's signal context, which ends the
// command's waits), and the run goes on to its end as an interrupted run
// does: it writes back what it changed and then calls the stop step, whose
// "disabled" line follows the "caught interrupt" one. InterruptCaught() tells
// the run that an interrupt reached the profile, so that it can end with
// status 0. When the action before was the default or to ignore the signal
// (nothing in the program watches for it), the profile's watcher stops the
// profile and ends the process with status 0 itself.
#ifndef CORVANE_LIB_PROFILING_PROFILING_H_
#define CORVANE_LIB_PROFILING_PROFILING_H_

#include <functional>
#include <string>
#include <string_view>

namespace corvane::lib::profiling {

// Ends the recording and writes the file, removes the interrupt handler,
// then writes the "caught interrupt" line if an interrupt reached the
// handler and its watcher has not written it yet, and the "disabled" line.
// Acts once; later calls do nothing.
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

// Whether an interrupt has reached the handler of the profile started last,
// from its start until its stop step removed the handler; false while none
// has been started.
bool InterruptCaught();

// For tests of the built program: a path in this variable makes the stop
// step create that file and then wait, while the profiler's notes are kept
// off standard error, until an interrupt has reached the profile's handler.
inline constexpr char kHoldStopEnvVar[] = "CORVANE_TEST_PROFILE_HOLD_STOP";

}  // namespace corvane::lib::profiling

#endif  // CORVANE_LIB_PROFILING_PROFILING_H_
