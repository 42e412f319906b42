#include "lib/task/channel.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::lib::task {
namespace {

using context::Background;
using std::chrono::seconds;

// A context whose waits move a fake clock straight to its next timer.
struct FakeTime {
  std::shared_ptr<clock::FakeClock> clock =
      std::make_shared<clock::FakeClock>(clock::FakeClock::kDefaultStart, true);
  context::Context ctx = context::WithClock(Background(), clock);
};

TEST(ChannelTest, UnbufferedTrySendNeedsAWaitingReceiver) {
  Channel<int> ch;
  EXPECT_FALSE(ch.TrySend(1));
  EXPECT_FALSE(ch.TryReceive());

  // The timer fires only once the receiver below is blocked.
  FakeTime t;
  bool sent = false;
  auto timer = t.clock->AfterFunc(seconds(1), [&] { sent = ch.TrySend(7); });
  auto got = ch.Receive(t.ctx);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::optional<int>(7));
  EXPECT_TRUE(sent);
  // Only one value fits per waiting receiver.
  EXPECT_FALSE(ch.TrySend(8));
}

TEST(ChannelTest, BlockingHandOverKeepsOrder) {
  Channel<std::string> ch;
  std::jthread producer([ch]() mutable {
    for (int i = 0; i < 100; ++i) ASSERT_FALSE(ch.Send(std::to_string(i)));
    ch.Close();
  });
  std::vector<std::string> got;
  while (auto v = ch.Receive()) got.push_back(*v);
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], std::to_string(i));
}

TEST(ChannelTest, BufferedHoldsUpToCapacityAndDrainsAfterClose) {
  Channel<int> ch(2);
  EXPECT_TRUE(ch.TrySend(1));
  EXPECT_TRUE(ch.TrySend(2));
  EXPECT_FALSE(ch.TrySend(3));
  ch.Close();
  ch.Close();
  EXPECT_TRUE(ch.closed());
  EXPECT_FALSE(ch.TrySend(4));
  EXPECT_EQ(ch.Send(5), ErrClosed());
  EXPECT_EQ(ErrClosed().Message(), "send on closed channel");
  EXPECT_EQ(ch.Receive(), std::optional<int>(1));
  EXPECT_EQ(ch.Receive(), std::optional<int>(2));
  EXPECT_EQ(ch.Receive(), std::nullopt);
  EXPECT_EQ(ch.Receive(), std::nullopt);
}

TEST(ChannelTest, BlockedOperationsEndWithTheContext) {
  FakeTime t;
  Channel<int> ch;

  auto [recv_ctx, cancel_recv] = context::WithTimeout(t.ctx, seconds(5));
  auto got = ch.Receive(recv_ctx);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), context::ErrDeadlineExceeded());

  auto [send_ctx, cancel_send] = context::WithTimeout(t.ctx, seconds(5));
  EXPECT_EQ(ch.Send(send_ctx, 1), context::ErrDeadlineExceeded());
  EXPECT_EQ(t.clock->Now() - clock::FakeClock::kDefaultStart, seconds(10));

  auto [cancelled, cancel] = context::WithCancel(Background());
  cancel();
  EXPECT_EQ(ch.Receive(cancelled).error(), context::ErrCanceled());
}

// A sender that waits leaves its value with the channel; a value that was
// not taken when the sender's wait ends goes back with it, so no receiver
// gets a value whose Send failed.
TEST(ChannelTest, AWaitingSenderTakesBackAValueNotTaken) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close);
    for (size_t capacity : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(capacity);
      FakeTime t;
      Channel<int> ch(capacity);
      if (capacity == 1) {
        ASSERT_TRUE(ch.TrySend(1));
      }
      auto [ctx, cancel] = context::WithTimeout(t.ctx, seconds(5));
      // The timer fires only once the sender below is blocked.
      auto timer = t.clock->AfterFunc(seconds(1), [&, ch]() mutable {
        if (close) ch.Close();
      });
      EXPECT_EQ(ch.Send(ctx, 2), close ? ErrClosed() : context::ErrDeadlineExceeded());
      if (capacity == 1) {
        EXPECT_EQ(ch.TryReceive(), std::optional<int>(1));
      }
      EXPECT_EQ(ch.TryReceive(), std::nullopt);
    }
  }
}

// A value left by a waiting sender is taken by a receiver that comes later,
// and the sender returns only then; in a buffered channel the value moves
// into the room that a receive makes.
TEST(ChannelTest, AWaitingSendersValueIsTakenInOrder) {
  for (size_t capacity : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(capacity);
    FakeTime t;
    Channel<int> ch(capacity);
    if (capacity == 1) {
      ASSERT_TRUE(ch.TrySend(1));
    }
    // The timer fires only once the sender below is blocked.
    std::optional<int> got;
    auto timer = t.clock->AfterFunc(seconds(1), [&, ch]() mutable { got = ch.TryReceive(); });
    EXPECT_FALSE(ch.Send(t.ctx, 2));
    EXPECT_EQ(got, std::optional<int>(capacity == 1 ? 1 : 2));
    if (capacity == 1) {
      EXPECT_EQ(ch.TryReceive(), std::optional<int>(2));
    }
    EXPECT_EQ(ch.TryReceive(), std::nullopt);
  }
}

TEST(ChannelTest, AReadyValueWinsOverAnEndedContext) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.TrySend(9));
  auto [ctx, cancel] = context::WithCancel(Background());
  cancel();
  auto got = ch.Receive(ctx);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::optional<int>(9));
}

TEST(ChannelTest, CloseWakesAReceiverOnAnotherThread) {
  Channel<int> ch;
  std::optional<int> got = 0;
  std::jthread receiver([&] { got = ch.Receive(); });
  ch.Close();
  receiver.join();
  EXPECT_EQ(got, std::nullopt);
}

// Many senders and receivers on one channel, unbuffered and buffered, with
// some receivers leaving early through their context: every value sent is
// taken exactly once and nobody is left waiting for a wake-up that went to
// someone else.
TEST(ChannelTest, ManySendersAndReceiversLoseNothing) {
  for (size_t capacity : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE(capacity);
    constexpr int kSenders = 8, kReceivers = 8, kEach = 2000;
    Channel<int> ch(capacity);
    std::vector<std::vector<int>> got(kReceivers);
    {
      std::vector<std::jthread> receivers;
      for (int r = 0; r < kReceivers; ++r) {
        receivers.emplace_back([&, r] {
          // Half the receivers give up after a while, with values still coming.
          auto [ctx, cancel] = context::WithCancel(Background());
          int taken = 0;
          while (true) {
            if (r % 2 == 1 && taken == 100) cancel();
            auto v = ch.Receive(ctx);
            if (!v || !*v) break;
            got[static_cast<size_t>(r)].push_back(**v);
            ++taken;
          }
        });
      }
      {
        std::vector<std::jthread> senders;
        for (int s = 0; s < kSenders; ++s) {
          senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) ASSERT_FALSE(ch.Send(s * kEach + i));
          });
        }
      }
      ch.Close();
    }
    std::vector<int> all;
    for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kSenders * kEach));
    for (int i = 0; i < kSenders * kEach; ++i) ASSERT_EQ(all[static_cast<size_t>(i)], i);
  }
}

}  // namespace
}  // namespace corvane::lib::task
