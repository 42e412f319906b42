// Fuzz target of how the executor reads the text the server sends for a
// column: any bytes are read as each type the records hold. What reads as
// bytes (hex or escape form) and as a time is written again and reads back
// the same; nothing crashes, whatever the bytes. The binary form of a text[]
// argument, written from the bytes, reads back as the same elements. A time
// is the instant its text names, counted here on its own: a year that wraps
// (past 32767, say) reads back as itself all the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dbx/value.h"

namespace {

namespace dbx = corvane::lib::dbx;

template <typename T>
void ScanAs(const dbx::Cell& cell) {
  T out{};
  dbx::Error e = dbx::Scan(cell, &out);
  if (e && e.Message().empty()) std::abort();
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Reads `n` digits at `*i`.
bool Fixed(std::string_view s, std::size_t* i, int n, std::int64_t* out) {
  if (*i + n > s.size()) return false;
  *out = 0;
  for (int k = 0; k < n; ++k, ++*i) {
    if (!Digit(s[*i])) return false;
    *out = *out * 10 + (s[*i] - '0');
  }
  return true;
}

// Days from 1970-01-01 to the first day of `year` (0 is 1 BC): 365 a year
// and a day for each leap year between, the leap years counted from year 0,
// which is one.
__int128 DaysToYear(std::int64_t year) {
  auto leaps_before = [](__int128 y) {  // leap years in [0, y)
    auto floor_div = [](__int128 a, __int128 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return floor_div(y + 3, 4) - floor_div(y + 99, 100) + floor_div(y + 399, 400);
  };
  return (static_cast<__int128>(year) - 1970) * 365 + leaps_before(year) - leaps_before(1970);
}

bool Leap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The microseconds from 1970 to the instant a time's text names
// ("YYYY-MM-DD HH:MM:SS[.f][+HH[:MM[:SS]]][ BC]", "T" and "Z" as well), when
// it is one; counted without the reader's calendar.
std::optional<__int128> InstantOf(std::string_view s) {
  std::size_t i = 0;
  std::int64_t year = 0;
  while (i < s.size() && Digit(s[i]) && i < 9) year = year * 10 + (s[i++] - '0');
  std::int64_t mo, d, h, mi, se;
  if (i < 4 || i >= s.size() || s[i++] != '-' || !Fixed(s, &i, 2, &mo) || i >= s.size() || s[i++] != '-' ||
      !Fixed(s, &i, 2, &d) || i >= s.size() || (s[i] != ' ' && s[i] != 'T')) {
    return std::nullopt;
  }
  ++i;
  if (!Fixed(s, &i, 2, &h) || i >= s.size() || s[i++] != ':' || !Fixed(s, &i, 2, &mi) || i >= s.size() || s[i++] != ':' ||
      !Fixed(s, &i, 2, &se)) {
    return std::nullopt;
  }
  __int128 micros = 0;
  if (i < s.size() && s[i] == '.') {
    int n = 0;
    for (++i; i < s.size() && Digit(s[i]); ++i, ++n) {
      if (n < 6) micros = micros * 10 + (s[i] - '0');
    }
    if (n == 0) return std::nullopt;
    for (; n < 6; ++n) micros *= 10;
  }
  std::int64_t east = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    const int sign = s[i++] == '-' ? -1 : 1;
    std::int64_t oh = 0, om = 0, os = 0;
    if (!Fixed(s, &i, 2, &oh)) return std::nullopt;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!Fixed(s, &i, 2, &om)) return std::nullopt;
      if (i < s.size() && s[i] == ':') {
        ++i;
        if (!Fixed(s, &i, 2, &os)) return std::nullopt;
      }
    }
    east = sign * (oh * 3600 + om * 60 + os);
  }
  if (s.substr(i) == " BC") {
    year = 1 - year;
    i += 3;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (i != s.size() || mo < 1 || mo > 12 || h > 24 || mi > 59 || se > 60) return std::nullopt;
  if (d < 1 || d > kDays[mo - 1] + (mo == 2 && Leap(year))) return std::nullopt;
  __int128 days = DaysToYear(year) + d - 1;
  for (int m = 1; m < mo; ++m) days += kDays[m - 1] + (m == 2 && Leap(year));
  return ((days * 86400 + h * 3600 + mi * 60 + se) - east) * 1000000 + micros;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const dbx::Cell cell{std::string_view(reinterpret_cast<const char*>(data), size), false};
  ScanAs<std::string>(cell);
  ScanAs<std::int16_t>(cell);
  ScanAs<std::int32_t>(cell);
  ScanAs<std::int64_t>(cell);
  ScanAs<bool>(cell);
  ScanAs<float>(cell);
  ScanAs<double>(cell);
  ScanAs<dbx::Decimal>(cell);
  ScanAs<dbx::JSON>(cell);
  ScanAs<dbx::StringArray>(cell);
  ScanAs<dbx::Int64Array>(cell);

  // Any bytes walked as a binary text array stay within them; the input cut
  // at its commas into elements is written in that form and walks back to
  // the same elements.
  std::size_t walked = 0;
  dbx::ForEachTextArrayElement(cell.text, [&](std::string_view t, bool) { walked += t.size(); });
  if (walked > cell.text.size()) std::abort();
  std::vector<std::string_view> elems;
  for (std::size_t at = 0;;) {
    const std::size_t comma = cell.text.find(',', at);
    elems.push_back(cell.text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  dbx::TextArrayWriter w(elems.size());
  for (std::string_view e : elems) w.Add(e);
  const dbx::Value arr = std::move(w).Finish();
  std::size_t i = 0;
  const bool whole = dbx::ForEachTextArrayElement(arr.data, [&](std::string_view t, bool null) {
    if (null || i >= elems.size() || t != elems[i]) std::abort();
    ++i;
  });
  if (!whole || i != elems.size()) std::abort();

  dbx::Bytes bytes;
  if (!dbx::Scan(cell, &bytes)) {
    // Written in hex form, it reads back as the same bytes.
    const std::string hex = dbx::TraceText(dbx::Encode(bytes));
    dbx::Bytes again;
    if (dbx::Scan(dbx::Cell{hex, false}, &again) || again != bytes) std::abort();
  }
  dbx::Time t;
  const std::optional<__int128> instant = InstantOf(cell.text);
  if (!dbx::Scan(cell, &t)) {
    dbx::Time again;
    if (dbx::Scan(dbx::Cell{t.String(), false}, &again) || again != t) std::abort();
    // The instant the text names, not one a wrapped year or day names.
    if (!instant || *instant != t.UnixMicros()) std::abort();
  } else if (instant && *instant >= INT64_MIN && *instant <= INT64_MAX) {
    // An instant a time holds is read.
    std::abort();
  }
  return 0;
}
