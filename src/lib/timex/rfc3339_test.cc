#include "lib/timex/rfc3339.h"

#include <cstdint>
#include <limits>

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
      {"0000-01-01T00:00:00Z", -62167219200, 0, 0, "0000-01-01T00:00:00Z"},
      {"0000-02-29T00:00:00Z", -62162121600, 0, 0, "0000-02-29T00:00:00Z"},  // year 0 is a leap year
      // Offsets of 24 hours or more: RFC 3339 has no form for them, so they
      // are written in UTC, the same instant.
      {"2030-01-01T00:00:00+24:60", 1893366000, 0, 90000, "2029-12-30T23:00:00Z"},
      {"2030-01-01T00:00:00-24:60", 1893546000, 0, -90000, "2030-01-02T01:00:00Z"},
      {"2030-01-01T00:00:00+24:00", 1893369600, 0, 86400, "2029-12-31T00:00:00Z"},
      {"2030-01-01T00:00:00+23:60", 1893369600, 0, 86400, "2029-12-31T00:00:00Z"},
      {"2030-01-01T00:00:00.25+24:59", 1893366060, 250000000, 89940, "2029-12-30T23:01:00.25Z"},
      {"2030-01-01T00:00:00+00:60", 1893452400, 0, 3600, "2030-01-01T00:00:00+01:00"},
      {"2030-01-01T00:00:00-00:60", 1893459600, 0, -3600, "2030-01-01T00:00:00-01:00"},
      {"2030-01-01T00:00:00-23:59", 1893542340, 0, -86340, "2030-01-01T00:00:00-23:59"},
      {"9999-12-31T23:59:59.999999999+24:60", 253402210799, 999999999, 90000,
       "9999-12-30T22:59:59.999999999Z"},
      {"0000-01-01T00:00:00-24:60", -62167129200, 0, -90000, "0000-01-02T01:00:00Z"},
      // ... unless the UTC year would not have four digits: then they keep
      // their offset, as the parser reads it.
      {"0000-01-01T00:30:00+24:00", -62167303800, 0, 86400, "0000-01-01T00:30:00+24:00"},
      {"0000-01-01T00:00:00+24:60", -62167309200, 0, 90000, "0000-01-01T00:00:00+24:60"},
      {"9999-12-31T23:59:59.999999999-24:60", 253402390799, 999999999, -90000,
       "9999-12-31T23:59:59.999999999-24:60"},
      {"9999-12-31T23:00:00-24:59", 253402387140, 0, -89940, "9999-12-31T23:00:00-24:59"},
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
    // What was read is written in a form that reads back to the same instant.
    auto back = ParseRFC3339Nano(FormatRFC3339Nano(*got));
    ASSERT_TRUE(back.has_value()) << c.in << ": " << back.error().Message();
    EXPECT_EQ(*back, *got) << c.in;
    auto whole = ParseRFC3339(FormatRFC3339(*got));
    ASSERT_TRUE(whole.has_value()) << c.in << ": " << whole.error().Message();
    EXPECT_EQ(whole->unix_seconds, got->unix_seconds) << c.in;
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
      {"2006-01-02T15:04:05Z\x7f", R"(parsing time "2006-01-02T15:04:05Z\x7f": extra text: "\x7f")"},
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

  // Times the parser cannot give: the local time stays within the range of
  // the instant, and an offset past what the parser reads is written as UTC.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    Time in;
    const char* nano_form;
  } cases[] = {
      {Time{kMax, 999999999, 0}, "292277026596-12-04T15:30:07.999999999Z"},
      {Time{kMax, 999999999, 3600}, "292277026596-12-04T15:30:07.999999999Z"},
      {Time{kMax - 3600, 0, 3600}, "292277026596-12-04T15:30:07+01:00"},
      {Time{kMin, 0, 0}, "-292277022657-01-27T08:29:52Z"},
      {Time{kMin, 0, -3600}, "-292277022657-01-27T08:29:52Z"},
      {Time{0, 0, 26 * 3600}, "1970-01-01T00:00:00Z"},
      {Time{0, 0, std::numeric_limits<int32_t>::min()}, "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRFC3339Nano(c.in), c.nano_form) << c.nano_form;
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

  // The ends of the time_point's range.
  for (auto end : {std::chrono::system_clock::time_point::min(), std::chrono::system_clock::time_point::max()}) {
    Time at_end = Time::FromTimePoint(end);
    EXPECT_GE(at_end.nanos, 0);
    EXPECT_LT(at_end.nanos, 1000000000);
    EXPECT_EQ(at_end.ToTimePoint(), end);
  }
  EXPECT_EQ(FormatRFC3339Nano(Time::FromTimePoint(std::chrono::system_clock::time_point::min())),
            "1677-09-21T00:12:43.145224192Z");
  EXPECT_EQ(FormatRFC3339Nano(Time::FromTimePoint(std::chrono::system_clock::time_point::max())),
            "2262-04-11T23:47:16.854775807Z");
}

}  // namespace
}  // namespace corvane::lib::timex
