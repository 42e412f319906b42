#include "lib/pgtest/bound.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include <gtest/gtest.h>

namespace corvane::lib::pgtest {
namespace {

// Longer than the bound of dbx's testing::Returns, so that a call that one
// watches names itself first; the slowest healthy test ends in seconds.
constexpr unsigned kTestBoundSeconds = 150;

// The line the bound writes, made when the test starts (the signal's
// handler only writes it).
char hang_line[512];
std::size_t hang_line_size = 0;

void EndHanging(int) {
  (void)!write(STDERR_FILENO, hang_line, hang_line_size);
  _exit(1);
}

}  // namespace

void ArmTheBound() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const int n = std::snprintf(hang_line, sizeof hang_line, "FATAL: %s.%s has not ended %u s after it began: it hangs\n",
                              test ? test->test_suite_name() : "?", test ? test->name() : "?", kTestBoundSeconds);
  hang_line_size = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof hang_line - 1);
  struct sigaction on_alarm = {};
  on_alarm.sa_handler = EndHanging;
  sigemptyset(&on_alarm.sa_mask);
  sigaction(SIGALRM, &on_alarm, nullptr);
  alarm(kTestBoundSeconds);
}

void DisarmTheBound() { alarm(0); }

}  // namespace corvane::lib::pgtest
