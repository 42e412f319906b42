// Values made at their first use, under the lock that the fork handlers
// take first: threads that meet at a first use make one value, a fork that
// comes while one is made waits for the making (which may make ForkHooks)
// and forks once it is over, and a child makes its own first uses. Each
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

}  // namespace
}  // namespace corvane::lib::base
