#include "lib/base/fork.h"

#include <pthread.h>
#include <unistd.h>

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

// The lock of the calls a fork waits for (ForkWaitsForCall). A fork that
// waits for it keeps new calls out: calls that kept coming, one beginning
// before another ended, would otherwise hold it from the fork for ever.
constexpr pthread_rwlock_t kCallsUnlocked = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
constinit pthread_rwlock_t calls_mu = kCallsUnlocked;

constinit pthread_once_t handlers_once = PTHREAD_ONCE_INIT;
// Whether this process has the handlers. A child forked between their
// setting and the end of its pthread_once runs that once again: its own
// handler has told it that they are set.
constinit std::atomic<bool> handlers_set{false};

// How many of the process's fork handlers the forking thread is inside:
// each BeforeFork counts one more, each InParent and InChild one less. A
// fork inside a fork handler of the program's own runs the process's
// handlers inside those of the fork around it, and handlers set twice (the
// once run again in a child, see above) run twice at each fork: the
// outermost BeforeFork takes the locks, the outermost InParent lets them go.
constinit thread_local int depth = 0;
// Whether the forking thread holds the locks: from the outermost
// BeforeFork to the outermost InParent, or to the child's renewal.
constinit thread_local bool holding = false;
// The process whose state this file's is: its first InChild makes a
// child's state anew, once, however many of a fork's handlers (those of a
// nested fork, of a fork around it, the handlers set twice) run in it.
constinit std::atomic<pid_t> state_of{0};

}  // namespace

constinit std::atomic<std::uint64_t> fork_count{0};
constinit std::mutex first_use_mu;

void SetForkHandlers() noexcept {
  pthread_once(&handlers_once, [] {
    if (handlers_set.load(std::memory_order_relaxed)) return;
    state_of.store(getpid(), std::memory_order_relaxed);
    if (pthread_atfork(ForkHooks::BeforeFork, ForkHooks::InParent, ForkHooks::InChild) == 0) {
      handlers_set.store(true, std::memory_order_relaxed);
    }
  });
}

int testonly::SetForkHandlersAgain() noexcept {
  return pthread_atfork(ForkHooks::BeforeFork, ForkHooks::InParent, ForkHooks::InChild);
}

ForkWaitsForCall::ForkWaitsForCall() noexcept {
  SetForkHandlers();
  pthread_rwlock_rdlock(&calls_mu);
}

ForkWaitsForCall::~ForkWaitsForCall() { pthread_rwlock_unlock(&calls_mu); }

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

// The calls' lock, which a fork may wait for longest, before any other; the
// lock of the values made at first use, then the list's, whose makings may
// make ForkHooks; then each hooked lock in turn, none held while another is
// taken elsewhere, so their order does not matter.
void ForkHooks::BeforeFork() noexcept {
  if (depth++ > 0) return;
  pthread_rwlock_wrlock(&calls_mu);
  first_use_mu.lock();
  list_mu.lock();
  for (ForkHooks* h = first; h; h = h->next_) h->calls_.lock(h->self_);
  holding = true;
}

void ForkHooks::InParent() noexcept {
  if (depth == 0 || --depth > 0 || !holding) return;
  holding = false;
  for (ForkHooks* h = first; h; h = h->next_) h->calls_.unlock(h->self_);
  list_mu.unlock();
  first_use_mu.unlock();
  pthread_rwlock_unlock(&calls_mu);
}

// The locks are taken in the child by the copy of this thread (or made anew
// already, when a fork around this one made this process): each is made
// anew, with the state it guards. A fork of this process that a handler
// makes from now on, before the fork around it is over, takes no lock: the
// process has no other thread of its parent's.
void ForkHooks::InChild() noexcept {
  if (depth == 0) return;
  --depth;
  const pid_t self = getpid();
  if (state_of.load(std::memory_order_relaxed) == self) return;
  state_of.store(self, std::memory_order_relaxed);
  holding = false;
  fork_count.store(fork_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  handlers_set.store(true, std::memory_order_relaxed);
  for (ForkHooks* h = first; h; h = h->next_) h->calls_.renew(h->self_);
  new (&list_mu) std::mutex;
  new (&first_use_mu) std::mutex;
  calls_mu = kCallsUnlocked;
}

}  // namespace corvane::lib::base
