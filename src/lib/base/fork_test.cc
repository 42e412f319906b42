// Values made at their first use, under a lock that the fork handlers
// take: threads that meet at a first use make one value, a fork that
// comes while one is made waits for the making (which may make ForkHooks)
// and forks once it is over, and a child makes its own first uses. The
// handlers set twice, and a fork inside a fork handler of the program's
// own, still take each lock once and make each child's state anew. Each
// fork is watched to its end within a bound: a child (or a process of the
// test's own, forked to hold threads or a fork that may deadlock) that has
// not ended by then is killed, and the test names it as hanging.
#include "lib/base/fork.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/testing/reap.h"

namespace corvane::lib::base {
namespace {

using testing::Reap;

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Whether thread `tid` of this process waits in a futex (a lock, a
// condition variable), as the kernel shows the system call it is in.
bool WaitsOnALock(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  return n > 0 && std::strtol(text, nullptr, 10) == SYS_futex;
}

// Runs `body` in a fork of this process: "0" when it returned true, "1"
// when false, else as Reap.
std::string InAChild(const std::function<bool()>& body,
                     std::chrono::seconds bound = std::chrono::seconds(30)) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    const bool ok = body();
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  return Reap(pid, bound);
}

// Eight threads meet at a value's first use; the first to make it goes on
// only once the seven others wait for it (each blocked on a lock) or are
// making it too: one value, the same for all. In a child of the test's own:
// a second making, which would wait for the others for ever, hangs it.
TEST(MadeAtFirstUseTest, ThreadsThatMeetAtAFirstUseMakeOneValue) {
  const std::string ended = InAChild([] {
    constexpr int kThreads = 8;
    static std::atomic<int> makings{0};
    static std::atomic<pid_t> tids[kThreads];
    struct Counted {
      explicit Counted(int maker) {
        ++makings;
        while (makings < kThreads) {
          bool all_wait = true;
          for (int i = 0; i < kThreads; ++i) {
            if (i != maker && !WaitsOnALock(tids[i])) all_wait = false;
          }
          if (all_wait) break;
          sched_yield();
        }
      }
    };
    static constinit MadeAtFirstUse<Counted> value;
    std::atomic<bool> go{false};
    std::atomic<int> ready{0};
    std::vector<const Counted*> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        tids[i] = ThreadId();
        ++ready;
        while (!go) sched_yield();
        got[i] = &value.Get(i);
      });
    }
    while (ready < kThreads) sched_yield();
    go = true;
    for (auto& t : threads) t.join();
    bool one = makings == 1;
    if (!one) std::fprintf(stderr, "%d makings\n", makings.load());
    for (int i = 0; i < kThreads; ++i) {
      if (got[i] != got[0]) {
        std::fprintf(stderr, "thread %d got another value\n", i);
        one = false;
      }
    }
    return one;
  });
  EXPECT_EQ(ended, "0") << "eight threads at one first use (a second making waits for ever)";
}

// A fork that comes while a thread makes a value whose making makes
// ForkHooks (a table's description with its statement caches): the fork
// waits for the making, which goes on (a thread of the process lets it go
// once the fork waits), and the child finds the value made. Fork handlers
// that took the list's lock before the first-use lock would hold it while
// they waited for the making, which would wait for it: the process holding
// the fork would never end.
TEST(MadeAtFirstUseTest, AForkDuringAMakingThatMakesHooksWaitsForItAndForks) {
  const std::string ended = InAChild([] {
    static std::atomic<bool> inside{false};
    static std::atomic<bool> go_on{false};
    struct Hooked {
      Hooked() {
        inside = true;
        while (!go_on) sched_yield();
        hooks = std::make_unique<ForkHooks>(ForkHooks::Calls{[](void*) {}, [](void*) {}, [](void*) {}}, this);
      }
      std::unique_ptr<ForkHooks> hooks;
    };
    static constinit MadeAtFirstUse<Hooked> value;
    std::thread making([] { (void)value.Get(); });
    while (!inside) sched_yield();
    const pid_t forking = ThreadId();
    std::thread letting_go([forking] {
      while (!go_on && !WaitsOnALock(forking)) sched_yield();
      go_on = true;
    });
    const pid_t pid = fork();
    if (pid == 0) _exit(value.Get().hooks != nullptr ? 0 : 1);
    go_on = true;
    letting_go.join();
    making.join();
    return pid > 0 && Reap(pid, std::chrono::seconds(20)) == "0";
  });
  EXPECT_EQ(ended, "0");
}

// A child makes the values it uses first, its parent's first-use lock
// taken by the parent's fork handler: the child has that lock anew. The
// child's own child too.
TEST(MadeAtFirstUseTest, AForksChildMakesItsOwnFirstUses) {
  static constinit MadeAtFirstUse<std::string> parents, childs, grandchilds;
  EXPECT_EQ(parents.Get("parent's"), "parent's");
  const std::string ended = InAChild([] {
    if (childs.Get("child's") != "child's") return false;
    return InAChild([] { return grandchilds.Get("grandchild's") == "grandchild's"; }, std::chrono::seconds(20)) == "0";
  });
  EXPECT_EQ(ended, "0");
}

// Handlers set twice (a child that a fork cut inside the once that sets
// them sets them again) run twice at each fork: the locks are still taken
// and let go once, the child's state made anew once, and forks go on. In a
// process of the test's own, whose handlers stay so.
TEST(ForkHandlersTest, SetTwiceTheyTakeAndLetGoOfEachLockOnce) {
  const std::string ended = InAChild([] {
    struct Counted {
      int locks = 0;
      int unlocks = 0;
      int renews = 0;
      ForkHooks hooks{{[](void* s) { ++static_cast<Counted*>(s)->locks; },
                       [](void* s) { ++static_cast<Counted*>(s)->unlocks; },
                       [](void* s) { ++static_cast<Counted*>(s)->renews; }},
                      this};
    };
    static Counted* const counted = new Counted;
    if (testonly::SetForkHandlersAgain() != 0) return false;
    const std::uint64_t forks = Forks();
    for (int i = 1; i <= 2; ++i) {
      const std::string child = InAChild(
          [&] { return Forks() == forks + 1 && counted->locks == i && counted->renews == 1; },
          std::chrono::seconds(20));
      if (child != "0" || counted->locks != i || counted->unlocks != i || counted->renews != 0) return false;
    }
    if (!first_use_mu.try_lock()) return false;
    first_use_mu.unlock();
    return true;
  });
  EXPECT_EQ(ended, "0");
}

// The hooks of a state whose lock a fork takes, counted in each process's
// copy.
struct Counted {
  int locks = 0;
  int unlocks = 0;
  int renews = 0;
  bool locked = false;  // taken by a fork's handler and not let go or made anew
  ForkHooks hooks{{[](void* s) {
                     ++static_cast<Counted*>(s)->locks;
                     static_cast<Counted*>(s)->locked = true;
                   },
                   [](void* s) {
                     ++static_cast<Counted*>(s)->unlocks;
                     static_cast<Counted*>(s)->locked = false;
                   },
                   [](void* s) {
                     ++static_cast<Counted*>(s)->renews;
                     static_cast<Counted*>(s)->locked = false;
                   }},
                  this};
};

// Where a fork handler of the program's own forks once more.
enum class NestedIn { kPrepare, kChild };

// The program's handlers' state: set before the fork they fork in.
Counted* nested_counted = nullptr;
std::uint64_t forks_before = 0;   // Forks() in the process that forks first
std::atomic<int> nest_in{-1};     // a NestedIn; -1 once the handler has forked
std::string nested_ended;         // how the nested fork's child ended, as Reap
std::string nested_parent_found;  // what the nested fork's parent found wrong

// What is wrong with the state of a process whose line of forks from the
// first process took the locks `locks` times in all, let them go `unlocks`
// times and made the state anew `renews` times, its count of forks `forks`:
// empty when nothing. The child's locks are its own: a first use and a new ForkHooks
// (the list's lock) are made there, watched within a bound.
std::string WrongInChild(int locks, int unlocks, int renews, std::uint64_t forks) {
  const Counted& c = *nested_counted;
  std::string wrong;
  if (Forks() != forks) wrong += " forks " + std::to_string(Forks()) + " not " + std::to_string(forks) + ";";
  if (c.renews != renews) wrong += " made anew " + std::to_string(c.renews) + " times;";
  if (c.locked) wrong += " the hooked lock taken;";
  if (c.locks != locks) wrong += " locked " + std::to_string(c.locks) + " times;";
  if (c.unlocks != unlocks) wrong += " let go " + std::to_string(c.unlocks) + " times;";
  if (!first_use_mu.try_lock()) {
    wrong += " the first-use lock taken;";
  } else {
    first_use_mu.unlock();
  }
  static constinit MadeAtFirstUse<std::string> child_value;
  if (child_value.Get("made") != "made") wrong += " no first use;";
  ForkHooks more({[](void*) {}, [](void*) {}, [](void*) {}}, nullptr);
  return wrong;
}

// Ends a child: 0, or 1 with what was wrong on its standard error.
[[noreturn]] void EndChild(const std::string& who, const std::string& wrong) {
  if (!wrong.empty()) std::fprintf(stderr, "%s:%s\n", who.c_str(), wrong.c_str());
  std::fflush(stderr);
  _exit(wrong.empty() ? 0 : 1);
}

// The program's handler: forks once, when armed for `where`. The nested
// fork's child checks its state and ends; its parent finds the locks of
// the fork around it still taken (a prepare handler) or not yet let go (a
// child handler, the child's made anew after it).
void ForkOnceMore(NestedIn where) {
  int armed = static_cast<int>(where);
  if (!nest_in.compare_exchange_strong(armed, -1)) return;
  const Counted& c = *nested_counted;
  const int locks = c.locks;
  const int unlocks = c.unlocks;
  const pid_t pid = fork();
  if (pid == 0) {
    std::string wrong = WrongInChild(locks, unlocks, 1, forks_before + 1);
    // Inside the handlers of the fork around it: a fork of its own takes
    // the locks, lets them go, and its child is one more.
    const pid_t again = fork();
    if (again == 0) EndChild("the nested fork's child's child", WrongInChild(locks + 1, unlocks, 2, forks_before + 2));
    const std::string ended = again < 0 ? "no fork" : Reap(again, std::chrono::seconds(20));
    if (ended != "0") wrong += " its own child ended: " + ended + ";";
    if (c.locks != locks + 1 || c.unlocks != unlocks + 1 || c.locked) {
      wrong += " its own fork locked " + std::to_string(c.locks - locks) + " and let go " +
               std::to_string(c.unlocks - unlocks) + " times;";
    }
    EndChild("the nested fork's child", wrong);
  }
  nested_ended = pid < 0 ? "no fork" : Reap(pid, std::chrono::seconds(20));
  if (!c.locked) nested_parent_found += " the fork around it lets go of its locks;";
  if (c.unlocks != unlocks) nested_parent_found += " let go " + std::to_string(c.unlocks - unlocks) + " times;";
}

// In a process of its own, started afresh (a death test's): the program's
// handlers are registered first, then the process's (by the first
// ForkHooks). A fork in which a program's handler forks once more: the
// nested fork's child and the outer child each make their state anew, once
// (their own count of forks, the hooked state renewed, the locks free);
// the outer fork takes and lets go of the locks once; later forks of each
// process take them again. Ends with 0, else 1 with what was wrong.
[[noreturn]] void NestedForks(NestedIn where) {
  alarm(60);  // a hang of the process's own fork: the death test names the signal
  const auto in_prepare = [] { ForkOnceMore(NestedIn::kPrepare); };
  const auto in_child = [] { ForkOnceMore(NestedIn::kChild); };
  if (pthread_atfork(in_prepare, nullptr, in_child) != 0) {
    EndChild("the program", " no handlers of its own");
  }
  nested_counted = new Counted;
  forks_before = Forks();
  nest_in = static_cast<int>(where);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::string wrong;
    if (where == NestedIn::kChild) {
      if (nested_ended != "0") wrong += " its nested fork's child ended: " + nested_ended + ";";
      wrong += nested_parent_found;
    }
    wrong += WrongInChild(1, 0, 1, forks_before + 1);
    // A fork of its own takes the locks again, and its child is one more.
    const pid_t grandchild = fork();
    if (grandchild == 0) EndChild("the outer child's child", WrongInChild(2, 0, 2, forks_before + 2));
    const std::string ended = grandchild < 0 ? "no fork" : Reap(grandchild, std::chrono::seconds(20));
    if (ended != "0") wrong += " its own child ended: " + ended + ";";
    const int unlocks = nested_counted->unlocks;
    if (unlocks != 1) wrong += " its own fork let go " + std::to_string(unlocks) + " times;";
    EndChild("the outer child", wrong);
  }
  std::string wrong;
  if (pid < 0) wrong += " no fork;";
  if (where == NestedIn::kPrepare) {
    if (nested_ended != "0") wrong += " the nested fork's child ended: " + nested_ended + ";";
    wrong += nested_parent_found;
  }
  const std::string ended = pid < 0 ? "" : Reap(pid, std::chrono::seconds(40));
  if (pid > 0 && ended != "0") wrong += " the outer child ended: " + ended + ";";
  const Counted& c = *nested_counted;
  if (c.locks != 1 || c.unlocks != 1 || c.renews != 0 || c.locked) {
    wrong += " locked " + std::to_string(c.locks) + ", let go " + std::to_string(c.unlocks) + ", made anew " +
             std::to_string(c.renews) + " times;";
  }
  if (Forks() != forks_before) wrong += " its own count of forks changed;";
  if (!first_use_mu.try_lock()) {
    wrong += " the first-use lock taken;";
  } else {
    first_use_mu.unlock();
  }
  EndChild("the program", wrong);
}

// A fork inside a fork handler of the program's own that was registered
// before the process's: in the prepare handler, which runs once the
// process's have taken their locks, and in the child handler, which runs in
// the outer child before the process's. A one-flag mark of the forking
// thread was cleared by the nested fork's parent handler, which let go of
// every lock: the outer fork ran unlocked and its child made nothing anew,
// its count of forks its parent's. The nested fork's child, inside the
// handlers of the fork around it, forks again: that fork takes the locks
// (a child that kept the nesting of the forks around it took none, and
// waited for none of its own threads).
TEST(ForkHandlersTest, AForkInsideAProgramsOwnHandlerLeavesEachChildItsOwnState) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (NestedIn where : {NestedIn::kPrepare, NestedIn::kChild}) {
    SCOPED_TRACE(where == NestedIn::kPrepare ? "in the prepare handler" : "in the child handler");
    EXPECT_EXIT(NestedForks(where), ::testing::ExitedWithCode(0), "");
  }
}

// A call a fork waits for, on a thread of its own: inside it from `in` on,
// until `go` is set; `over` is set just before it ends.
struct CallUnderWay {
  std::atomic<bool> in{false}, go{false}, over{false};
  std::thread thread{[this] {
    ForkWaitsForCall call;
    in = true;
    while (!go) sched_yield();
    over = true;
  }};
  ~CallUnderWay() {
    go = true;
    thread.join();
  }
};

// Forks while `other`'s call is under way, and lets that call end once the
// forking thread waits on a lock (the fork's wait for it); "" when the fork
// came only once that call was over, else what was wrong. The child runs
// `in_child` and ends with 0 when it returns true.
std::string ForkBesideACall(CallUnderWay& other, const std::function<bool()>& in_child) {
  while (!other.in) sched_yield();
  const pid_t forking = ThreadId();
  std::atomic<bool> forked{false};
  std::thread letting_go([&] {
    while (!forked && !WaitsOnALock(forking)) sched_yield();
    other.go = true;
  });
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) _exit(in_child() ? 0 : 1);
  const bool waited = other.over;
  forked = true;
  letting_go.join();
  std::string wrong;
  if (!waited) wrong += " the fork did not wait for the other thread's call;";
  const std::string ended = pid < 0 ? "no fork" : Reap(pid, std::chrono::seconds(20));
  if (ended != "0") wrong += " the child ended: " + ended + ";";
  return wrong;
}

// A fork made inside a call it would wait for (a hook that the library
// calls back, say), while another thread's call is under way: the fork
// waits for the other thread's call, not for its own thread's, and goes
// on. The child is inside that call: a call there is the same call's, a
// fork there goes on, and once the call ends there a fork waits for the
// child's own threads' calls. The parent goes on with its call, and a fork
// after it still waits for another thread's. The fork waited for its own
// thread's call, for ever. In a child of the test's own, watched within a
// bound.
TEST(ForkWaitsForCallTest, AForkInsideACallWaitsForTheOtherThreadsCallsAndGoesOn) {
  const std::string ended = InAChild([] {
    std::string wrong;
    {
      CallUnderWay other;
      auto* mine = new ForkWaitsForCall;
      wrong += ForkBesideACall(other, [mine] {
        { ForkWaitsForCall again; }
        if (InAChild([] { return true; }, std::chrono::seconds(10)) != "0") return false;
        delete mine;
        CallUnderWay childs;
        const std::string found = ForkBesideACall(childs, [] { return true; });
        if (!found.empty()) std::fprintf(stderr, "in the child:%s\n", found.c_str());
        return found.empty();
      });
      if (HoldsForkLocks()) wrong += " the parent holds the fork's locks;";
      delete mine;
    }
    CallUnderWay later;
    wrong += ForkBesideACall(later, [] { return true; });
    if (!wrong.empty()) std::fprintf(stderr, "%s\n", wrong.c_str());
    return wrong.empty();
  });
  EXPECT_EQ(ended, "0");
}

// What the program's prepare handler found, registered before the process's.
std::atomic<bool> call_in_handler{false};  // armed: the handler makes a call
std::atomic<int> handler_held{-1};         // HoldsForkLocks() there

// In a process of its own, started afresh (a death test's), the program's
// handlers registered before the process's: a call a fork waits for, made
// inside the program's prepare handler, where the fork holds the locks,
// takes nothing and lets go of nothing; the forks after it still wait for
// another thread's call. Such a call let go of the fork's own hold of the
// calls' lock (its read lock refused, EDEADLK, and its release the fork's):
// no later fork waited again. Ends with 0, else 1 with what was wrong.
[[noreturn]] void CallInsideAHandler() {
  alarm(60);
  if (pthread_atfork(
          [] {
            if (!call_in_handler.exchange(false)) return;
            handler_held = HoldsForkLocks() ? 1 : 0;
            ForkWaitsForCall call;
          },
          nullptr, nullptr) != 0) {
    EndChild("the program", " no handlers of its own");
  }
  SetForkHandlers();
  std::string wrong;
  if (HoldsForkLocks()) wrong += " the locks held outside a fork;";
  call_in_handler = true;
  const pid_t pid = fork();
  if (pid == 0) _exit(HoldsForkLocks() ? 1 : 0);
  const std::string ended = pid < 0 ? "no fork" : Reap(pid, std::chrono::seconds(20));
  if (ended != "0") wrong += " the child ended: " + ended + ";";
  if (handler_held != 1) wrong += " the handler found the locks not held;";
  for (int i = 0; i < 3; ++i) {
    CallUnderWay other;
    wrong += ForkBesideACall(other, [] { return true; });
  }
  EndChild("the program", wrong);
}

TEST(ForkWaitsForCallTest, ACallInsideTheForksHandlersLeavesTheLaterForksWaiting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CallInsideAHandler(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::lib::base
