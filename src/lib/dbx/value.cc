#include "lib/dbx/value.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "lib/timex/civil.h"

namespace corvane::lib::dbx {
namespace {

using errors::New;

constexpr char kHex[] = "0123456789abcdef";

Error NullInto(std::string_view type) { return New("cannot scan NULL into {}", type); }

template <typename T>
Error ScanInteger(const Cell& c, T* out, std::string_view type) {
  if (c.null) return NullInto(type);
  T v{};
  auto [p, ec] = std::from_chars(c.text.data(), c.text.data() + c.text.size(), v);
  if (ec != std::errc() || p != c.text.data() + c.text.size()) {
    return New("converting \"{}\" to {}: invalid syntax", c.text, type);
  }
  *out = v;
  return {};
}

template <typename T>
Result<T> ParseFloat(std::string_view s, std::string_view type) {
  if (s == "NaN") return std::numeric_limits<T>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<T>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<T>::infinity();
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) {
    return errors::Fail(New("converting \"{}\" to {}: invalid syntax", s, type));
  }
  return v;
}

template <typename T>
std::string FormatFloatT(T v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits at s[*i].
bool Digits(std::string_view s, size_t* i, size_t n, int* out) {
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    if (*i >= s.size() || !IsDigit(s[*i])) return false;
    v = v * 10 + (s[(*i)++] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

// --- Time -------------------------------------------------------------------

namespace {

constexpr std::int64_t kMicrosPerDay = std::int64_t{86400} * 1000000;

}  // namespace

Time Time::Now() {
  using namespace std::chrono;
  return Time(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::string Time::String() const {
  // Floor division: an instant before 1970 counts its day back from there.
  std::int64_t days = us_ / kMicrosPerDay;
  std::int64_t micros = us_ % kMicrosPerDay;
  if (micros < 0) {
    micros += kMicrosPerDay;
    --days;
  }
  const timex::CivilDate date = timex::CivilFromDays(days);
  const std::int64_t secs = micros / 1000000;
  const bool bc = date.year <= 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02lld:%02lld:%02lld.%06lld+00%s",
                static_cast<long long>(bc ? 1 - date.year : date.year), date.month, date.day,
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60), static_cast<long long>(micros % 1000000), bc ? " BC" : "");
  return buf;
}

Result<Time> Time::Parse(std::string_view s) {
  auto bad = [&] { return errors::Fail(New("parsing time \"{}\": invalid syntax", s)); };
  size_t i = 0;
  std::int64_t y = 0;
  size_t ystart = i;
  // No year the server writes has more than 6 digits.
  while (i < s.size() && IsDigit(s[i]) && i - ystart < 9) y = y * 10 + (s[i++] - '0');
  if (i - ystart < 4 || i >= s.size() || s[i] != '-') return bad();
  ++i;
  int mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (!Digits(s, &i, 2, &mo) || i >= s.size() || s[i++] != '-' || !Digits(s, &i, 2, &d)) return bad();
  if (i >= s.size() || (s[i] != ' ' && s[i] != 'T')) return bad();
  ++i;
  if (!Digits(s, &i, 2, &h) || i >= s.size() || s[i++] != ':' || !Digits(s, &i, 2, &mi) ||
      i >= s.size() || s[i++] != ':' || !Digits(s, &i, 2, &se)) {
    return bad();
  }
  std::int64_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int n = 0;
    while (i < s.size() && IsDigit(s[i])) {
      if (n < 6) frac = frac * 10 + (s[i] - '0');
      ++n;
      ++i;
    }
    if (n == 0) return bad();
    for (; n < 6; ++n) frac *= 10;
  }
  std::int64_t offset = 0;  // seconds east of UTC
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int sign = s[i++] == '-' ? -1 : 1;
    int oh = 0, om = 0, os = 0;
    if (!Digits(s, &i, 2, &oh)) return bad();
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!Digits(s, &i, 2, &om)) return bad();
      if (i < s.size() && s[i] == ':') {
        ++i;
        if (!Digits(s, &i, 2, &os)) return bad();
      }
    }
    offset = sign * (oh * 3600 + om * 60 + os);
  }
  bool bc = false;
  if (s.substr(i) == " BC") {
    bc = true;
    i += 3;
  }
  if (i != s.size() || h > 24 || mi > 59 || se > 60) return bad();
  if (bc) y = 1 - y;
  if (mo < 1 || mo > 12 || d < 1 || d > timex::DaysInMonth(y, mo)) return bad();
  // At most nine digits of years: the seconds fit, the microseconds may not.
  std::int64_t secs = timex::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se - offset;
  // Before 1970 the second's fraction counts back from the next second, so
  // that the earliest instant a time holds is not taken for one before it.
  if (secs < 0 && frac > 0) {
    ++secs;
    frac -= 1000000;
  }
  std::int64_t us = 0;
  if (__builtin_mul_overflow(secs, std::int64_t{1000000}, &us) || __builtin_add_overflow(us, frac, &us)) {
    return errors::Fail(New("parsing time \"{}\": out of the range a time holds", s));
  }
  return Time(us);
}

// --- Decimal ------------------------------------------------------------------

Result<Decimal> Decimal::Parse(std::string_view s) {
  auto bad = [&] { return errors::Fail(New("parsing decimal \"{}\": invalid syntax", s)); };
  Decimal d;
  if (s == "NaN" || s == "Infinity" || s == "-Infinity") {
    d.text_ = std::string(s);
    return d;
  }
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return bad();
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp;
    if (exp == 0) return bad();
  }
  if (i != s.size()) return bad();
  d.text_ = std::string(s);
  return d;
}

// --- arrays -------------------------------------------------------------------

void AppendQuotedElement(std::string* out, std::string_view text) {
  *out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') *out += '\\';
    *out += c;
  }
  *out += '"';
}

namespace {

void AppendUint32(std::string* out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out->append(bytes, 4);
}

}  // namespace

TextArrayWriter::TextArrayWriter(std::size_t n) {
  constexpr std::uint32_t kTextType = 25;
  // Dimensions, the null flag (set by Finish), the element type; then the
  // one dimension's length and lower bound, for an array of any elements.
  AppendUint32(&out_, n ? 1 : 0);
  AppendUint32(&out_, 0);
  AppendUint32(&out_, kTextType);
  if (n) {
    AppendUint32(&out_, static_cast<std::uint32_t>(n));
    AppendUint32(&out_, 1);
  }
}

void TextArrayWriter::Add(std::string_view text) {
  AppendUint32(&out_, static_cast<std::uint32_t>(text.size()));
  out_ += text;
}

void TextArrayWriter::AddNull() {
  AppendUint32(&out_, 0xFFFFFFFFu);
  nulls_ = true;
}

Value TextArrayWriter::Finish() && {
  if (nulls_) out_[7] = 1;
  Value v = Value::Binary(std::move(out_));
  v.type = kTextArrayType;
  return v;
}

std::string FormatTextArray(const std::vector<std::string>& elems) {
  std::string out = "{";
  for (size_t i = 0; i < elems.size(); ++i) {
    if (i) out += ',';
    AppendQuotedElement(&out, elems[i]);
  }
  out += '}';
  return out;
}

Result<std::vector<std::string>> ParseTextArray(std::string_view s) {
  // The text is as long as the list it holds: an error names the reason and
  // the place, and shows no more of the text than its first bytes, cut where
  // a character begins.
  auto bad = [&](std::string_view why, std::size_t at) {
    constexpr std::size_t kShown = 16;
    std::size_t cut = std::min(s.size(), kShown);
    while (cut > 0 && cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return errors::Fail(New("parsing array \"{}{}\": {} at byte {}", s.substr(0, cut), cut < s.size() ? "..." : "",
                            why, at));
  };
  size_t i = 0;
  if (!s.empty() && s[0] == '[') {  // dimension decoration "[1:2]="
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) return bad("invalid syntax", 0);
    i = eq + 1;
  }
  if (i >= s.size() || s[i] != '{') return bad("invalid syntax", i);
  if (s.back() != '}') return bad("invalid syntax", s.size() - 1);
  ++i;
  std::vector<std::string> out;
  const size_t end = s.size() - 1;
  if (i == end) return out;
  while (true) {
    while (i < end && s[i] == ' ') ++i;
    if (i < end && s[i] == '{') return bad("multi-dimensional arrays are not supported", i);
    std::string elem;
    const size_t start = i;
    if (i < end && s[i] == '"') {
      ++i;
      while (true) {
        if (i >= end) return bad("unterminated quoted element", start);
        char c = s[i++];
        if (c == '"') break;
        if (c == '\\') {
          if (i >= end) return bad("unterminated quoted element", start);
          c = s[i++];
        }
        elem += c;
      }
      while (i < end && s[i] == ' ') ++i;
    } else {
      while (i < end && s[i] != ',') ++i;
      std::string_view raw = s.substr(start, i - start);
      while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
      if (raw.empty()) return bad("empty element", start);
      if (raw.size() == 4 && (raw[0] | 0x20) == 'n' && (raw[1] | 0x20) == 'u' &&
          (raw[2] | 0x20) == 'l' && (raw[3] | 0x20) == 'l') {
        return bad("NULL elements are not supported", start);
      }
      elem = std::string(raw);
    }
    out.push_back(std::move(elem));
    if (i == end) break;
    if (s[i] != ',') return bad("invalid syntax", i);
    ++i;
  }
  return out;
}

std::string FormatFloat(double d) { return FormatFloatT(d); }
std::string FormatFloat32(float f) { return FormatFloatT(f); }

// --- Encode -------------------------------------------------------------------

Value Encode(bool b) { return Value::Text(b ? "true" : "false"); }
Value Encode(float f) { return Value::Text(FormatFloat32(f)); }
Value Encode(double d) { return Value::Text(FormatFloat(d)); }
Value Encode(const Time& t) { return Value::Text(t.String()); }
Value Encode(const Decimal& d) {
  if (d.empty()) return Value::Text("0");
  if (d.String() == "NaN") return Value::Refused(d.String(), "refusing to allow NaN into database");
  if (d.String() == "Infinity" || d.String() == "-Infinity") {
    return Value::Refused(d.String(), "refusing to allow infinity into database");
  }
  return Value::Text(d.String());
}
Value Encode(const JSON& j) {
  if (j.Text.empty()) return Value::Null();
  return Value::Text(j.Text);
}
Value Encode(const Bytes& b) { return Value::Binary(std::string(b.begin(), b.end())); }
Value Encode(const StringArray& a) {
  if (!a.Valid) {
    // Typed as the array is, so that a statement is prepared alike for both.
    Value null;
    null.type = kTextArrayType;
    return null;
  }
  TextArrayWriter w(a.Elems.size());
  for (const std::string& e : a.Elems) w.Add(e);
  return std::move(w).Finish();
}
Value Encode(const Int64Array& a) {
  if (!a.Valid) return Value::Null();
  std::string out = "{";
  for (size_t i = 0; i < a.Elems.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(a.Elems[i]);
  }
  out += '}';
  return Value::Text(std::move(out));
}

// --- Scan ---------------------------------------------------------------------

Error Scan(const Cell& c, std::string* out) {
  if (c.null) return NullInto("string");
  out->assign(c.text);
  return {};
}
Error Scan(const Cell& c, std::int16_t* out) { return ScanInteger(c, out, "int16"); }
Error Scan(const Cell& c, std::int32_t* out) { return ScanInteger(c, out, "int32"); }
Error Scan(const Cell& c, std::int64_t* out) { return ScanInteger(c, out, "int64"); }

Error Scan(const Cell& c, bool* out) {
  if (c.null) return NullInto("bool");
  if (c.text == "t" || c.text == "true") {
    *out = true;
  } else if (c.text == "f" || c.text == "false") {
    *out = false;
  } else {
    return New("converting \"{}\" to bool: invalid syntax", c.text);
  }
  return {};
}

Error Scan(const Cell& c, float* out) {
  if (c.null) return NullInto("float32");
  auto v = ParseFloat<float>(c.text, "float32");
  if (!v) return v.error();
  *out = *v;
  return {};
}

Error Scan(const Cell& c, double* out) {
  if (c.null) return NullInto("float64");
  auto v = ParseFloat<double>(c.text, "float64");
  if (!v) return v.error();
  *out = *v;
  return {};
}

Error Scan(const Cell& c, Time* out) {
  if (c.null) return NullInto("time");
  auto t = Time::Parse(c.text);
  if (!t) return t.error();
  *out = *t;
  return {};
}

Error Scan(const Cell& c, Decimal* out) {
  if (c.null) return New("null cannot be scanned into decimal");
  auto d = Decimal::Parse(c.text);
  if (!d) return d.error();
  *out = std::move(*d);
  return {};
}

Error Scan(const Cell& c, JSON* out) {
  out->Text = c.null ? std::string() : std::string(c.text);
  return {};
}

namespace {

// PostgreSQL's escape form of bytea: "\\" for a backslash, "\ooo" (octal)
// for any byte, every other byte as itself.
Error ScanEscapedBytea(std::string_view t, Bytes* out) {
  Bytes b;
  b.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\\') {
      b.push_back(static_cast<std::uint8_t>(t[i]));
    } else if (i + 1 < t.size() && t[i + 1] == '\\') {
      b.push_back('\\');
      ++i;
    } else if (i + 3 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '3' && t[i + 2] >= '0' && t[i + 2] <= '7' &&
               t[i + 3] >= '0' && t[i + 3] <= '7') {
      b.push_back(static_cast<std::uint8_t>((t[i + 1] - '0') * 64 + (t[i + 2] - '0') * 8 + (t[i + 3] - '0')));
      i += 3;
    } else {
      return New("converting bytea: invalid escape");
    }
  }
  *out = std::move(b);
  return {};
}

}  // namespace

Error Scan(const Cell& c, Bytes* out) {
  if (c.null) {
    out->clear();
    return {};
  }
  std::string_view t = c.text;
  // The escape form comes from a server session whose bytea_output the Conn
  // did not set: one a pooler handed the statement to.
  if (t.size() < 2 || t[0] != '\\' || t[1] != 'x') return ScanEscapedBytea(t, out);
  if (t.size() % 2 != 0) return New("converting bytea: expected hex form");
  Bytes b;
  b.reserve((t.size() - 2) / 2);
  auto nibble = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  for (size_t i = 2; i < t.size(); i += 2) {
    int hi = nibble(t[i]), lo = nibble(t[i + 1]);
    if (hi < 0 || lo < 0) return New("converting bytea: invalid hex digit");
    b.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  *out = std::move(b);
  return {};
}

Error Scan(const Cell& c, StringArray* out) {
  if (c.null) {
    *out = StringArray();
    return {};
  }
  auto elems = ParseTextArray(c.text);
  if (!elems) return elems.error();
  *out = StringArray(std::move(*elems));
  return {};
}

Error Scan(const Cell& c, Int64Array* out) {
  if (c.null) {
    *out = Int64Array();
    return {};
  }
  auto elems = ParseTextArray(c.text);
  if (!elems) return elems.error();
  std::vector<std::int64_t> v;
  v.reserve(elems->size());
  for (const auto& e : *elems) {
    std::int64_t n = 0;
    if (Error err = Scan(Cell{e, false}, &n)) return err;
    v.push_back(n);
  }
  *out = Int64Array(std::move(v));
  return {};
}

std::string TraceText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNull:
      return "<nil>";
    case Value::Kind::kText:
      return v.data;
    case Value::Kind::kBinary: {
      if (v.is_text_array()) {
        std::string out = "{";
        const bool whole = ForEachTextArrayElement(v.data, [&](std::string_view text, bool null) {
          if (out.size() > 1) out += ',';
          if (null) {
            out += "NULL";
          } else {
            AppendQuotedElement(&out, text);
          }
        });
        if (whole) return out + '}';
      }
      std::string out = "\\x";
      for (unsigned char ch : v.data) {
        out += kHex[ch >> 4];
        out += kHex[ch & 15];
      }
      return out;
    }
  }
  return {};
}

}  // namespace corvane::lib::dbx
