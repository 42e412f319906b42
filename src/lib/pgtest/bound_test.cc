// The bound of every database test (bound.h), as each fixture that arms it
// sets it up: a test body that outlasts it, run alone in a process of its
// own (this program), is named and ended with status 1, and the bound comes
// before ctest's own timeout (CORVANE_CTEST_TIMEOUT_SECONDS, the TIMEOUT
// the build gives this test), which would end the process unnamed.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <type_traits>

#include <gtest/gtest.h>

#include "lib/dbx/testing/pgtest.h"
#include "lib/dbx/testing/program.h"
#include "lib/pgtest/pgtest.h"

namespace corvane::lib::pgtest {
namespace {

// PgTest with no tables of its own.
class PgFixture : public dbx::testing::PgTest {
 protected:
  std::string_view Ddl() const override { return ""; }
};

template <typename Fixture>
class BoundTest : public Fixture {};

struct FixtureNames {
  template <typename Fixture>
  static std::string GetName(int) {
    return std::is_same_v<Fixture, SchemaTest> ? "SchemaTest" : "PgTest";
  }
};

using Fixtures = ::testing::Types<SchemaTest, PgFixture>;
TYPED_TEST_SUITE(BoundTest, Fixtures, FixtureNames);

// Run by the test below, in a process of its own: writes how many seconds
// of the bound that the set-up armed are left, brings its end to a second
// from now, and sleeps far past it.
TYPED_TEST(BoundTest, DISABLED_OutlastsItsBound) {
  const unsigned left = alarm(1);
  std::printf("left of the bound: %u s\n", left);
  std::fflush(stdout);
  for (int i = 0; i < 20; ++i) sleep(1);
}

TYPED_TEST(BoundTest, ABodyThatOutlastsItIsNamedAndEndsTheProcessWithStatus1) {
  const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  dbx::testing::TempDir dir;
  const dbx::testing::Ran ran = dbx::testing::RunProgram(
      {self, "--gtest_filter=" + suite + ".DISABLED_OutlastsItsBound", "--gtest_also_run_disabled_tests"}, {},
      dir.path());
  EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
  std::smatch said, left;
  ASSERT_TRUE(std::regex_search(
      ran.err, said,
      std::regex("(^|\n)FATAL: " + suite + "\\.DISABLED_OutlastsItsBound has not ended ([0-9]+) s after it began: "
                 "it hangs\n")))
      << ran.err;
  ASSERT_TRUE(std::regex_search(ran.out, left, std::regex("left of the bound: ([0-9]+) s\n"))) << ran.out;
  const unsigned bound = std::stoul(said[2]), armed = std::stoul(left[1]);
  EXPECT_GT(armed, 0u) << "the set-up armed no bound";
  EXPECT_LE(armed, bound);
  EXPECT_LT(bound, CORVANE_CTEST_TIMEOUT_SECONDS);
}

}  // namespace
}  // namespace corvane::lib::pgtest
