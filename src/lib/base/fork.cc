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
// once run again in a child, see above) run twice at each fork.
constinit thread_local int depth = 0;
// Whether the forking thread holds the locks, and at which depth it took
// them: a BeforeFork of a thread that does not hold them takes them, and
// the InParent that comes back to that depth lets them go. A child makes
// them anew and holds none: a fork it makes from there, inside the handlers
// of the fork around it as well, waits for what its own threads hold.
constinit thread_local bool holding = false;
constinit thread_local int held_at = 0;
// How many ForkWaitsForCall the thread is inside, and whether the outermost
// holds the calls' lock for reading (it takes none in a thread that holds
// the fork's locks). A fork the thread makes inside such a call (in a hook
// the library calls back) lets go of that read lock while it waits for the
// other threads' calls, and takes it again in the parent and the child.
constinit thread_local int calls_in = 0;
constinit thread_local bool reading = false;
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
  // Inside a call of its own the thread holds the lock already (a second
  // read lock would wait behind a fork that waits for the first); inside
  // the fork's handlers it holds it whole.
  if (calls_in++ > 0 || holding) return;
  pthread_rwlock_rdlock(&calls_mu);
  reading = true;
}

ForkWaitsForCall::~ForkWaitsForCall() {
  if (--calls_in > 0 || !reading) return;
  reading = false;
  pthread_rwlock_unlock(&calls_mu);
}

bool HoldsForkLocks() noexcept { return holding; }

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
  const int at = depth++;
  if (holding) return;
  // A fork inside a call of this thread's own: the fork waits for every
  // other thread's call, not for the one it is inside.
  if (reading) pthread_rwlock_unlock(&calls_mu);
  pthread_rwlock_wrlock(&calls_mu);
  first_use_mu.lock();
  list_mu.lock();
  for (ForkHooks* h = first; h; h = h->next_) h->calls_.lock(h->self_);
  holding = true;
  held_at = at;
}

void ForkHooks::InParent() noexcept {
  if (depth == 0 || --depth != held_at || !holding) return;
  holding = false;
  for (ForkHooks* h = first; h; h = h->next_) h->calls_.unlock(h->self_);
  list_mu.unlock();
  first_use_mu.unlock();
  pthread_rwlock_unlock(&calls_mu);
  if (reading) pthread_rwlock_rdlock(&calls_mu);
}

// The locks are taken in the child by the copy of this thread (or made anew
// already, when a fork around this one made this process): each is made
// anew, with the state it guards. The depth stays: what a handler of the
// program's own goes on with in this child (the rest of the fork around the
// nested one) comes back through the process's handlers.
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
  // Forked inside a call of its own: the child is inside it too.
  if (reading) pthread_rwlock_rdlock(&calls_mu);
}

}  // namespace corvane::lib::base
