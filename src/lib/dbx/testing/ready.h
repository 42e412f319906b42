// For the exit tests' child programs: counts the threads that have gone
// round their calls once, so that main ends only once every one is inside
// them, or tells that one failed before then.
//
//   auto* ready = new Ready();  // never freed: the threads outlive main
//   ... start threads, each calling ready->Done() after its first round ...
//   ready->Expect(started);
//   if (!ready->Wait(std::chrono::seconds(60))) return 2;
#ifndef CORVANE_LIB_DBX_TESTING_READY_H_
#define CORVANE_LIB_DBX_TESTING_READY_H_

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "lib/errors/errors.h"

namespace corvane::lib::dbx::testing {

class Ready {
 public:
  // `threads` more are to go round (told once they have started, which
  // may be after some are done).
  void Expect(int threads) {
    std::lock_guard<std::mutex> l(mu_);
    left_ += threads;
  }
  void Done() {
    std::lock_guard<std::mutex> l(mu_);
    --left_;
    cv_.notify_all();
  }
  // Thread `thread` failed at `what`; its error goes to the standard error.
  void Fail(int thread, const char* what, const errors::Error& err) {
    std::lock_guard<std::mutex> l(mu_);
    std::fprintf(stderr, "thread %d: %s: %s\n", thread, what, err.Message().c_str());
    failed_ = true;
    cv_.notify_all();
  }
  // Whether every thread went round once within `bound`, none failing.
  bool Wait(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, bound, [&] { return failed_ || left_ == 0; }) && !failed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int left_ = 0;
  bool failed_ = false;
};

}  // namespace corvane::lib::dbx::testing

#endif  // CORVANE_LIB_DBX_TESTING_READY_H_
