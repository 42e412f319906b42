// What a fork() leaves of the executor's process-wide state; internal to the
// executor.
//
// After fork() only the thread that forked runs in the child, on a copy of
// the parent's memory: a lock that another thread held stays held for ever,
// a condition variable counts waiters that are not there (signalling or
// destroying it can then wait for ever), and what was kept for the parent's
// threads (a lookup under way, a server's senders and queued cancel
// requests, a courier said to run) names work that nothing in the child
// will do. Each piece of such state carries ForkHooks, run by the process's
// fork handlers (pthread_atfork): before a fork its lock is taken, so that
// the copy is whole; after it the parent lets go of the lock, and the child
// makes the state anew, as a process that never ran those threads would
// have it. The parent's copy is left in the child unreachable and never
// destroyed (destroying a condition variable waits for its waiters).
//
// A hooked lock is held for short steps only: never while anything waits
// (for a peer, a resolver, a condition variable), never while another
// hooked lock is taken, and never while ForkHooks are made or destroyed.
// A fork so waits no longer than those steps. The handlers are set by the
// first ForkHooks of the process; a fork without them (vfork, _Fork,
// posix_spawn, a raw clone) must exec or end at once.
//
// A fork also waits for ForkHooks being made or destroyed (the list's lock
// is its), and a fork that comes while a thread makes a value that other
// calls wait for (a function-local static, say) leaves the child that value
// half made, its making taken for ever. So the process-wide state that
// holds ForkHooks is made before any call needs it: at the start of
// Conn::Open (CancelRequest::MakeShared, SystemLookup), or with the value
// it belongs to (a SharedLookup); and a value that calls share and make at
// their first use (a table's description and its statement caches) is a
// MadeAtFirstUse, whose making a fork waits for.
//
// Forks() counts the forks that made this process from the one that set
// the handlers, each child advancing its copy: what records it where it is
// made tells, by one load, whether it was made in this process or in an
// ancestor (a Conn does, at every call).
//
//   struct State {
//     std::mutex mu;
//     std::vector<int> items;  // guarded by mu
//     // Last: a fork sees the state only once it is whole.
//     ForkHooks hooks{{[](void* s) { static_cast<State*>(s)->mu.lock(); },
//                      [](void* s) { static_cast<State*>(s)->mu.unlock(); },
//                      [](void* s) { ... }},
//                     this};
//   };
#ifndef CORVANE_LIB_DBX_FORK_H_
#define CORVANE_LIB_DBX_FORK_H_

#include <atomic>
#include <cstdint>
#include <mutex>

namespace corvane::lib::dbx::internal {

// Advanced only by a fork's child, while it has no other thread.
extern std::atomic<std::uint64_t> fork_count;

// The forks between the process that set the fork handlers and this one.
inline std::uint64_t Forks() noexcept { return fork_count.load(std::memory_order_relaxed); }

class ForkHooks {
 public:
  // What a fork does to the state at `self`. `lock` takes its lock before
  // the fork; `unlock` lets it go in the parent after it; `renew` makes the
  // state anew in the child, where the lock is still taken (by the copy of
  // the thread that took it, or by none: it is made anew too). None may
  // throw; `renew` allocates nothing.
  struct Calls {
    void (*lock)(void* self);
    void (*unlock)(void* self);
    void (*renew)(void* self);
  };

  // Run at every fork from now on, until destroyed.
  ForkHooks(Calls calls, void* self);
  ~ForkHooks();
  ForkHooks(const ForkHooks&) = delete;
  ForkHooks& operator=(const ForkHooks&) = delete;

 private:
  static void BeforeFork() noexcept;
  static void InParent() noexcept;
  static void InChild() noexcept;

  const Calls calls_;
  void* const self_;
  // The process's hooks, a list guarded by the list's own lock.
  ForkHooks* prev_ = nullptr;
  ForkHooks* next_ = nullptr;
};

// The lock that a MadeAtFirstUse is made under. The fork handlers take it
// first, before the list's lock and every hooked lock, and a making takes
// no hooked lock before it: a fork waits until no such value is being made,
// and one being made meanwhile waits until the fork is over.
extern std::mutex first_use_mu;

// A value that calls share, made at its first use and never destroyed: a
// table's description, with its statement caches. A function-local static
// would leave the child of a fork that came during its making with the
// making's guard taken for ever (its first use there would wait for it);
// this one is made under first_use_mu, so that a fork never comes during
// the making. Constant-initialised: no guard of the compiler's stands
// before that lock, and no destructor runs at exit.
//
//   const TableDef& Account::Table() {
//     static constinit TableDefAtFirstUse def;  // lib/dbx/table.h
//     return def.Get(accounts_spec::kSpec);
//   }
//
// The making may make ForkHooks (the list's lock comes after first_use_mu)
// but no other MadeAtFirstUse value; an exception out of it goes on to the
// caller, and the next first use makes the value again.
template <typename T>
class MadeAtFirstUse {
 public:
  constexpr MadeAtFirstUse() = default;
  MadeAtFirstUse(const MadeAtFirstUse&) = delete;
  MadeAtFirstUse& operator=(const MadeAtFirstUse&) = delete;

  // The value, made as `T(args...)` by the first call; one acquiring load
  // once it is made.
  template <typename... Args>
  const T& Get(const Args&... args) {
    if (const T* made = value_.load(std::memory_order_acquire)) [[likely]] return *made;
    std::lock_guard<std::mutex> l(first_use_mu);
    const T* made = value_.load(std::memory_order_relaxed);
    if (made == nullptr) {
      made = new T(args...);
      value_.store(made, std::memory_order_release);
    }
    return *made;
  }

 private:
  std::atomic<const T*> value_{nullptr};
};

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_FORK_H_
