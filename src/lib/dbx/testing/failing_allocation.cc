#include "lib/dbx/testing/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

// The allocation of this thread's to fail (counted from 1 once armed), and
// those made since it was armed; 0: none fails. With t_every_later, each
// one after it fails too.
thread_local long t_fail_at = 0;
thread_local long t_made = 0;
thread_local bool t_every_later = false;

}  // namespace

// Every operator new of the binary comes here; the default operator delete
// frees it.
void* operator new(std::size_t size) {
  if (t_fail_at > 0 && (++t_made == t_fail_at || (t_every_later && t_made > t_fail_at))) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

namespace corvane::lib::dbx::testing {

FailingAllocation::FailingAllocation(long n, Later later) {
  t_made = 0;
  t_fail_at = n;
  t_every_later = later == kAndEveryLater;
}

FailingAllocation::~FailingAllocation() {
  t_fail_at = 0;
  t_every_later = false;
}

bool FailingAllocation::reached() const { return t_made >= t_fail_at; }

}  // namespace corvane::lib::dbx::testing
