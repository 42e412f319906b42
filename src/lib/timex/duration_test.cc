#include "lib/timex/duration.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace corvane::lib::timex {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(ParseDurationTest, Accepts) {
  const struct {
    const char* in;
    Duration want;
  } cases[] = {
      {"0", Duration::zero()},
      {"5s", seconds(5)},
      {"30s", seconds(30)},
      {"1478s", seconds(1478)},
      {"-5s", seconds(-5)},
      {"+5s", seconds(5)},
      {"-0", Duration::zero()},
      {"+0", Duration::zero()},
      {"5.0s", seconds(5)},
      {"5.6s", milliseconds(5600)},
      {"5.s", seconds(5)},
      {".5s", milliseconds(500)},
      {"1.004s", milliseconds(1004)},
      {"100.00100s", milliseconds(100001)},
      {"10ns", nanoseconds(10)},
      {"11us", microseconds(11)},
      {"12\xC2\xB5s", microseconds(12)},  // micro sign
      {"12\xCE\xBCs", microseconds(12)},  // Greek mu
      {"13ms", milliseconds(13)},
      {"15m", minutes(15)},
      {"16h", hours(16)},
      {"3h30m", minutes(210)},
      {"1m30s", seconds(90)},
      {"2h45m", minutes(165)},
      {"300ms", milliseconds(300)},
      {"10.5s4m", minutes(4) + milliseconds(10500)},
      {"-2m3.4s", -(minutes(2) + milliseconds(3400))},
      {"1h2m3s4ms5us6ns", hours(1) + minutes(2) + seconds(3) + milliseconds(4) + microseconds(5) + nanoseconds(6)},
      {"39h9m14.425s", hours(39) + minutes(9) + milliseconds(14425)},
      {"52763797000ns", nanoseconds(52763797000)},
      {"0.3333333333333333333h", minutes(20)},
      {"9007199254740993ns", nanoseconds((int64_t{1} << 53) + 1)},
      {"9223372036854775807ns", nanoseconds(kMax)},
      {"9223372036854775.807us", nanoseconds(kMax)},
      {"9223372036854ms775us807ns", nanoseconds(kMax)},
      {"-9223372036854775808ns", nanoseconds(kMin)},
      {"-9223372036854775.808us", nanoseconds(kMin)},
      {"-2562047h47m16.854775808s", nanoseconds(kMin)},
      // Sums of terms up to the ends of the range.
      {"4611686018427387904ns4611686018427387903ns", nanoseconds(kMax)},
      {"-4611686018427387904ns4611686018427387904ns", nanoseconds(kMin)},
      {"-9223372036854775807ns1ns", nanoseconds(kMin)},
      {"-9223372036854775807ns.001us", nanoseconds(kMin)},
      {"0.100000000000000000000h", minutes(6)},
      {"0.830103483285477580700h", minutes(49) + nanoseconds(48372539827)},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.in);
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().Message();
    EXPECT_EQ(got->count(), c.want.count()) << c.in;
  }
}

TEST(ParseDurationTest, RejectsWithTheSameTexts) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", R"(time: invalid duration "")"},
      {"5", R"(time: missing unit in duration "5")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".", R"(time: invalid duration ".")"},
      {"-.", R"(time: invalid duration "-.")"},
      {".s", R"(time: invalid duration ".s")"},
      {"+.s", R"(time: invalid duration "+.s")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"1.5x3s", R"(time: unknown unit "x" in duration "1.5x3s")"},
      {"5s ", R"(time: unknown unit "s " in duration "5s ")"},
      {"1\xC2\xB5", R"(time: unknown unit "\xc2\xb5" in duration "1\xc2\xb5")"},
      {"3\xff", R"(time: unknown unit "\xff" in duration "3\xff")"},
      {"1\"s", R"(time: unknown unit "\"s" in duration "1\"s")"},
      {"1\\s", R"(time: unknown unit "\\s" in duration "1\\s")"},
      // Every byte that is not printable ASCII as \xNN.
      {"1\x7f", R"(time: unknown unit "\x7f" in duration "1\x7f")"},
      {"1\t", R"(time: unknown unit "\x09" in duration "1\x09")"},
      {"1\x85", R"(time: unknown unit "\x85" in duration "1\x85")"},
      {"1\xC2\x85", R"(time: unknown unit "\xc2\x85" in duration "1\xc2\x85")"},  // C1 control NEL
      {"1\xC3\xA9", R"(time: unknown unit "\xc3\xa9" in duration "1\xc3\xa9")"},
      {"1\xE2\x82", R"(time: unknown unit "\xe2\x82" in duration "1\xe2\x82")"},  // cut short
      {"1\xED\xA0\x80", R"(time: unknown unit "\xed\xa0\x80" in duration "1\xed\xa0\x80")"},  // surrogate
      {"3000000h", R"(time: invalid duration "3000000h")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"9223372036854775.808us", R"(time: invalid duration "9223372036854775.808us")"},
      {"9223372036854ms775us808ns", R"(time: invalid duration "9223372036854ms775us808ns")"},
      {"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
      // A sum is refused once it passes the range, also where it would
      // wrap to a small value.
      {"4611686018427387904ns4611686018427387904ns",
       R"(time: invalid duration "4611686018427387904ns4611686018427387904ns")"},
      {"-4611686018427387904ns4611686018427387905ns",
       R"(time: invalid duration "-4611686018427387904ns4611686018427387905ns")"},
      {"9223372036854775808ns9223372036854775808ns",
       R"(time: invalid duration "9223372036854775808ns9223372036854775808ns")"},
      {"9223372036854775808ns9223372036854775808ns1s",
       R"(time: invalid duration "9223372036854775808ns9223372036854775808ns1s")"},
      {"-9223372036854775808ns9223372036854775808ns",
       R"(time: invalid duration "-9223372036854775808ns9223372036854775808ns")"},
      {"-9223372036854775807ns1ns9223372036854775808ns",
       R"(time: invalid duration "-9223372036854775807ns1ns9223372036854775808ns")"},
      {"-9223372036854775.808us9223372036854775808ns",
       R"(time: invalid duration "-9223372036854775.808us9223372036854775808ns")"},
      {"+9223372036854775808ns9223372036854775808ns0s",
       R"(time: invalid duration "+9223372036854775808ns9223372036854775808ns0s")"},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().Message(), c.want) << c.in;
  }
}

TEST(FormatDurationTest, Table) {
  const struct {
    Duration in;
    const char* want;
  } cases[] = {
      {Duration::zero(), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(-1), "-1ns"},
      {nanoseconds(1100), "1.1\xC2\xB5s"},
      {microseconds(2), "2\xC2\xB5s"},
      {nanoseconds(2200000), "2.2ms"},
      {milliseconds(300), "300ms"},
      {milliseconds(1500), "1.5s"},
      {milliseconds(3300), "3.3s"},
      {seconds(5), "5s"},
      {seconds(30), "30s"},
      {seconds(90), "1m30s"},
      {minutes(4) + seconds(5), "4m5s"},
      {minutes(4) + milliseconds(5001), "4m5.001s"},
      {hours(5) + minutes(6) + milliseconds(7001), "5h6m7.001s"},
      {minutes(8) + nanoseconds(1), "8m0.000000001s"},
      {hours(1), "1h0m0s"},
      {-hours(1), "-1h0m0s"},
      {nanoseconds(kMax), "2562047h47m16.854775807s"},
      {nanoseconds(kMin), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.in), c.want) << c.in.count();
    // Every printed form parses back to the same value.
    auto back = ParseDuration(FormatDuration(c.in));
    ASSERT_TRUE(back.has_value()) << c.want;
    EXPECT_EQ(back->count(), c.in.count());
  }
}

}  // namespace
}  // namespace corvane::lib::timex
