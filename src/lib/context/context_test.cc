#include "lib/context/context.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::lib::context {
namespace {

using std::chrono::seconds;

TEST(ContextTest, BackgroundNeverEnds) {
  Context bg = Background();
  EXPECT_FALSE(bg.IsDone());
  EXPECT_FALSE(bg.Done().stop_possible());
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_EQ(&ClockOf(bg), &clock::Real());
  EXPECT_EQ(LoggerOf(bg), nullptr);
}

TEST(ContextTest, SentinelTexts) {
  EXPECT_EQ(ErrCanceled().Message(), "context canceled");
  EXPECT_EQ(ErrDeadlineExceeded().Message(), "context deadline exceeded");
  EXPECT_FALSE(errors::Is(ErrCanceled(), ErrDeadlineExceeded()));
}

TEST(ContextTest, CancelReachesTheWholeSubtreeOnly) {
  auto [parent, cancel_parent] = WithCancel(Background());
  static const Key<int> kKey("k");
  Context valued = WithValue(parent, kKey, 1);  // not cancellable itself
  auto [child, cancel_child] = WithCancel(valued);
  auto [grandchild, cancel_grandchild] = WithCancel(child);
  auto [sibling, cancel_sibling] = WithCancel(parent);

  cancel_child();
  EXPECT_TRUE(child.IsDone());
  EXPECT_TRUE(grandchild.IsDone());
  EXPECT_EQ(grandchild.Err(), ErrCanceled());
  EXPECT_FALSE(parent.IsDone());
  EXPECT_FALSE(sibling.IsDone());
  EXPECT_FALSE(valued.IsDone());

  cancel_parent();
  EXPECT_TRUE(valued.IsDone());
  EXPECT_TRUE(sibling.IsDone());
  EXPECT_EQ(sibling.Err(), ErrCanceled());
  cancel_parent();  // again: nothing changes
  EXPECT_EQ(parent.Err(), ErrCanceled());
}

TEST(ContextTest, ChildOfAnEndedParentStartsEnded) {
  auto [parent, cancel] = WithCancelCause(Background());
  errors::Error why = errors::New("why");
  cancel(why);
  auto [child, cancel_child] = WithCancel(parent);
  EXPECT_TRUE(child.IsDone());
  EXPECT_EQ(child.Err(), ErrCanceled());
  EXPECT_EQ(child.Cause(), why);
}

TEST(ContextTest, CauseIsKeptApartFromErr) {
  auto [ctx, cancel] = WithCancelCause(Background());
  auto [child, cancel_child] = WithCancel(ctx);
  EXPECT_FALSE(ctx.Cause());
  errors::Error first = errors::New("first failure");
  cancel(first);
  cancel(errors::New("second failure"));  // the first cause stays
  EXPECT_EQ(ctx.Err(), ErrCanceled());
  EXPECT_EQ(ctx.Cause(), first);
  EXPECT_EQ(child.Cause(), first);

  auto [plain, cancel_plain] = WithCancelCause(Background());
  cancel_plain(errors::Error());
  EXPECT_EQ(plain.Cause(), ErrCanceled());
}

TEST(ContextTest, DeadlinesFollowTheContextClock) {
  auto fake = std::make_shared<clock::FakeClock>();
  Context root = WithClock(Background(), fake);
  const TimePoint t0 = fake->Now();

  auto [outer, cancel_outer] = WithTimeout(root, seconds(10));
  auto [later, cancel_later] = WithTimeout(outer, seconds(20));   // capped by outer
  auto [sooner, cancel_sooner] = WithTimeout(outer, seconds(3));
  auto [past, cancel_past] = WithDeadline(root, t0 - seconds(1));

  EXPECT_EQ(outer.Deadline(), t0 + seconds(10));
  EXPECT_EQ(later.Deadline(), t0 + seconds(10));
  EXPECT_EQ(sooner.Deadline(), t0 + seconds(3));
  EXPECT_TRUE(past.IsDone());
  EXPECT_EQ(past.Err(), ErrDeadlineExceeded());

  fake->Advance(seconds(3));
  EXPECT_EQ(sooner.Err(), ErrDeadlineExceeded());
  EXPECT_FALSE(outer.IsDone());

  fake->Advance(seconds(7));
  EXPECT_EQ(outer.Err(), ErrDeadlineExceeded());
  EXPECT_EQ(later.Err(), ErrDeadlineExceeded());  // from its parent
  EXPECT_FALSE(root.IsDone());
}

TEST(ContextTest, DeadlinesAtTheEndsOfTimeSaturate) {
  const TimePoint t0 = clock::FakeClock::kDefaultStart;
  const clock::Duration kLongest = clock::Duration::max();
  const clock::Duration kShortest = clock::Duration::min();
  const struct {
    const char* name;
    std::function<std::pair<Context, CancelFunc>(const Context&)> make;
    TimePoint deadline;
    bool ended;  // at once, with ErrDeadlineExceeded()
  } cases[] = {
      {"the longest timeout", [&](const Context& root) { return WithTimeout(root, kLongest); }, TimePoint::max(),
       false},
      {"the shortest timeout", [&](const Context& root) { return WithTimeout(root, kShortest); },
       TimePoint(t0.time_since_epoch() + kShortest), true},
      {"a timeout of zero", [](const Context& root) { return WithTimeout(root, clock::Duration::zero()); }, t0, true},
      {"a timeout of -1ns", [](const Context& root) { return WithTimeout(root, -clock::Duration(1)); },
       t0 - clock::Duration(1), true},
      {"the latest deadline", [](const Context& root) { return WithDeadline(root, TimePoint::max()); },
       TimePoint::max(), false},
      {"the earliest deadline", [](const Context& root) { return WithDeadline(root, TimePoint::min()); },
       TimePoint::min(), true},
      {"a second under the longest timeout",
       [&](const Context& root) {
         auto [outer, cancel_outer] = WithTimeout(root, kLongest);
         return WithTimeout(outer, seconds(1));
       },
       t0 + seconds(1), false},
  };
  for (const auto& c : cases) {
    auto fake = std::make_shared<clock::FakeClock>(t0);
    auto [ctx, cancel] = c.make(WithClock(Background(), fake));
    EXPECT_EQ(ctx.Deadline(), c.deadline) << c.name;
    EXPECT_EQ(ctx.Err(), c.ended ? ErrDeadlineExceeded() : Error()) << c.name;
    // Two centuries on, only the latest deadlines are still ahead.
    const clock::Duration span = std::chrono::hours(24 * 365 * 200);
    fake->Advance(span);
    EXPECT_EQ(ctx.IsDone(), c.deadline <= t0 + span) << c.name;
  }
}

TEST(ContextTest, CancelBeforeDeadlineStopsTheTimer) {
  auto fake = std::make_shared<clock::FakeClock>();
  auto [ctx, cancel] = WithTimeout(WithClock(Background(), fake), seconds(5));
  EXPECT_EQ(fake->PendingTimers(), 1u);
  cancel();
  EXPECT_EQ(fake->PendingTimers(), 0u);
  fake->Advance(seconds(10));
  EXPECT_EQ(ctx.Err(), ErrCanceled());
}

TEST(ContextTest, DroppedDeadlineContextReleasesItsTimer) {
  auto fake = std::make_shared<clock::FakeClock>();
  {
    auto [ctx, cancel] = WithTimeout(WithClock(Background(), fake), seconds(5));
    EXPECT_EQ(fake->PendingTimers(), 1u);
  }
  EXPECT_EQ(fake->PendingTimers(), 0u);
}

TEST(ContextTest, WaitReturnsAtTheDeadlineOnAnAutoAdvancingClock) {
  auto fake = std::make_shared<clock::FakeClock>(clock::FakeClock::kDefaultStart, true);
  auto [ctx, cancel] = WithTimeout(WithClock(Background(), fake), std::chrono::hours(1));
  ctx.Wait();
  EXPECT_EQ(ctx.Err(), ErrDeadlineExceeded());
  EXPECT_EQ(fake->Now() - clock::FakeClock::kDefaultStart, std::chrono::hours(1));
}

TEST(ContextTest, WaitWakesOnCancelFromAnotherThread) {
  auto [ctx, cancel] = WithCancel(Background());
  std::jthread canceller([cancel = cancel] { cancel(); });
  ctx.Wait();
  EXPECT_EQ(ctx.Err(), ErrCanceled());
}

TEST(ContextTest, DoneTokenDrivesStopCallbacks) {
  auto [ctx, cancel] = WithCancel(Background());
  bool called = false;
  std::stop_callback cb(ctx.Done(), [&] { called = true; });
  EXPECT_FALSE(called);
  cancel();
  EXPECT_TRUE(called);
}

TEST(ContextTest, AfterFuncRunsOnceUnlessStopped) {
  auto [ctx, cancel] = WithCancel(Background());
  int runs = 0;
  auto stop_kept = AfterFunc(ctx, [&] { ++runs; });
  auto stop_removed = AfterFunc(ctx, [&] { runs += 100; });
  EXPECT_TRUE(stop_removed());
  EXPECT_FALSE(stop_removed());
  cancel();
  cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(stop_kept());

  // On an ended context it runs at once.
  auto stop_late = AfterFunc(ctx, [&] { ++runs; });
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(stop_late());

  // The background context never runs it.
  EXPECT_TRUE(AfterFunc(Background(), [&] { ++runs; })());
}

TEST(ContextTest, ValuesAreTypedAndShadowed) {
  static const Key<std::string> kName("name");
  static const Key<std::string> kOther("other");
  static const Key<int> kCount("count");
  Context a = WithValue(Background(), kName, std::string("outer"));
  auto [b, cancel] = WithCancel(a);
  Context c = WithValue(WithValue(b, kCount, 3), kName, std::string("inner"));

  EXPECT_EQ(*a.Value(kName), "outer");
  EXPECT_EQ(*b.Value(kName), "outer");
  EXPECT_EQ(*c.Value(kName), "inner");
  EXPECT_EQ(*c.Value(kCount), 3);
  EXPECT_EQ(a.Value(kCount), nullptr);
  EXPECT_EQ(c.Value(kOther), nullptr);
  cancel();
  EXPECT_TRUE(c.IsDone());  // value nodes share their parent's end
}

class NullLogger : public Logger {
 public:
  void Log(LogLevel, std::string_view, std::span<const LogField>) override {}
};

TEST(ContextTest, ClockAndLoggerTravelInValues) {
  auto fake = std::make_shared<clock::FakeClock>();
  auto logger = std::make_shared<NullLogger>();
  Context ctx = WithLogger(WithClock(Background(), fake), logger);
  auto [child, cancel] = WithCancel(ctx);
  EXPECT_EQ(&ClockOf(child), fake.get());
  EXPECT_EQ(ClockOverride(child), fake);
  EXPECT_EQ(LoggerOf(child), logger.get());
}

TEST(ContextTest, ConcurrentCancelsAndChildren) {
  auto [root, cancel_root] = WithCancel(Background());
  std::atomic<int> ended{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, root = root] {
      for (int i = 0; i < 200; ++i) {
        auto [ctx, cancel] = WithCancel(root);
        AfterFunc(ctx, [&] { ended.fetch_add(1); });
        if (i % 2 == 0) cancel();
      }
    });
  }
  threads.clear();  // joins
  cancel_root();
  // Every child ended exactly once: half by its own cancel; the others were
  // dropped, which unregisters them, so their callbacks never run.
  EXPECT_EQ(ended.load(), 8 * 100);
}

}  // namespace
}  // namespace corvane::lib::context
