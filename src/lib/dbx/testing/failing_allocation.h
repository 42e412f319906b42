// Fails one allocation of a test's choice on the thread that asks for it,
// with std::bad_alloc, to show what a call leaves when it throws there; or
// that one and every later one, to show what needs no allocation.
//
//   for (long n = 1;; ++n) {
//     FailingAllocation fail(n);
//     try { Call(); } catch (const std::bad_alloc&) { ... }
//     if (!fail.reached()) break;  // every allocation of Call has failed once
//   }
//
// It works in a binary that links failing_allocation.cc, which replaces the
// global operator new (the array and nothrow forms of libstdc++ call it);
// such a binary holds no other tests. Allocations of other threads, and
// libpq's (malloc), are never failed.
#ifndef CORVANE_LIB_DBX_TESTING_FAILING_ALLOCATION_H_
#define CORVANE_LIB_DBX_TESTING_FAILING_ALLOCATION_H_

namespace corvane::lib::dbx::testing {

// Fails the `n`th allocation (counted from 1) that this thread makes while
// it is in scope, and with kAndEveryLater each one after it as well.
class FailingAllocation {
 public:
  enum Later { kSucceed, kAndEveryLater };
  explicit FailingAllocation(long n, Later later = kSucceed);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  // Whether the failing allocation was made.
  bool reached() const;
};

}  // namespace corvane::lib::dbx::testing

#endif  // CORVANE_LIB_DBX_TESTING_FAILING_ALLOCATION_H_
