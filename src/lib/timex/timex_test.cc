#include "lib/timex/timex.h"

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::lib::timex {
namespace {

using std::chrono::seconds;

TEST(TimexTest, ErrorTexts) {
  EXPECT_EQ(ErrStartDateTooLate().Message(), "StartDate must be on or before yesterday (UTC)");
  EXPECT_EQ(ErrEndDateTooLate().Message(), "EndDate must be on or before yesterday (UTC)");
  EXPECT_EQ(ErrEndDateBeforeStartDate().Message(), "EndDate must be on or after StartDate");
  EXPECT_TRUE(errors::Is(errors::Wrap(ErrEndDateTooLate(), "check"), ErrEndDateTooLate()));
}

TEST(TimexTest, NowFromCtx) {
  auto before = std::chrono::system_clock::now();
  auto now = NowFromCtx(context::Background());
  EXPECT_LE(before, now);
  EXPECT_LE(now, std::chrono::system_clock::now());

  auto fake = std::make_shared<clock::FakeClock>();
  context::Context on_fake = context::WithClock(context::Background(), fake);
  EXPECT_EQ(NowFromCtx(on_fake), fake->Now());

  auto pinned = std::chrono::system_clock::time_point(seconds(1234));
  auto [child, cancel] = context::WithCancel(WithNow(on_fake, pinned));
  EXPECT_EQ(NowFromCtx(child), pinned);
}

TEST(TimeSamplerTest, FirstPassesThenOnePerInterval) {
  TimeSampler sampler(seconds(30));
  EXPECT_EQ(sampler.Describe(), "TimeSampler{Interval: 30s}");
  const int64_t t0 = 1'700'000'000'000'000'000;
  std::vector<int> passed;
  for (int s = 0; s <= 95; ++s) {  // one entry a second
    if (sampler.SampleAt(t0 + int64_t{s} * 1'000'000'000)) passed.push_back(s);
  }
  // The entry at exactly the reset moment is still dropped.
  EXPECT_EQ(passed, (std::vector<int>{0, 31, 62, 93}));
  EXPECT_TRUE(TimeSampler(seconds(1)).Sample(context::LogLevel::kInfo));
}

TEST(TimeSamplerTest, NonPositiveIntervalDropsAll) {
  TimeSampler zero(Duration::zero());
  EXPECT_FALSE(zero.SampleAt(1));
  EXPECT_FALSE(zero.Sample(context::LogLevel::kWarn));
  EXPECT_EQ(TimeSampler(std::chrono::milliseconds(1500)).Describe(), "TimeSampler{Interval: 1.5s}");
}

TEST(TimeSamplerTest, TheLongestIntervalLetsNoSecondEntryThrough) {
  TimeSampler sampler(Duration::max());
  const int64_t t0 = 1'700'000'000'000'000'000;
  EXPECT_TRUE(sampler.SampleAt(t0));
  EXPECT_FALSE(sampler.SampleAt(t0 + 1));
  EXPECT_FALSE(sampler.SampleAt(std::numeric_limits<int64_t>::max()));
}

TEST(TimeSamplerTest, ConcurrentCallersLetExactlyOneThrough) {
  TimeSampler sampler(seconds(30));
  std::atomic<int> passed{0};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        for (int k = 0; k < 1000; ++k) {
          if (sampler.SampleAt(1'000'000'000'000)) passed.fetch_add(1);
        }
      });
    }
  }
  EXPECT_EQ(passed.load(), 1);
}

}  // namespace
}  // namespace corvane::lib::timex
