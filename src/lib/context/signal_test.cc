#include "lib/context/signal.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace corvane::lib::context {
namespace {

TEST(SignalTest, SignalCancelsTheContextAndStopRestoresHandlers) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &saved), 0);

  auto watched = NotifyContext(Background(), {SIGINT, SIGTERM});
  ASSERT_TRUE(watched.has_value()) << watched.error().Message();
  auto [ctx, stop] = *watched;
  EXPECT_FALSE(ctx.IsDone());

  // Only one watcher at a time.
  auto second = NotifyContext(Background(), {SIGINT});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().Message(), "a signal watcher is already active");

  ASSERT_EQ(raise(SIGTERM), 0);
  ctx.Wait();
  EXPECT_EQ(ctx.Err(), ErrCanceled());
  ASSERT_EQ(raise(SIGTERM), 0);  // absorbed while the watcher runs

  stop();
  stop();
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGTERM, &saved, nullptr);

  // A new watcher can start after the stop.
  auto again = NotifyContext(Background(), {SIGINT});
  ASSERT_TRUE(again.has_value());
  again->second();
  EXPECT_TRUE(again->first.IsDone());
}

TEST(SignalTest, ParentCancelReachesTheSignalContext) {
  auto [parent, cancel] = WithCancel(Background());
  auto watched = NotifyContext(parent, {SIGINT});
  ASSERT_TRUE(watched.has_value());
  cancel();
  EXPECT_TRUE(watched->first.IsDone());
  watched->second();
}

}  // namespace
}  // namespace corvane::lib::context
