// How long a wait's poll may block, for deadlines over the whole range the
// clock holds.
#include "lib/dbx/waits.h"

#include <chrono>
#include <climits>
#include <stop_token>

#include <gtest/gtest.h>

namespace corvane::lib::dbx::internal {
namespace {

using Clock = Context::Clock;
using std::chrono::hours;
using std::chrono::milliseconds;

TEST(WaitsTest, EveryDeadlineTheClockHoldsIsAWaitPollCanTake) {
  const Clock::time_point now = Clock::now();
  struct Case {
    const char* name;
    Clock::time_point deadline;
    int millis;  // MillisUntil; -1: between 1 and 1000, as time goes
  };
  const Case cases[] = {
      {"the earliest time", Clock::time_point::min(), 0},
      {"passed", now - hours(1), 0},
      {"within a second", now + milliseconds(500), -1},
      {"past what poll takes at once", now + hours(24 * 25), INT_MAX},
      {"thirty days", now + hours(24 * 30), INT_MAX},
      {"the latest time", Clock::time_point::max(), INT_MAX},
  };
  std::stop_source stop;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a stop the deadline bounds the poll; with one, the stop is
    // looked at every 50 ms however far the deadline is.
    const Context ctx = Context().WithDeadline(c.deadline);
    const Context stoppable = ctx.WithStopToken(stop.get_token());
    if (c.millis < 0) {
      for (const int millis : {MillisUntil(c.deadline), PollTimeout(ctx)}) {
        EXPECT_GE(millis, 1);
        EXPECT_LE(millis, 1000);
      }
      EXPECT_EQ(PollTimeout(stoppable), 50);
    } else {
      EXPECT_EQ(MillisUntil(c.deadline), c.millis);
      EXPECT_EQ(PollTimeout(ctx), c.millis);
      EXPECT_EQ(PollTimeout(stoppable), c.millis < 50 ? c.millis : 50);
    }
  }
  EXPECT_EQ(PollTimeout(Context()), -1);
  EXPECT_EQ(PollTimeout(Context().WithStopToken(stop.get_token())), 50);
}

TEST(WaitsTest, ATimeoutPastTheLatestTimeEndsThere) {
  struct Case {
    const char* name;
    Clock::duration timeout;
    bool latest;  // the deadline is the latest time the clock holds
  };
  const Case cases[] = {
      {"the longest", Clock::duration::max(), true},
      {"a century", hours(24 * 365 * 100), false},
      {"the shortest", Clock::duration::min(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point before = Clock::now();
    const Context ctx = Context().WithTimeout(c.timeout);
    ASSERT_TRUE(ctx.deadline().has_value());
    if (c.latest) {
      EXPECT_EQ(*ctx.deadline(), Clock::time_point::max());
      EXPECT_FALSE(ctx.Err());
    } else if (c.timeout > Clock::duration::zero()) {
      EXPECT_GE(*ctx.deadline(), before + c.timeout);
      EXPECT_FALSE(ctx.Err());
    } else {
      EXPECT_LT(*ctx.deadline(), before);
      EXPECT_TRUE(ctx.Err() == ErrDeadlineExceeded());
    }
  }
}

}  // namespace
}  // namespace corvane::lib::dbx::internal
