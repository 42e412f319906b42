#include "lib/wait/wait.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::lib::wait {
namespace {

using std::chrono::seconds;

struct Entry {
  std::string message;
  std::string error;
};

class RecordingLogger : public context::Logger {
 public:
  void Log(context::LogLevel level, std::string_view message,
           std::span<const context::LogField> fields) override {
    EXPECT_EQ(level, context::LogLevel::kDebug);
    Entry e{std::string(message), ""};
    for (const auto& f : fields) {
      if (f.key == "error") e.error = f.value;
    }
    entries.push_back(e);
  }
  std::vector<Entry> entries;
};

// A fake clock that moves whenever the poll waits, and the condition's run
// times measured on it.
struct Poll {
  std::shared_ptr<clock::FakeClock> clock =
      std::make_shared<clock::FakeClock>(clock::FakeClock::kDefaultStart, true);
  std::vector<Duration> runs;

  // Never done; optionally done or failing at run `n` (1-based).
  ConditionFunc Condition(int done_at = 0, errors::Error fail = errors::Error(), int fail_at = 0) {
    return [=, this]() -> errors::Result<bool> {
      runs.push_back(clock->Now() - clock::FakeClock::kDefaultStart);
      int n = static_cast<int>(runs.size());
      if (n == fail_at) return errors::Fail(fail);
      return n == done_at;
    };
  }
};

std::vector<Duration> Secs(std::initializer_list<int> s) {
  std::vector<Duration> out;
  for (int v : s) out.push_back(seconds(v));
  return out;
}

TEST(PollImmediateTest, RunsAtOnceThenEachIntervalAndOnceMoreAtTheLimit) {
  Poll p;
  errors::Error err = PollImmediate(seconds(5), seconds(12), p.Condition(), p.clock);
  EXPECT_EQ(p.runs, Secs({0, 5, 10, 12}));
  EXPECT_EQ(err, ErrWaitTimeout());  // alone, never joined
  EXPECT_EQ(err.Message(), "timed out waiting for the condition");
  EXPECT_EQ(p.clock->PendingTimers(), 0u);  // ticker and timer stopped
}

TEST(PollImmediateTest, OutcomesOfTheCondition) {
  errors::Error boom = errors::New("boom");
  struct Case {
    const char* name;
    int done_at;
    int fail_at;
    Duration timeout;
    std::vector<Duration> want_runs;
    bool want_error;
  };
  const Case cases[] = {
      {"done at once, no tick", 1, 0, seconds(12), Secs({0}), false},
      {"done on the third run", 3, 0, seconds(12), Secs({0, 5, 10}), false},
      {"failure on the first run", 0, 1, seconds(12), Secs({0}), true},
      {"failure on a later run", 0, 2, seconds(12), Secs({0, 5}), true},
      {"no limit polls until done", 10, 0, Duration::zero(),
       Secs({0, 5, 10, 15, 20, 25, 30, 35, 40, 45}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Poll p;
    errors::Error err =
        PollImmediate(seconds(5), c.timeout, p.Condition(c.done_at, boom, c.fail_at), p.clock);
    EXPECT_EQ(p.runs, c.want_runs);
    if (c.want_error) {
      EXPECT_EQ(err, boom);  // unchanged
    } else {
      EXPECT_FALSE(err) << err.Message();
    }
    EXPECT_EQ(p.clock->PendingTimers(), 0u);
  }
}

TEST(PollImmediateTest, ASlowConditionSkipsTheTicksItOverlaps) {
  Poll p;
  auto condition = [&]() -> errors::Result<bool> {
    p.runs.push_back(p.clock->Now() - clock::FakeClock::kDefaultStart);
    if (p.runs.size() == 2) p.clock->Advance(seconds(12));  // runs from 5 s to 17 s
    return p.runs.size() == 3;
  };
  EXPECT_FALSE(PollImmediate(seconds(5), Duration::zero(), condition, p.clock));
  EXPECT_EQ(p.runs, Secs({0, 5, 20}));
}

TEST(PollImmediateTest, RejectsANonPositiveInterval) {
  Poll p;
  errors::Error err = PollImmediate(Duration::zero(), seconds(1), p.Condition(1), p.clock);
  EXPECT_EQ(err.Message(), "non-positive interval for poll");
  EXPECT_TRUE(p.runs.empty());
}

TEST(PollImmediateTest, WorksOnTheRealClock) {
  int runs = 0;
  errors::Error err = PollImmediate(std::chrono::milliseconds(1), Duration::zero(), [&] {
    return errors::Result<bool>(++runs == 3);
  });
  EXPECT_FALSE(err);
  EXPECT_EQ(runs, 3);
}

TEST(PollImmediateWithContextTest, ContextEndingWhileWaitingJoinsItsError) {
  Poll p;
  auto logger = std::make_shared<RecordingLogger>();
  context::Context base = context::WithLogger(context::WithClock(context::Background(), p.clock), logger);
  auto [ctx, cancel] = context::WithTimeout(base, seconds(7));

  errors::Error err = PollImmediateWithContext(ctx, seconds(5), seconds(60), WithContext(p.Condition()));
  EXPECT_EQ(p.runs, Secs({0, 5}));
  EXPECT_EQ(err.Message(), "timed out waiting for the condition\ncontext deadline exceeded");
  EXPECT_TRUE(errors::Is(err, ErrWaitTimeout()));
  EXPECT_TRUE(errors::Is(err, context::ErrDeadlineExceeded()));
  ASSERT_EQ(logger->entries.size(), 1u);
  EXPECT_EQ(logger->entries[0].message, "returning ErrWaitTimeout from WaitForWithContext due to ctx.Done");
  EXPECT_EQ(logger->entries[0].error, "context deadline exceeded");
}

TEST(PollImmediateWithContextTest, ContextEndedBeforeTheTickingStarts) {
  Poll p;
  auto logger = std::make_shared<RecordingLogger>();
  auto [ctx, cancel] = context::WithCancel(
      context::WithLogger(context::WithClock(context::Background(), p.clock), logger));
  cancel();
  errors::Error err = PollImmediateWithContext(ctx, seconds(5), seconds(12), WithContext(p.Condition()));
  EXPECT_EQ(p.runs, Secs({0}));  // the first run still happens
  EXPECT_EQ(err.Message(), "timed out waiting for the condition\ncontext canceled");
  ASSERT_EQ(logger->entries.size(), 1u);
  EXPECT_EQ(logger->entries[0].message, "returning ErrWaitTimeout from poll");
  EXPECT_EQ(logger->entries[0].error, "context canceled");
}

TEST(PollImmediateWithContextTest, TimeoutIsLoggedAndTheConditionSeesTheContext) {
  Poll p;
  auto logger = std::make_shared<RecordingLogger>();
  static const context::Key<int> kTag("tag");
  context::Context ctx = context::WithValue(
      context::WithLogger(context::WithClock(context::Background(), p.clock), logger), kTag, 42);
  int tagged = 0;
  errors::Error err = PollImmediateWithContext(
      ctx, seconds(5), seconds(6), [&](const context::Context& c) -> errors::Result<bool> {
        if (c.Value(kTag) && *c.Value(kTag) == 42) ++tagged;
        return false;
      });
  EXPECT_EQ(err, ErrWaitTimeout());
  EXPECT_EQ(tagged, 3);  // 0, 5 and 6 s
  ASSERT_EQ(logger->entries.size(), 1u);
  EXPECT_EQ(logger->entries[0].message, "returning ErrWaitTimeout from WaitForWithContext due to !open");
  EXPECT_EQ(logger->entries[0].error, "");
}

TEST(PollerTest, ClosesAtTheLimitAndWhenItsContextEnds) {
  auto fake = std::make_shared<clock::FakeClock>();
  context::Context base = context::WithClock(context::Background(), fake);

  task::Channel<Tick> limited = poller(seconds(5), seconds(12))(base);
  fake->Advance(seconds(12));
  EXPECT_TRUE(limited.closed());
  EXPECT_EQ(fake->PendingTimers(), 0u);

  auto [ctx, cancel] = context::WithCancel(base);
  task::Channel<Tick> unlimited = poller(seconds(5), Duration::zero())(ctx);
  fake->Advance(seconds(60));
  EXPECT_FALSE(unlimited.closed());
  cancel();
  EXPECT_TRUE(unlimited.closed());
  EXPECT_EQ(fake->PendingTimers(), 0u);
}

}  // namespace
}  // namespace corvane::lib::wait
