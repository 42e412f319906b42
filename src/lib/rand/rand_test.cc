#include "lib/rand/rand.h"

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace corvane::lib::rand {
namespace {

TEST(RandTest, ShortHexIsEightDigitsOf31Bits) {
  std::set<char> first;
  std::set<std::string> seen;
  for (int i = 0; i < 4000; ++i) {
    std::string h = ShortHex();
    ASSERT_TRUE(RE2::FullMatch(h, "[0-7][0-9a-f]{7}")) << h;
    first.insert(h[0]);
    seen.insert(h);
  }
  EXPECT_EQ(first.size(), 8u);   // every leading digit 0..7 shows up
  EXPECT_GT(seen.size(), 3990u);  // practically no repeats
}

TEST(RandTest, IDSlugStartsWithALetter) {
  std::set<char> letters;
  for (int i = 0; i < 5000; ++i) {
    std::string s = IDSlug();
    ASSERT_TRUE(RE2::FullMatch(s, "[a-z][0-9a-f]{7}")) << s;
    letters.insert(s[0]);
  }
  EXPECT_EQ(letters.size(), 26u);
}

TEST(RandTest, SafeFromManyThreads) {
  std::vector<std::vector<std::string>> results(8);
  {
    std::vector<std::jthread> threads;
    for (auto& out : results) {
      threads.emplace_back([&out] {
        for (int i = 0; i < 500; ++i) out.push_back(IDSlug());
      });
    }
  }
  std::set<std::string> all;
  for (const auto& r : results) all.insert(r.begin(), r.end());
  EXPECT_GT(all.size(), 3990u);
}

}  // namespace
}  // namespace corvane::lib::rand
