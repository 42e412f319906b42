#include "lib/timex/rfc3339.h"

#include <gtest/gtest.h>

namespace corvane::lib::timex {
namespace {

TEST(RFC3339Test, ParsesAndKeepsTheOffset) {
  const struct {
    const char* in;
    int64_t unix_seconds;
    int32_t nanos;
    int32_t offset;
    const char* nano_form;  // FormatRFC3339Nano of the result
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0, 0, "1970-01-01T00:00:00Z"},
      {"2024-02-29T23:59:59Z", 1709251199, 0, 0, "2024-02-29T23:59:59Z"},
      {"2006-01-02T15:04:05+07:00", 1136189045, 0, 25200, "2006-01-02T15:04:05+07:00"},
      {"2006-01-02T15:04:05-07:30", 1136241245, 0, -27000, "2006-01-02T15:04:05-07:30"},
      {"2006-01-02T15:04:05.5Z", 1136214245, 500000000, 0, "2006-01-02T15:04:05.5Z"},
      {"2006-01-02T15:04:05.123456789Z", 1136214245, 123456789, 0, "2006-01-02T15:04:05.123456789Z"},
      {"2006-01-02T15:04:05.1234567891234Z", 1136214245, 123456789, 0, "2006-01-02T15:04:05.123456789Z"},
      {"2006-01-02T15:04:05,25Z", 1136214245, 250000000, 0, "2006-01-02T15:04:05.25Z"},
      {"2006-01-02T15:04:05+00:00", 1136214245, 0, 0, "2006-01-02T15:04:05Z"},
      {"2006-01-02T5:04:05Z", 1136178245, 0, 0, "2006-01-02T05:04:05Z"},
      {"0001-01-01T00:00:00Z", Time::kZeroUnixSeconds, 0, 0, "0001-01-01T00:00:00Z"},
      {"1969-12-31T23:59:59.999999999Z", -1, 999999999, 0, "1969-12-31T23:59:59.999999999Z"},
      {"9999-12-31T23:59:59Z", 253402300799, 0, 0, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    auto got = ParseRFC3339(c.in);
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().Message();
    EXPECT_EQ(got->unix_seconds, c.unix_seconds) << c.in;
    EXPECT_EQ(got->nanos, c.nanos) << c.in;
    EXPECT_EQ(got->offset_seconds, c.offset) << c.in;
    EXPECT_EQ(FormatRFC3339Nano(*got), c.nano_form) << c.in;
    auto nano = ParseRFC3339Nano(c.in);
    ASSERT_TRUE(nano.has_value());
    EXPECT_EQ(*nano, *got);
  }
}

TEST(RFC3339Test, RejectsWithTheParserTexts) {
  const std::string layout = R"( as "2006-01-02T15:04:05Z07:00": )";
  const struct {
    const char* in;
    std::string want;
  } cases[] = {
      {"", R"(parsing time "")" + layout + R"(cannot parse "" as "2006")"},
      {"yesterday", R"(parsing time "yesterday")" + layout + R"(cannot parse "yesterday" as "2006")"},
      {"2006/01/02T15:04:05Z", R"(parsing time "2006/01/02T15:04:05Z")" + layout + R"(cannot parse "/01/02T15:04:05Z" as "-")"},
      {"2006-1-02T15:04:05Z", R"(parsing time "2006-1-02T15:04:05Z")" + layout + R"(cannot parse "1-02T15:04:05Z" as "01")"},
      {"2006-01-02 15:04:05Z", R"(parsing time "2006-01-02 15:04:05Z")" + layout + R"(cannot parse " 15:04:05Z" as "T")"},
      {"2006-01-02t15:04:05Z", R"(parsing time "2006-01-02t15:04:05Z")" + layout + R"(cannot parse "t15:04:05Z" as "T")"},
      {"2006-01-02T15:04Z", R"(parsing time "2006-01-02T15:04Z")" + layout + R"(cannot parse "Z" as ":")"},
      {"2006-01-02T15:04:05", R"(parsing time "2006-01-02T15:04:05")" + layout + R"(cannot parse "" as "Z07:00")"},
      {"2006-01-02T15:04:05+0700", R"(parsing time "2006-01-02T15:04:05+0700")" + layout + R"(cannot parse "+0700" as "Z07:00")"},
      {"2006-01-02T15:04:05 07:00", R"(parsing time "2006-01-02T15:04:05 07:00")" + layout + R"(cannot parse " 07:00" as "Z07:00")"},
      {"2006-13-02T15:04:05Z", R"(parsing time "2006-13-02T15:04:05Z": month out of range)"},
      {"2006-02-30T15:04:05Z", R"(parsing time "2006-02-30T15:04:05Z": day out of range)"},
      {"2006-01-00T15:04:05Z", R"(parsing time "2006-01-00T15:04:05Z": day out of range)"},
      {"2006-01-02T24:04:05Z", R"(parsing time "2006-01-02T24:04:05Z": hour out of range)"},
      {"2006-01-02T15:60:05Z", R"(parsing time "2006-01-02T15:60:05Z": minute out of range)"},
      {"2006-01-02T15:04:60Z", R"(parsing time "2006-01-02T15:04:60Z": second out of range)"},
      {"2006-01-02T15:04:05+25:00", R"(parsing time "2006-01-02T15:04:05+25:00": time zone offset hour out of range)"},
      {"2006-01-02T15:04:05Z junk", R"(parsing time "2006-01-02T15:04:05Z junk": extra text: " junk")"},
      {"2006-01-02T15:04:05\xc3\xa9", "parsing time \"2006-01-02T15:04:05\\xc3\\xa9\"" + layout + "cannot parse \"\\xc3\\xa9\" as \"Z07:00\""},
  };
  for (const auto& c : cases) {
    auto got = ParseRFC3339(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().Message(), c.want) << c.in;
  }
  auto nano = ParseRFC3339Nano("x");
  ASSERT_FALSE(nano.has_value());
  EXPECT_EQ(nano.error().Message(),
            R"(parsing time "x" as "2006-01-02T15:04:05.999999999Z07:00": cannot parse "x" as "2006")");
}

TEST(RFC3339Test, Formats) {
  Time t{1136214245, 120000000, -3 * 3600};
  EXPECT_EQ(FormatRFC3339(t), "2006-01-02T12:04:05-03:00");
  EXPECT_EQ(FormatRFC3339Nano(t), "2006-01-02T12:04:05.12-03:00");
  EXPECT_EQ(FormatRFC3339(Time{}), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(Time{}.IsZero());
  EXPECT_EQ(FormatRFC3339(Time{-62198755200, 0, 0}), "-0001-01-01T00:00:00Z");
  EXPECT_EQ(FormatRFC3339(Time{253402300800, 0, 0}), "10000-01-01T00:00:00Z");
}

TEST(RFC3339Test, TimePointRoundTripAndOrder) {
  auto tp = std::chrono::system_clock::time_point(std::chrono::nanoseconds(-1500000000));
  Time t = Time::FromTimePoint(tp, 3600);
  EXPECT_EQ(t.unix_seconds, -2);
  EXPECT_EQ(t.nanos, 500000000);
  EXPECT_EQ(t.ToTimePoint(), tp);
  EXPECT_EQ(FormatRFC3339Nano(t), "1970-01-01T00:59:58.5+01:00");

  Time utc = *ParseRFC3339("2006-01-02T08:04:05Z");
  Time plus7 = *ParseRFC3339("2006-01-02T15:04:05+07:00");
  EXPECT_EQ(utc, plus7);  // the same instant
  EXPECT_LT(Time{}, utc);
  EXPECT_EQ(Time{}.ToTimePoint(), std::chrono::system_clock::time_point::min());
}

}  // namespace
}  // namespace corvane::lib::timex
