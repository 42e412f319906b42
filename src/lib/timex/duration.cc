#include "lib/timex/duration.h"

#include <cstdint>
#include <optional>

namespace corvane::lib::timex {
namespace internal {

std::string QuoteTime(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    // The C0 controls, DEL, and each byte beyond ASCII, whether of a valid
    // character (a C1 control or a letter) or of invalid UTF-8.
    if (c < ' ' || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += ch;
  }
  out += '"';
  return out;
}

}  // namespace internal

namespace {

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

// Consumes leading digits; nullopt on overflow.
std::optional<uint64_t> LeadingInt(std::string_view& s) {
  uint64_t x = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (x > kMaxMagnitude / 10) return std::nullopt;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > kMaxMagnitude) return std::nullopt;
  }
  s.remove_prefix(i);
  return x;
}

// Consumes the digits of a fraction; past 63 bits it stops adding precision.
uint64_t LeadingFraction(std::string_view& s, double& scale) {
  uint64_t x = 0;
  scale = 1;
  bool overflow = false;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (overflow) continue;
    if (x > (kMaxMagnitude - 1) / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > kMaxMagnitude) {
      overflow = true;
      continue;
    }
    x = y;
    scale *= 10;
  }
  s.remove_prefix(i);
  return x;
}

std::optional<uint64_t> UnitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;  // micro sign, Greek mu
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return uint64_t{60} * 1000000000;
  if (u == "h") return uint64_t{3600} * 1000000000;
  return std::nullopt;
}

bool IsDigitOrDot(char c) { return c == '.' || (c >= '0' && c <= '9'); }

}  // namespace

errors::Result<Duration> ParseDuration(std::string_view text) {
  const std::string_view orig = text;
  auto invalid = [&] { return errors::Fail(errors::New("time: invalid duration " + internal::QuoteTime(orig))); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration::zero();
  if (s.empty()) return invalid();

  uint64_t d = 0;
  while (!s.empty()) {
    if (!IsDigitOrDot(s[0])) return invalid();
    size_t before = s.size();
    std::optional<uint64_t> v = LeadingInt(s);
    if (!v) return invalid();
    bool pre = before != s.size();
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t at = s.size();
      f = LeadingFraction(s, scale);
      post = at != s.size();
    }
    if (!pre && !post) return invalid();

    size_t i = 0;
    while (i < s.size() && !IsDigitOrDot(s[i])) ++i;
    if (i == 0) {
      return errors::Fail(errors::New("time: missing unit in duration " + internal::QuoteTime(orig)));
    }
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    std::optional<uint64_t> unit = UnitNanos(u);
    if (!unit) {
      return errors::Fail(errors::New("time: unknown unit " + internal::QuoteTime(u) + " in duration " +
                                      internal::QuoteTime(orig)));
    }
    if (*v > kMaxMagnitude / *unit) return invalid();
    uint64_t total = *v * *unit;
    if (f > 0) {
      // A double is exact enough here: at most 3.6e12 ns per hour of fraction.
      total += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(*unit) / scale));
      if (total > kMaxMagnitude) return invalid();
    }
    // d is at most 2^63 here, and so is total: their sum can reach 2^64,
    // which would wrap.
    if (total > kMaxMagnitude - d) return invalid();
    d += total;
  }
  if (neg) return Duration(static_cast<int64_t>(uint64_t{0} - d));
  if (d > kMaxMagnitude - 1) return invalid();
  return Duration(static_cast<int64_t>(d));
}

namespace {

// Writes v / 10^prec's fraction (trailing zeros and a bare point dropped)
// before `w` and returns the integer part.
uint64_t FormatFraction(char* buf, int& w, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return v;
}

void FormatInt(char* buf, int& w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

std::string FormatDuration(Duration d) {
  char buf[32];
  int w = sizeof buf;
  int64_t n = d.count();
  bool neg = n < 0;
  uint64_t u = neg ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (u < 1000000000) {
    // Under a second: the largest unit that fits, e.g. 1.2ms.
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) {
      buf[--w] = '0';
      return std::string(buf + w, sizeof buf - w);
    } else if (u < 1000) {
      buf[--w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      buf[--w] = '\xB5';  // U+00B5, the micro sign
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = FormatFraction(buf, w, u, prec);
    FormatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    u = FormatFraction(buf, w, u, 9);
    FormatInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      FormatInt(buf, w, u % 60);
      u /= 60;
      // Hours are the largest unit: days vary in length.
      if (u > 0) {
        buf[--w] = 'h';
        FormatInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

}  // namespace corvane::lib::timex
