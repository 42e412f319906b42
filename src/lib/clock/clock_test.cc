#include "lib/clock/clock.h"

#include <future>
#include <latch>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::lib::clock {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(FakeClockTest, AdvanceFiresDueCallbacksInOrderAtTheirTimes) {
  FakeClock clock;
  const TimePoint start = clock.Now();
  std::vector<std::pair<std::string, Duration>> fired;
  auto record = [&](std::string name) {
    return [&, name] { fired.emplace_back(name, clock.Now() - start); };
  };
  auto late = clock.AfterFunc(seconds(7), record("late"));
  auto early = clock.AfterFunc(seconds(2), record("early"));
  auto tick = clock.TickFunc(seconds(3), record("tick"));
  auto never = clock.AfterFunc(seconds(1), record("never"));
  EXPECT_TRUE(never->Stop());
  EXPECT_FALSE(never->Stop());

  clock.Advance(seconds(10));
  std::vector<std::pair<std::string, Duration>> want = {
      {"early", seconds(2)}, {"tick", seconds(3)}, {"tick", seconds(6)},
      {"late", seconds(7)},  {"tick", seconds(9)},
  };
  EXPECT_EQ(fired, want);
  EXPECT_EQ(clock.Now() - start, seconds(10));
  EXPECT_EQ(clock.PendingTimers(), 1u);  // the ticker

  tick->Stop();
  clock.Advance(hours(1));
  EXPECT_EQ(fired.size(), want.size());
  EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST(FakeClockTest, DueNowFiresOnZeroAdvance) {
  FakeClock clock;
  int runs = 0;
  auto t = clock.AfterFunc(Duration(-5), [&] { ++runs; });
  EXPECT_EQ(runs, 0);
  clock.Advance(Duration::zero());
  EXPECT_EQ(runs, 1);
}

TEST(FakeClockTest, IdleJumpsOnlyInAutoAdvanceMode) {
  FakeClock manual;
  int runs = 0;
  auto t1 = manual.AfterFunc(seconds(5), [&] { ++runs; });
  EXPECT_FALSE(manual.Idle());
  EXPECT_EQ(runs, 0);

  FakeClock autoclock(FakeClock::kDefaultStart, /*auto_advance=*/true);
  auto t2 = autoclock.AfterFunc(seconds(5), [&] { ++runs; });
  auto t3 = autoclock.AfterFunc(seconds(9), [&] { ++runs; });
  EXPECT_TRUE(autoclock.Idle());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(autoclock.Now() - FakeClock::kDefaultStart, seconds(5));
  EXPECT_TRUE(autoclock.Idle());
  EXPECT_EQ(autoclock.Now() - FakeClock::kDefaultStart, seconds(9));
  EXPECT_FALSE(autoclock.Idle());
  EXPECT_EQ(runs, 2);
}

TEST(FakeClockTest, CallbackMayStopItselfAndOthers) {
  FakeClock clock;
  std::unique_ptr<Timer> ticker;
  std::unique_ptr<Timer> other;
  int ticks = 0;
  ticker = clock.TickFunc(seconds(1), [&] {
    if (++ticks == 2) {
      ticker->Stop();
      other.reset();
    }
  });
  other = clock.AfterFunc(seconds(5), [&] { ADD_FAILURE() << "stopped timer fired"; });
  clock.Advance(seconds(10));
  EXPECT_EQ(ticks, 2);
}

TEST(RealClockTest, TimersFireAndStop) {
  Clock& clock = Real();
  std::promise<void> fired;
  auto t = clock.AfterFunc(milliseconds(1), [&] { fired.set_value(); });
  fired.get_future().wait();

  auto never = clock.AfterFunc(hours(1), [] { ADD_FAILURE() << "stopped timer fired"; });
  EXPECT_TRUE(never->Stop());

  // A ticker that stops itself from its own callback.
  std::latch three(3);
  int count = 0;
  std::unique_ptr<Timer> ticker;
  std::mutex mu;
  {
    std::lock_guard lock(mu);
    ticker = clock.TickFunc(milliseconds(1), [&] {
      std::lock_guard lock(mu);
      if (++count <= 3) three.count_down();
      if (count == 3) ticker->Stop();
    });
  }
  three.wait();
  ticker->Stop();
  std::lock_guard lock(mu);
  EXPECT_EQ(count, 3);
}

TEST(RealClockTest, NowIsTheWallClock) {
  auto before = std::chrono::system_clock::now();
  auto now = Real().Now();
  auto after = std::chrono::system_clock::now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(SaturatingTest, SumsAndDifferencesStopAtTheLimits) {
  constexpr Duration kMaxD = Duration::max();
  constexpr Duration kMinD = Duration::min();
  constexpr TimePoint kMaxT = TimePoint::max();
  constexpr TimePoint kMinT = TimePoint::min();
  const TimePoint now = FakeClock::kDefaultStart;
  const struct {
    const char* name;
    TimePoint t;
    Duration d;
    TimePoint sum;  // SaturatingAdd(t, d)
  } sums[] = {
      {"in range", now, seconds(5), now + seconds(5)},
      {"backwards in range", now, -seconds(5), now - seconds(5)},
      {"the longest duration", now, kMaxD, kMaxT},
      {"the shortest duration", now, kMinD, TimePoint(now.time_since_epoch() + kMinD)},
      {"the shortest from before 1970", TimePoint(-seconds(1)), kMinD, kMinT},
      {"from the latest time", kMaxT, Duration(1), kMaxT},
      {"from the earliest time", kMinT, -Duration(1), kMinT},
      {"the latest back to the earliest", kMaxT, kMinD, TimePoint(Duration(-1))},
  };
  for (const auto& c : sums) {
    EXPECT_EQ(SaturatingAdd(c.t, c.d), c.sum) << c.name;
    EXPECT_EQ(SaturatingAdd(c.t.time_since_epoch(), c.d), c.sum.time_since_epoch()) << c.name;
  }
  const struct {
    const char* name;
    TimePoint a, b;
    Duration diff;  // SaturatingSub(a, b)
  } diffs[] = {
      {"in range", now + seconds(5), now, seconds(5)},
      {"a deadline passed", now - seconds(5), now, -seconds(5)},
      {"until the latest time", kMaxT, now, kMaxT - now},
      {"until the earliest time", kMinT, now, kMinD},
      {"the earliest until now, the other way", now, kMinT, kMaxD},
      {"the latest less the earliest", kMaxT, kMinT, kMaxD},
      {"equal", kMinT, kMinT, Duration::zero()},
  };
  for (const auto& c : diffs) EXPECT_EQ(SaturatingSub(c.a, c.b), c.diff) << c.name;
}

}  // namespace
}  // namespace corvane::lib::clock
