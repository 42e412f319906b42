#include "lib/task/group.h"

#include <atomic>

#include <gtest/gtest.h>

namespace corvane::lib::task {
namespace {

TEST(GroupTest, AllSucceed) {
  Group group;
  std::atomic<int> runs{0};
  for (int i = 0; i < 5; ++i) {
    group.Go([&] {
      runs.fetch_add(1);
      return errors::Error();
    });
  }
  EXPECT_FALSE(group.Wait());
  EXPECT_EQ(runs.load(), 5);
  // Wait ends the group's context.
  EXPECT_TRUE(group.context().IsDone());
  EXPECT_EQ(group.context().Cause(), context::ErrCanceled());
}

TEST(GroupTest, FirstFailureCancelsTheOthersAndIsReturned) {
  Group group;
  errors::Error boom = errors::New("boom");
  // These end only once the group's context is cancelled.
  for (int i = 0; i < 3; ++i) {
    group.Go([&] {
      group.context().Wait();
      return errors::Wrap(group.context().Err(), "worker");
    });
  }
  group.Go([&] { return boom; });
  EXPECT_EQ(group.Wait(), boom);
  EXPECT_EQ(group.context().Err(), context::ErrCanceled());
  EXPECT_EQ(group.context().Cause(), boom);
  EXPECT_EQ(group.Wait(), boom);
}

TEST(GroupTest, TasksMayStartTasksAndParentCancelReachesThem) {
  auto [parent, cancel] = context::WithCancel(context::Background());
  Group group(parent);
  std::atomic<bool> inner_ran{false};
  group.Go([&] {
    group.Go([&] {
      inner_ran = true;
      group.context().Wait();
      return group.context().Err();
    });
    return errors::Error();
  });
  cancel();
  EXPECT_EQ(group.Wait(), context::ErrCanceled());
  EXPECT_TRUE(inner_ran.load());
}

TEST(GroupTest, DestructorWaits) {
  std::atomic<int> runs{0};
  {
    Group group;
    group.Go([&] {
      runs.fetch_add(1);
      return errors::Error();
    });
  }
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace corvane::lib::task
