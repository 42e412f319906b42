#include "lib/base/fork.h"

#include <pthread.h>

#include <mutex>
#include <new>

namespace corvane::lib::base {
namespace {

// The list of hooks and its lock: made before any code runs (constant
// initialisation) and with nothing to destroy at exit, so that no first
// use is half made when a fork comes and no thread finds them gone while
// the process exits.
constinit std::mutex list_mu;
constinit ForkHooks* first = nullptr;  // guarded by list_mu

constinit pthread_once_t handlers_once = PTHREAD_ONCE_INIT;
// Whether this process has the handlers. A child forked between their
// setting and the end of its pthread_once runs that once again: its own
// handler has told it that they are set.
constinit std::atomic<bool> handlers_set{false};
// Whether the forking thread holds the handlers' locks: set by the first
// BeforeFork of a fork, cleared by the first InParent or InChild. Should
// the handlers be set twice (the once run again in a child, see above), a
// fork runs each twice, and the second of each does nothing.
constinit thread_local bool holding = false;

}  // namespace

constinit std::atomic<std::uint64_t> fork_count{0};
constinit std::mutex first_use_mu;

void SetForkHandlers() noexcept {
  pthread_once(&handlers_once, [] {
    if (handlers_set.load(std::memory_order_relaxed)) return;
    if (pthread_atfork(ForkHooks::BeforeFork, ForkHooks::InParent, ForkHooks::InChild) == 0) {
      handlers_set.store(true, std::memory_order_relaxed);
    }
  });
}

int testonly::SetForkHandlersAgain() noexcept {
  return pthread_atfork(ForkHooks::BeforeFork, ForkHooks::InParent, ForkHooks::InChild);
}

ForkHooks::ForkHooks(Calls calls, void* self) : calls_(calls), self_(self) {
  // Before the list's lock is taken: a fork holds the handlers' own lock
  // while it runs them, and they take the list's.
  SetForkHandlers();
  std::lock_guard<std::mutex> l(list_mu);
  next_ = first;
  if (first) first->prev_ = this;
  first = this;
}

ForkHooks::~ForkHooks() {
  std::lock_guard<std::mutex> l(list_mu);
  if (prev_) {
    prev_->next_ = next_;
  } else {
    first = next_;
  }
  if (next_) next_->prev_ = prev_;
}

// The lock of the values made at first use, then the list's, whose makings
// may make ForkHooks; then each hooked lock in turn, none held while
// another is taken elsewhere, so their order does not matter.
void ForkHooks::BeforeFork() noexcept {
  if (holding) return;
  holding = true;
  first_use_mu.lock();
  list_mu.lock();
  for (ForkHooks* h = first; h; h = h->next_) h->calls_.lock(h->self_);
}

void ForkHooks::InParent() noexcept {
  if (!holding) return;
  holding = false;
  for (ForkHooks* h = first; h; h = h->next_) h->calls_.unlock(h->self_);
  list_mu.unlock();
  first_use_mu.unlock();
}

void ForkHooks::InChild() noexcept {
  if (!holding) return;
  holding = false;
  fork_count.store(fork_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  handlers_set.store(true, std::memory_order_relaxed);
  for (ForkHooks* h = first; h; h = h->next_) h->calls_.renew(h->self_);
  new (&list_mu) std::mutex;
  new (&first_use_mu) std::mutex;
}

}  // namespace corvane::lib::base
