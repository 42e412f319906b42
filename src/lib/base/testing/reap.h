// How a child process of a test ended, within a bound that names a hang.
#ifndef CORVANE_LIB_BASE_TESTING_REAP_H_
#define CORVANE_LIB_BASE_TESTING_REAP_H_

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

namespace corvane::lib::base::testing {

// How the child `pid` ended: its exit status, or "signal " and the number of
// the signal that ended it. A child that has not ended within `bound` hangs:
// it is killed, and the result is "hangs".
inline std::string Reap(pid_t pid, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "hangs";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) return std::to_string(WEXITSTATUS(status));
  return "signal " + std::to_string(WTERMSIG(status));
}

}  // namespace corvane::lib::base::testing

#endif  // CORVANE_LIB_BASE_TESTING_REAP_H_
