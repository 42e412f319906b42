#include "lib/setup/slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace corvane::lib::setup {
namespace {

std::atomic<int> builds{0};

std::unique_ptr<const std::string> CountingBuild() {
  builds.fetch_add(1);
  std::this_thread::yield();  // let the other first users pile up behind it
  return std::make_unique<const std::string>("made");
}

constinit Slot<std::string> values("slottest", CountingBuild);

std::unique_ptr<const std::string> Nothing() { return nullptr; }
constinit Slot<std::string> broken("brokentest", Nothing);

TEST(SlotTest, ConcurrentFirstUseBuildsOnce) {
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::vector<const std::string*> seen(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        seen[i] = &values.Get();
      });
    }
  }
  EXPECT_EQ(builds.load(), 1);
  for (const std::string* s : seen) {
    ASSERT_EQ(s, seen[0]);
    EXPECT_EQ(*s, "made");
  }
  EXPECT_EQ(&values.Get(), seen[0]);
  EXPECT_EQ(builds.load(), 1);
}

TEST(SlotDeathTest, ABuilderThatMakesNothingStopsTheProgram) {
  EXPECT_DEATH(broken.Get(), "brokentest: its fixed values could not be made");
}

}  // namespace
}  // namespace corvane::lib::setup
