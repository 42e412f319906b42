#include "lib/timex/rfc3339.h"

#include <limits>
#include <optional>

#include "lib/timex/civil.h"
#include "lib/timex/duration.h"

namespace corvane::lib::timex {
namespace {

constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";
constexpr std::string_view kLayoutNano = "2006-01-02T15:04:05.999999999Z07:00";

// a = quotient * b + remainder with 0 <= remainder < b (b > 0), for every a.
struct FloorDivision {
  int64_t quotient, remainder;
};
FloorDivision FloorDiv(int64_t a, int64_t b) {
  FloorDivision f{a / b, a % b};
  if (f.remainder < 0) {
    f.quotient -= 1;
    f.remainder += b;
  }
  return f;
}

bool IsDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// One or two digits (exactly two when `fixed`).
std::optional<int> GetNum(std::string_view& s, bool fixed) {
  if (!IsDigit(s, 0)) return std::nullopt;
  if (!IsDigit(s, 1)) {
    if (fixed) return std::nullopt;
    int v = s[0] - '0';
    s.remove_prefix(1);
    return v;
  }
  int v = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return v;
}

// The fraction ".ddd" (or ",ddd") of `n` bytes, in nanoseconds; digits past
// the ninth are cut.
int ParseNanos(std::string_view value, size_t n) {
  if (n > 10) n = 10;
  int ns = 0;
  for (size_t i = 1; i < n; ++i) ns = ns * 10 + (value[i] - '0');
  for (size_t i = n; i < 10; ++i) ns *= 10;
  return ns;
}

errors::Result<Time> Parse(std::string_view layout, std::string_view text) {
  const std::string quoted = internal::QuoteTime(text);
  auto cannot = [&](std::string_view value_elem, std::string_view layout_elem) {
    return errors::Fail(errors::New("parsing time " + quoted + " as " + internal::QuoteTime(layout) +
                                    ": cannot parse " + internal::QuoteTime(value_elem) + " as " +
                                    internal::QuoteTime(layout_elem)));
  };
  auto message = [&](const std::string& what) {
    return errors::Fail(errors::New("parsing time " + quoted + what));
  };
  auto out_of_range = [&](const char* what) {
    return message(std::string(": ") + what + " out of range");
  };

  std::string_view value = text;
  auto skip = [&](char literal) {
    if (value.empty() || value[0] != literal) return false;
    value.remove_prefix(1);
    return true;
  };

  // 2006
  if (value.size() < 4 || !IsDigit(value, 0)) return cannot(value, "2006");
  int64_t year = 0;
  for (int i = 0; i < 4; ++i) {
    if (!IsDigit(value, i)) return cannot(value, "2006");
    year = year * 10 + (value[i] - '0');
  }
  value.remove_prefix(4);
  // -01
  if (!skip('-')) return cannot(value, "-");
  std::string_view hold = value;
  std::optional<int> month = GetNum(value, true);
  if (!month) return cannot(hold, "01");
  if (*month <= 0 || *month > 12) return out_of_range("month");
  // -02
  if (!skip('-')) return cannot(value, "-");
  hold = value;
  std::optional<int> day = GetNum(value, true);
  if (!day) return cannot(hold, "02");
  // T15
  if (!skip('T')) return cannot(value, "T");
  hold = value;
  std::optional<int> hour = GetNum(value, false);
  if (!hour) return cannot(hold, "15");
  if (*hour >= 24) return out_of_range("hour");
  // :04
  if (!skip(':')) return cannot(value, ":");
  hold = value;
  std::optional<int> minute = GetNum(value, true);
  if (!minute) return cannot(hold, "04");
  if (*minute >= 60) return out_of_range("minute");
  // :05
  if (!skip(':')) return cannot(value, ":");
  hold = value;
  std::optional<int> second = GetNum(value, true);
  if (!second) return cannot(hold, "05");
  if (*second >= 60) return out_of_range("second");
  // .999999999: a fraction is taken with either layout.
  int nanos = 0;
  if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && IsDigit(value, 1)) {
    size_t n = 2;
    while (IsDigit(value, n)) ++n;
    nanos = ParseNanos(value, n);
    value.remove_prefix(n);
  }
  // Z07:00
  int32_t offset = 0;
  if (!value.empty() && value[0] == 'Z') {
    value.remove_prefix(1);
  } else {
    hold = value;
    if (value.size() < 6 || value[3] != ':') return cannot(hold, "Z07:00");
    std::string_view hh = value.substr(1, 2);
    std::string_view mm = value.substr(4, 2);
    char sign = value[0];
    value.remove_prefix(6);
    std::optional<int> oh = GetNum(hh, true);
    std::optional<int> om = oh ? GetNum(mm, true) : std::nullopt;
    int hours = oh.value_or(0);
    int minutes = om.value_or(0);
    // Offsets of 24 hours or 60 minutes are let through, as some write them.
    // A range failure is reported before a malformed one.
    const char* range = nullptr;
    if (hours > 24) range = "time zone offset hour";
    if (minutes > 60) range = "time zone offset minute";
    if (range != nullptr) return out_of_range(range);
    if (!oh || !om || (sign != '+' && sign != '-')) return cannot(hold, "Z07:00");
    offset = (hours * 60 + minutes) * 60;
    if (sign == '-') offset = -offset;
  }
  if (!value.empty()) return message(": extra text: " + internal::QuoteTime(value));
  if (*day < 1 || *day > DaysInMonth(year, *month)) return message(": day out of range");

  Time t;
  int64_t days = DaysFromCivil(year, *month, *day);
  t.unix_seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
  t.nanos = nanos;
  t.offset_seconds = offset;
  return t;
}

constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kLongestReadOffset = 25 * 3600;  // "24:60"

// The offset that `t` is written with. RFC 3339 has no offset of 24 hours or
// more, but the reader lets them through (up to 24:60): such a time is
// written in UTC, the same instant, unless its UTC year has other than four
// digits (a time within a day of 0000-01-01 or 9999-12-31), which the reader
// refuses; then it keeps its offset. A time whose local time would fall
// outside the range of the instant is written in UTC as well.
int64_t ShownOffset(const Time& t) {
  const int64_t offset = t.offset_seconds;
  int64_t local;
  if (__builtin_add_overflow(t.unix_seconds, offset, &local)) return 0;
  const int64_t magnitude = offset < 0 ? -offset : offset;
  if (magnitude < kDaySeconds) return offset;
  if (magnitude > kLongestReadOffset) return 0;
  const int64_t year = CivilFromDays(FloorDiv(t.unix_seconds, kDaySeconds).quotient).year;
  return year >= 0 && year <= 9999 ? 0 : offset;
}

std::string Format(const Time& t, bool with_fraction) {
  const int64_t offset = ShownOffset(t);
  const auto [days, secs] = FloorDiv(t.unix_seconds + offset, kDaySeconds);
  const auto [year, month, day] = CivilFromDays(days);

  std::string out;
  int64_t y = year;
  if (y < 0) {
    out += '-';
    y = -y;
  }
  std::string digits = std::to_string(y);
  if (digits.size() < 4) out.append(4 - digits.size(), '0');
  out += digits;
  auto two = [&](int64_t v) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
  };
  out += '-';
  two(month);
  out += '-';
  two(day);
  out += 'T';
  two(secs / 3600);
  out += ':';
  two(secs / 60 % 60);
  out += ':';
  two(secs % 60);
  if (with_fraction && t.nanos != 0) {
    std::string frac = std::to_string(1000000000 + t.nanos).substr(1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    int64_t zone = offset / 60;  // minutes; leftover seconds are not shown
    if (zone < 0) {
      out += '-';
      zone = -zone;
    } else {
      out += '+';
    }
    int64_t hours = zone / 60, minutes = zone % 60;
    if (hours == 25 && minutes == 0) {  // as the reader takes 25 hours
      hours = 24;
      minutes = 60;
    }
    two(hours);
    out += ':';
    two(minutes);
  }
  return out;
}

}  // namespace

Time Time::FromTimePoint(std::chrono::system_clock::time_point tp, int32_t offset_seconds) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  Time t;
  const auto [seconds, nanos] = FloorDiv(ns, 1000000000);
  t.unix_seconds = seconds;
  t.nanos = static_cast<int32_t>(nanos);
  t.offset_seconds = offset_seconds;
  return t;
}

std::chrono::system_clock::time_point Time::ToTimePoint() const {
  using std::chrono::system_clock;
  using Rep = system_clock::duration::rep;
  constexpr int64_t kPerSecond = system_clock::period::den / system_clock::period::num;
  constexpr int64_t kMaxSeconds = std::numeric_limits<Rep>::max() / kPerSecond - 1;
  if (unix_seconds > kMaxSeconds) return system_clock::time_point::max();
  if (unix_seconds < -kMaxSeconds) return system_clock::time_point::min();
  auto d = std::chrono::seconds(unix_seconds) + std::chrono::nanoseconds(nanos);
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(d));
}

errors::Result<Time> ParseRFC3339(std::string_view text) { return Parse(kLayout, text); }

errors::Result<Time> ParseRFC3339Nano(std::string_view text) { return Parse(kLayoutNano, text); }

std::string FormatRFC3339(const Time& t) { return Format(t, false); }

std::string FormatRFC3339Nano(const Time& t) { return Format(t, true); }

}  // namespace corvane::lib::timex
