// The executor's threads when they cannot start or when what they run
// throws: an allocation that fails on the way into Open, a lookup that
// throws on its own thread, a cancel request whose sender cannot start, a
// courier that cannot start at a process's first Open. Each leaves
// nothing behind that a later call would trip on, and the process lives.
//
// This binary replaces the global operator new, so that a test can fail one
// allocation of its choice on one thread (testing/failing_allocation.h).
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include "lib/dbx/cancel.h"
#include "lib/dbx/conn.h"
#include "lib/dbx/lookup.h"
#include "lib/dbx/startup.h"
#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/failing_allocation.h"
#include "lib/dbx/testing/fault_proxy.h"
#include "lib/dbx/testing/pgtest.h"

namespace corvane::lib::dbx {
namespace {

using testing::Entries;
using testing::FailingAllocation;
using testing::FaultProxy;
using testing::Returns;
using ::testing::StartsWith;
using ::testing::ElementsAre;

Context Within(std::chrono::seconds s) { return Context().WithTimeout(s); }

class ThreadFaultsTest : public testing::PgTest {
 public:
  std::string_view Ddl() const override { return "CREATE TABLE k (id int);"; }

  // A proxy on 127.0.0.1 in front of the test server, which a connection
  // string reaches by the name "localhost".
  struct Named {
    std::unique_ptr<FaultProxy> proxy;
    std::string conninfo;
  };
  Named ByName() {
    auto proxy = FaultProxy::Start(conninfo());
    if (!proxy) {
      ADD_FAILURE() << proxy.error().Message();
      return {};
    }
    const std::string named = (*proxy)->conninfo() + " host=localhost";
    return {std::move(*proxy), named};
  }
};

// Each allocation that Open makes on the caller's thread fails in turn,
// under a context that can end (the name is looked up on a thread of its
// own). Whatever the failed call returned or threw, the next Open of the
// name connects, and no descriptor is left open.
TEST_F(ThreadFaultsTest, AnOpenWhoseAllocationFailsLeavesTheNameToTheNextOpen) {
  const int fds = Entries("/proc/self/fd");
  std::set<std::string> failures;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(fmt::format("allocation {}", n));
    Named server = ByName();
    ASSERT_TRUE(server.proxy);
    const Context ctx = Within(std::chrono::seconds(60));
    std::optional<Result<std::unique_ptr<Conn>>> opened;
    bool threw = false, reached = false;
    {
      FailingAllocation fail(n);
      try {
        opened.emplace(Conn::Open(ctx, server.conninfo, server_options()));
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      reached = fail.reached();
    }
    if (!reached) {
      // Open made fewer than n allocations: every one has failed once.
      ASSERT_TRUE(opened && opened->has_value()) << opened->error().Message();
      EXPECT_GT(n, 1);
      break;
    }
    failures.insert(threw ? "std::bad_alloc" : opened->has_value() ? "a session" : opened->error().Message());
    opened.reset();
    auto next = Conn::Open(Within(std::chrono::seconds(30)), server.conninfo, server_options());
    ASSERT_TRUE(next.has_value()) << next.error().Message();
    next->reset();
    server.proxy.reset();
    ASSERT_EQ(Entries("/proc/self/fd"), fds);
  }
  // A lookup's thread that cannot start is the call's error; any other
  // allocation that fails is thrown.
  EXPECT_THAT(failures, ElementsAre("connecting to the database: no thread for the lookup of \"localhost\": out of memory",
                                    "std::bad_alloc"));
}

// A lookup that ends by throwing, on its own thread, after every caller has
// joined it: each caller gets what it threw, and the next call looks the
// name up again.
struct ThrowCase {
  const char* name;
  // The failing lookup.
  internal::Lookup lookup;
  const char* want;  // what each caller got
};

const ThrowCase kThrowCases[] = {
    {"LookUpOutOfMemoryOnItsThread",
     [](const std::string& name, const std::string& port) {
       FailingAllocation fail(1);
       return internal::LookUp(name, port);
     },
     "threw std::bad_alloc"},
    {"ALookupThatThrowsWhatItLikes",
     [](const std::string&, const std::string&) -> internal::Addresses { throw 42; }, "threw 42"},
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

class ThrowTest : public ThreadFaultsTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(ThrowTest, EachCallerGetsWhatTheLookupThrewAndTheNextLooksItUpAgain) {
  const ThrowCase& tc = GetParam();
  Named server = ByName();
  ASSERT_TRUE(server.proxy);
  // The first lookup waits until every caller has joined it, then fails;
  // the later ones are the system's.
  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  std::atomic<int> calls{0};
  const internal::SharedLookup lookup([&](const std::string& name, const std::string& port) {
    if (calls++ > 0) return internal::LookUp(name, port);
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return go; });
    l.unlock();
    return tc.lookup(name, port);
  });
  auto start = [&] {
    try {
      auto s = internal::StartSession(Within(std::chrono::seconds(60)), server.conninfo, server_options(), lookup);
      if (!s) return s.error().Message();
      PQfinish(*s);
      return std::string("a session");
    } catch (const std::bad_alloc&) {
      return std::string("threw std::bad_alloc");
    } catch (int i) {
      return fmt::format("threw {}", i);
    }
  };
  constexpr int kCallers = 4;
  std::vector<std::future<std::string>> callers;
  for (int i = 0; i < kCallers; ++i) callers.push_back(std::async(std::launch::async, start));
  Returns([&] {
    while (lookup.waiting() < kCallers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  });
  {
    std::lock_guard<std::mutex> l(mu);
    go = true;
  }
  cv.notify_all();
  for (auto& c : callers) EXPECT_EQ(Returns([&] { return c.get(); }), tc.want);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lookup.pending(), 0);
  EXPECT_EQ(start(), "a session");
  EXPECT_EQ(calls, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThrowTest, ::testing::ValuesIn(kThrowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each allocation of a cancel request's start fails in turn, its sender's
// thread among them, more times over than a server has senders: each such
// request is none, and the server's count comes back every time, so a
// statement's cancel request still goes out and stops it.
TEST_F(ThreadFaultsTest, ACancelRequestThatCannotStartLeavesTheServersCountAsItWas) {
  using internal::CancelRequest;
  // The requests go for an idle session of the same server as the
  // statement's.
  std::unique_ptr<Conn> idle = Connect();
  ASSERT_TRUE(idle);
  int threw = 0;  // starts that threw, which also made no request
  for (int round = 0; round < 2 * CancelRequest::kSendersPerServer; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    for (long n = 1;; ++n) {
      SCOPED_TRACE(fmt::format("allocation {}", n));
      std::shared_ptr<CancelRequest> request;
      bool reached = false;
      {
        FailingAllocation fail(n);
        try {
          request = CancelRequest::Start(idle->raw());
        } catch (...) {
          ++threw;
        }
        reached = fail.reached();
      }
      if (reached) {
        EXPECT_EQ(request, nullptr);
        continue;
      }
      ASSERT_NE(request, nullptr);
      ASSERT_TRUE(request->WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(30)))
          << "the request never went out";
      break;
    }
  }
  EXPECT_EQ(threw, 0);
  std::unique_ptr<Conn> c = Connect();
  ASSERT_TRUE(c);
  auto slept = c->Exec(Context().WithTimeout(std::chrono::milliseconds(200)), "select pg_sleep(3600)", {});
  ASSERT_FALSE(slept.has_value());
  EXPECT_EQ(slept.error().Message(), "context deadline exceeded");
  EXPECT_FALSE(c->broken()) << c->broken().Message();
}

// No thread starts while it is in scope: a new thread's stack, by the
// default attributes (which std::thread takes), is larger than the address
// space.
class NoThreadStarts {
 public:
  NoThreadStarts() {
    EXPECT_EQ(pthread_getattr_default_np(&saved_), 0);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    EXPECT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 62), 0);
    EXPECT_EQ(pthread_setattr_default_np(&huge), 0);
    pthread_attr_destroy(&huge);
  }
  ~NoThreadStarts() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  NoThreadStarts(const NoThreadStarts&) = delete;
  NoThreadStarts& operator=(const NoThreadStarts&) = delete;

 private:
  pthread_attr_t saved_;
};

// The courier, the thread that sends the cancel requests of closes, is
// started by a process's first Open. In a process of its own (a death
// test's child, whose fixture opens nothing), that first Open meets no
// thread that can start: it fails, and leaves no descriptor open. The next
// Open, with threads starting again, connects, and a close after an
// exception out of its call has the server stop the statement the call
// left running.
class CourierTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::RequireServer(&conninfo_); }

  // The child's part.
  void FirstOpens();

  std::string conninfo_;
};

void CourierTest::FirstOpens() {
  const int fds = Entries("/proc/self/fd");
  {
    NoThreadStarts none;
    EXPECT_THROW(std::thread([] {}).join(), std::system_error) << "a thread started";
    // No lookup (a context that cannot end takes none to a thread): the
    // courier's is the first thread Open starts.
    auto first = Conn::Open(Context(), conninfo_);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().Message(),
              "connecting to the database: no thread for cancel requests: Resource temporarily unavailable");
  }
  EXPECT_EQ(Entries("/proc/self/fd"), fds);

  auto admin = Conn::Open(Context(), conninfo_);
  ASSERT_TRUE(admin.has_value()) << admin.error().Message();
  const std::string sql = fmt::format("select pg_sleep(3600), 'courier {}'", getpid());
  // Every allocation fails from the nth on; the first n at which the
  // statement went out before one failed is an exception in the wait. The
  // Conn has run the text once, so it sends nothing else before it.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(fmt::format("allocation {}", n));
    auto c = Conn::Open(Context(), conninfo_);
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    auto once = (*c)->Exec(Context().WithTimeout(std::chrono::milliseconds(10)), sql, {});
    ASSERT_FALSE(once.has_value());
    ASSERT_EQ(once.error().Message(), "context deadline exceeded");
    const std::uint64_t sends = (*c)->sends();
    const bool threw = Returns([&] {
      FailingAllocation fail(n, FailingAllocation::kAndEveryLater);
      try {
        (void)(*c)->Exec(Context().WithTimeout(std::chrono::milliseconds(100)), sql, {});
      } catch (const std::bad_alloc&) {
        return true;
      }
      return false;
    });
    ASSERT_TRUE(threw) << "the call ended with no allocation failed";
    if ((*c)->sends() == sends) continue;
    EXPECT_THAT((*c)->broken().Message(), StartsWith("database connection closed: a call ended by an exception"));
    c->reset();
    // Stopped, not left to run its hour: a minute is far past the close's
    // bound, and what still runs then is ended here.
    const Value arg[] = {Value::Text(sql)};
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string running;
    do {
      auto r = (*admin)->QueryRow(Context(), "select count(*) from pg_stat_activity where state = 'active' and query = $1",
                                  arg);
      running = r ? std::string(r->Get(0, 0).text) : "error: " + r.error().Message();
      if (running != "0") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (running != "0" && std::chrono::steady_clock::now() < watchdog);
    EXPECT_EQ(running, "0") << "the statement ran on: no cancel request reached it";
    (void)(*admin)->Exec(Context(), "select pg_terminate_backend(pid) from pg_stat_activity where query = $1", arg);
    break;
  }
}

TEST_F(CourierTest, AFirstOpenWhoseCourierCannotStartFailsAndALaterOneStartsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FirstOpens();
        testing::ExitWithFailures();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::lib::dbx
