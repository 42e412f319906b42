// What a fork() leaves of a process-wide state, and values made at their
// first use that a fork never finds half made.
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
// first ForkHooks or the first making of a MadeAtFirstUse, before either
// takes a lock of its own; a fork without them (vfork, _Fork, posix_spawn,
// a raw clone) must exec or end at once.
//
// Some locks belong to libraries beneath the process's code, and no
// ForkHooks reach them: libpq's TLS set-up lock, OpenSSL's and GSSAPI's
// locks, which a call into those libraries takes and lets go of before it
// returns. A call that may take them runs inside a ForkWaitsForCall: a fork
// waits until no such call is under way, so that none of those locks is
// taken in the child.
//
// A fork also waits for ForkHooks being made or destroyed (the list's lock
// is its), and a fork that comes while a thread makes a value that other
// calls wait for (a function-local static, base::MadeOnce) leaves the child
// that value half made, its making's guard taken for ever. So a value that
// calls share and make at their first use (a table's description and its
// statement caches, the data-access runtime's errors and its process-wide
// state) is a MadeAtFirstUse, whose making a fork waits for.
//
// The fork handlers take their locks in one order: the lock of the calls a
// fork waits for (exclusively), first_use_mu, the list's lock, then each
// hooked lock. The outermost of a thread's nested forks in one process
// takes them (a fork inside a fork handler of the program's own,
// registered before or after the process's, runs inside the fork around
// it), that fork's parent handler lets them go, and each child makes this
// file's state anew once, its first child handler, whatever the nesting.
// A child holds none of them then: a fork it makes, inside the handlers of
// the fork around it as well, takes them again and waits for its own
// threads. A thread inside the fork's handlers while they hold the locks (a
// handler of the program's own registered before the process's) calls
// nothing that takes them (HoldsForkLocks).
//
// Forks() counts the forks that made this process from the one that set
// the handlers, each child advancing its copy: what records it where it is
// made tells, by one load, whether it was made in this process or in an
// ancestor (the data-access runtime's Conn does, at every call).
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
#ifndef CORVANE_LIB_BASE_FORK_H_
#define CORVANE_LIB_BASE_FORK_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

namespace corvane::lib::base {

// Advanced only by a fork's child, while it has no other thread.
extern std::atomic<std::uint64_t> fork_count;

// The forks between the process that set the fork handlers and this one.
inline std::uint64_t Forks() noexcept { return fork_count.load(std::memory_order_relaxed); }

// Sets the process's fork handlers, once (glibc's pthread_once, which a
// fork's child whose parent was cut inside it runs again): before any of
// the locks they take is taken. Without them (no memory) a fork's child is
// as a process without this file's state would be.
void SetForkHandlers() noexcept;

namespace testonly {
// Sets the handlers once more, as a child that a fork cut between
// pthread_atfork and the end of its pthread_once may: each fork then runs
// them twice, and must still take and let go of each lock once.
int SetForkHandlersAgain() noexcept;
}  // namespace testonly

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
  friend void SetForkHandlers() noexcept;
  friend int testonly::SetForkHandlersAgain() noexcept;
  static void BeforeFork() noexcept;
  static void InParent() noexcept;
  static void InChild() noexcept;

  const Calls calls_;
  void* const self_;
  // The process's hooks, a list guarded by the list's own lock.
  ForkHooks* prev_ = nullptr;
  ForkHooks* next_ = nullptr;
};

// Around a call into a library that takes locks of the library's own,
// which no ForkHooks reach, and lets them go before it returns (each start-up
// step of libpq's: its TLS set-up lock, OpenSSL's and GSSAPI's locks; the
// close of an encrypted session, and a read or a send that finds one ended
// or its connection reset, which free its OpenSSL or GSSAPI state): a fork
// waits for the call under way, and a call that comes while a fork waits or
// runs waits for it to be over. Calls share the lock among themselves, and
// a fork takes it whole, first of the fork handlers' locks, before any
// other. So a fork waits no longer than the
// longest such call under way, and the calls that wait meanwhile are these
// calls alone.
//
// Nothing takes it while holding first_use_mu, the list of hooks' lock or
// a hooked lock: a fork takes those after it, and would wait for them held
// by a thread that waits for the fork. A call inside it takes none of those
// either: it is a call into the library alone. One inside another on the
// same thread (the library calls back into code that calls it again) is
// the outer one's, and one made inside the fork's handlers while they hold
// the lock takes nothing: the fork holds it whole already.
//
// A fork made inside such a call (in a hook the library calls back, say)
// waits for every other thread's call, not for its own thread's, which is
// under way in the parent and in the child alike: what that call holds of
// the library's (a lock, a socket of a session it starts) the child holds
// too. The child must end or exec without going on with the call: a
// start-up that goes on there writes on its parent's socket (the data-access
// runtime's Open then refuses the session).
//
//   { base::ForkWaitsForCall call; step = PQconnectPoll(c); }
class ForkWaitsForCall {
 public:
  ForkWaitsForCall() noexcept;
  ~ForkWaitsForCall();
  ForkWaitsForCall(const ForkWaitsForCall&) = delete;
  ForkWaitsForCall& operator=(const ForkWaitsForCall&) = delete;
};

// Whether this thread runs inside the process's fork handlers while they
// hold the locks: in a fork handler of the program's own registered before
// the process's (its prepare handler, or its child handler before the
// child's state is made anew). What takes the process's locks would wait
// for itself there.
bool HoldsForkLocks() noexcept;

// The lock that a MadeAtFirstUse is made under. The fork handlers take it
// before the list's lock and every hooked lock, and a making takes
// no hooked lock before it: a fork waits until no such value is being made,
// and one being made meanwhile waits until the fork is over. The child has
// it anew.
extern std::mutex first_use_mu;

// A value that calls share, made at its first use and never destroyed: a
// table's description, with its statement caches; an error that calls
// return. A function-local static would leave the child of a fork that
// came during its making with the making's guard taken for ever (its first
// use there would wait for it); this one is made under first_use_mu, so
// that a fork never comes during the making. Constant-initialised: no
// guard of the compiler's stands before that lock, and no destructor runs
// at exit.
//
//   const TableDef& Account::Table() {
//     static constinit TableDefAtFirstUse def;  // lib/dbx/table.h
//     return def.Get(accounts_spec::kSpec);
//   }
//
// The making may make ForkHooks (the list's lock comes after first_use_mu)
// but no other MadeAtFirstUse value (first_use_mu is taken once): what it
// is made from is made first. An exception out of it goes on to the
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
  T& Get(const Args&... args) {
    if (T* made = value_.load(std::memory_order_acquire)) [[likely]] return *made;
    return MakeUnderLock([&] { return new T(args...); });
  }

  // The value, made from what `make()` returns by the first call; one
  // acquiring load once it is made.
  template <typename Make>
  T& GetMadeBy(Make make) {
    if (T* made = value_.load(std::memory_order_acquire)) [[likely]] return *made;
    return MakeUnderLock([&] { return new T(make()); });
  }

 private:
  template <typename New>
  T& MakeUnderLock(New make_new) {
    SetForkHandlers();
    std::lock_guard<std::mutex> l(first_use_mu);
    T* made = value_.load(std::memory_order_relaxed);
    if (made == nullptr) {
      made = make_new();
      value_.store(made, std::memory_order_release);
    }
    return *made;
  }

  std::atomic<T*> value_{nullptr};
};

// The value `make()` returns, made on the first call from this place as a
// MadeAtFirstUse is and never destroyed; each lambda is a place of its own.
//   const Error& ErrNoRows() { return base::MadeAtFirstUseOf([] { return New("no rows in result set"); }); }
// `make` captures nothing, as for MadeOnce (lib/base/no_destructor.h).
template <typename Make>
  requires std::is_empty_v<Make>
const std::invoke_result_t<Make>& MadeAtFirstUseOf(Make make) {
  static constinit MadeAtFirstUse<std::invoke_result_t<Make>> value;
  return value.GetMadeBy(std::move(make));
}

}  // namespace corvane::lib::base

#endif  // CORVANE_LIB_BASE_FORK_H_
