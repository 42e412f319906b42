// Small tools of the executor's tests: a call that must not hang, a call's
// error and a one-value answer, what a connection string sets, and what the
// process holds.
#ifndef CORVANE_LIB_DBX_TESTING_CALLS_H_
#define CORVANE_LIB_DBX_TESTING_CALLS_H_

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "lib/dbx/conn.h"

namespace corvane::lib::dbx::testing {

// Runs `fn` on a thread of its own and returns what it returns. A call that
// has not returned after two minutes hangs: the test binary stops there,
// naming `what` when given (a bound that names the hang, not a verdict on
// the call's speed).
template <typename F>
auto Returns(F fn, const char* what = nullptr) -> decltype(fn()) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto done = task.get_future();
  std::thread t(std::move(task));
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    if (what != nullptr) {
      std::fprintf(stderr, "FATAL: a database call did not return: it hangs (%s)\n", what);
    } else {
      std::fprintf(stderr, "FATAL: a database call did not return: it hangs\n");
    }
    std::fflush(stderr);
    std::_Exit(1);
  }
  t.join();
  return done.get();
}

// The call's error; none where it succeeded.
template <typename T>
Error ErrOf(const Result<T>& r) {
  return r ? Error() : r.error();
}

// The first column of the first row `sql` gives on `ex`, as text: "NULL"
// for a null, "error: ..." where the call fails.
inline std::string One(Executor& ex, const std::string& sql, std::span<const Value> args = {}) {
  auto r = ex.QueryRow(Context(), sql, args);
  if (!r) return "error: " + r.error().Message();
  Cell c = r->Get(0, 0);
  return c.null ? "NULL" : std::string(c.text);
}

// The options a connection string sets, by keyword; none when it does not
// read.
std::map<std::string, std::string> OptionsOf(const std::string& conninfo);

// The entries of a folder of /proc/self: the process's threads ("task"), or
// its descriptors ("fd").
int Entries(const char* dir);

}  // namespace corvane::lib::dbx::testing

#endif  // CORVANE_LIB_DBX_TESTING_CALLS_H_
