// Fuzz target of the time and duration readers: any text is read as an RFC
// 3339 time and as a duration. What reads, written again, reads back to the
// same value and is written the same way; a failure's text shows every byte
// that does not print as \xNN. A duration reads as the exact sum of its
// terms, and one whose sum leaves the range does not read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/timex/duration.h"
#include "lib/timex/rfc3339.h"

namespace {

namespace timex = corvane::lib::timex;

// A failure's text: not empty, with the reader's prefix, printable ASCII.
void CheckFailure(const std::string& message, std::string_view prefix) {
  if (!message.starts_with(prefix)) std::abort();
  for (char c : message) {
    if (c < ' ' || c > '~') std::abort();
  }
}

void CheckTime(std::string_view text) {
  auto nano = timex::ParseRFC3339Nano(text);
  auto whole = timex::ParseRFC3339(text);
  if (nano.has_value() != whole.has_value()) std::abort();
  if (!nano) {
    CheckFailure(nano.error().Message(), "parsing time ");
    CheckFailure(whole.error().Message(), "parsing time ");
    return;
  }
  const timex::Time t = *nano;
  if (!(*whole == t) || whole->offset_seconds != t.offset_seconds) std::abort();
  if (t.nanos < 0 || t.nanos > 999999999) std::abort();

  const std::string written = timex::FormatRFC3339Nano(t);
  auto back = timex::ParseRFC3339Nano(written);
  if (!back || !(*back == t)) std::abort();
  if (timex::FormatRFC3339Nano(*back) != written) std::abort();
  // An offset that RFC 3339 can carry is kept.
  if (t.offset_seconds > -86400 && t.offset_seconds < 86400 && back->offset_seconds != t.offset_seconds) {
    std::abort();
  }

  auto seconds = timex::ParseRFC3339(timex::FormatRFC3339(t));
  if (!seconds || seconds->unix_seconds != t.unix_seconds || seconds->nanos != 0) std::abort();
}

bool IsDigitOrDot(char c) { return c == '.' || (c >= '0' && c <= '9'); }

// A duration of several terms against its terms read one by one: when each
// term reads alone, the whole reads exactly when the sum of their
// magnitudes, taken without bounds, is in range for its sign, and then is
// that sum; past the range it is refused as a term out of range is.
void CheckSum(std::string_view text, const corvane::lib::errors::Result<timex::Duration>& d) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s == "0") return;
  __int128 sum = 0;
  while (!s.empty()) {
    size_t i = 0;
    while (i < s.size() && IsDigitOrDot(s[i])) ++i;
    const size_t digits = i;
    while (i < s.size() && !IsDigitOrDot(s[i])) ++i;
    // No number, or no unit: the whole cannot read, whatever the terms say.
    if (digits == 0 || digits == i) {
      if (d) std::abort();
      return;
    }
    // Each term read as a negative one, so that a magnitude of 2^63 reads.
    auto term = timex::ParseDuration("-" + std::string(s.substr(0, i)));
    if (!term) {
      if (d) std::abort();
      return;
    }
    sum -= static_cast<__int128>(term->count());
    s.remove_prefix(i);
  }
  const __int128 limit = neg ? (__int128{1} << 63) : (__int128{1} << 63) - 1;
  if (sum > limit) {
    if (d || d.error().Message() != "time: invalid duration " + timex::internal::QuoteTime(text)) std::abort();
    return;
  }
  if (!d || static_cast<__int128>(d->count()) != (neg ? -sum : sum)) std::abort();
}

void CheckDuration(std::string_view text) {
  auto d = timex::ParseDuration(text);
  CheckSum(text, d);
  if (!d) {
    CheckFailure(d.error().Message(), "time: ");
    return;
  }
  const std::string written = timex::FormatDuration(*d);
  auto back = timex::ParseDuration(written);
  if (!back || *back != *d) std::abort();
  if (timex::FormatDuration(*back) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckTime(text);
  CheckDuration(text);
  return 0;
}
