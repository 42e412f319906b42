// Points in time written as RFC 3339 text, e.g. "2024-05-01T10:20:30Z" or
// "2024-05-01T12:20:30.5+02:00".
#ifndef CORVANE_LIB_TIMEX_RFC3339_H_
#define CORVANE_LIB_TIMEX_RFC3339_H_

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::timex {

// An instant (seconds and nanoseconds since 1970-01-01T00:00:00Z, wide
// enough for year 1) and the zone offset it is shown in. Comparisons look at
// the instant only. The default value is the zero time 0001-01-01T00:00:00Z.
struct Time {
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  int64_t unix_seconds = kZeroUnixSeconds;
  int32_t nanos = 0;           // 0 to 999999999
  int32_t offset_seconds = 0;  // east of UTC

  bool IsZero() const { return unix_seconds == kZeroUnixSeconds && nanos == 0; }

  // Out-of-range instants saturate to the time_point's limits.
  static Time FromTimePoint(std::chrono::system_clock::time_point tp, int32_t offset_seconds = 0);
  std::chrono::system_clock::time_point ToTimePoint() const;

  friend bool operator==(const Time& a, const Time& b) {
    return a.unix_seconds == b.unix_seconds && a.nanos == b.nanos;
  }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.unix_seconds <=> b.unix_seconds; c != 0) return c;
    return a.nanos <=> b.nanos;
  }
};

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±hh:mm)". Fractions longer than
// nine digits are cut; offsets of 24 hours or 60 minutes are let through.
// Failures read like
// `parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006"`.
errors::Result<Time> ParseRFC3339(std::string_view text);
// The same, with the nanosecond layout named in failure texts.
errors::Result<Time> ParseRFC3339Nano(std::string_view text);

// "2006-01-02T15:04:05Z07:00": whole seconds, "Z" for a zero offset. A time
// whose offset is 24 hours or more is written in UTC, the same instant (but
// keeps its offset where its UTC year would not have four digits), so that
// what the parser took parses back to the same instant.
std::string FormatRFC3339(const Time& t);
// With up to nine fraction digits, trailing zeros (and a bare point) dropped.
std::string FormatRFC3339Nano(const Time& t);

}  // namespace corvane::lib::timex

#endif  // CORVANE_LIB_TIMEX_RFC3339_H_
