// Column value types of the data-access layers and their PostgreSQL text forms.
//
// Every type that a record field may have offers four free functions, found by
// argument-dependent lookup so that other packages (pgvectorx) can add types:
//   Value Encode(const T&)            the statement argument (text, bytes or NULL)
//   Error Scan(const Cell&, T*)       reads a result cell in PostgreSQL's text form
//   bool  IsZero(const T&)            the zero value of the non-zero-default rule
//   std::string TraceText(const T&)   through Encode: the form the debug trace prints
// Nullable types are a payload plus a `Valid` flag; not valid binds NULL.
#ifndef CORVANE_LIB_DBX_VALUE_H_
#define CORVANE_LIB_DBX_VALUE_H_

#include <compare>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"

namespace corvane::lib::dbx {

using errors::Error;
using errors::Result;

// The type of an argument in PostgreSQL's binary array form of text
// elements (text[]).
inline constexpr std::uint32_t kTextArrayType = 1009;

// One statement argument as it travels to the server.
struct Value {
  enum class Kind : std::uint8_t { kNull, kText, kBinary };
  Kind kind = Kind::kNull;
  // Bound to a secret column: the debug trace never prints it.
  bool secret = false;
  std::string data;
  // Not empty: the value may not be sent, and a statement that carries it
  // fails with this text before anything reaches the server.
  std::string refused;
  // The argument's type (a PostgreSQL type OID) where the value names it;
  // 0 leaves it to the statement. A binary value of kTextArrayType is a
  // text[] in the binary array form (TextArrayWriter), NULL or not.
  std::uint32_t type = 0;

  static Value Null() { return {}; }
  static Value Text(std::string s) { return {Kind::kText, false, std::move(s), {}}; }
  static Value Binary(std::string s) { return {Kind::kBinary, false, std::move(s), {}}; }
  // `shown` is what the debug trace prints for it.
  static Value Refused(std::string shown, std::string why) {
    return {Kind::kText, false, std::move(shown), std::move(why)};
  }
  bool is_text_array() const { return type == kTextArrayType; }
  bool is_null() const { return kind == Kind::kNull; }
  friend bool operator==(const Value&, const Value&) = default;
};

// One result cell in PostgreSQL's text form.
struct Cell {
  std::string_view text;
  bool null = true;
};

// A point in time at microsecond precision, kept in UTC as microseconds from
// 1970: from 290309-12-21 19:59:05.224192 BC to 294247-01-10 04:00:54.775807
// AD, which holds PostgreSQL's timestamptz from its first instant (4714-11-24
// BC) to past 294246 AD, but not its last years (to 294276 AD). The zero
// value is 0001-01-01 00:00:00 UTC ("no instant set").
class Time {
 public:
  // Microseconds from 1970-01-01 to 0001-01-01.
  static constexpr std::int64_t kZeroMicros = -62135596800LL * 1000000LL;

  constexpr Time() = default;
  static constexpr Time FromUnixMicros(std::int64_t us) { return Time(us); }
  // The current time, truncated to microseconds.
  static Time Now();
  // Reads "YYYY-MM-DD HH:MM:SS[.ffffff][+HH[:MM[:SS]]][ BC]" (PostgreSQL's
  // ISO output, with a year of four digits or more; a missing offset means
  // UTC) and RFC 3339 ("T", "Z"). An instant a Time cannot hold fails,
  // naming the text: `parsing time "...": out of the range a time holds`.
  static Result<Time> Parse(std::string_view text);

  constexpr std::int64_t UnixMicros() const { return us_; }
  constexpr bool IsZero() const { return us_ == kZeroMicros; }
  // "YYYY-MM-DD HH:MM:SS.ffffff+00[ BC]", accepted by PostgreSQL as
  // timestamptz (the year has more digits past 9999).
  std::string String() const;

  friend constexpr auto operator<=>(const Time&, const Time&) = default;

 private:
  constexpr explicit Time(std::int64_t us) : us_(us) {}
  std::int64_t us_ = kZeroMicros;
};

// An exact decimal number kept as its text ("12.50", "-1e-3", "NaN"); the
// runtime never converts it to a binary float. Empty means no value. Written,
// no value goes as 0 and NaN and the infinities are refused; read, NULL fails
// (a nullable column takes NullDecimal).
class Decimal {
 public:
  Decimal() = default;
  // Checks the syntax of a numeric literal.
  static Result<Decimal> Parse(std::string_view text);
  const std::string& String() const { return text_; }
  bool empty() const { return text_.empty(); }
  friend bool operator==(const Decimal&, const Decimal&) = default;

 private:
  std::string text_;
};

// A JSON document as raw bytes of JSON text; empty means no document.
struct JSON {
  std::string Text;
  friend bool operator==(const JSON&, const JSON&) = default;
};

// A byte string.
struct Bytes : std::vector<std::uint8_t> {
  using std::vector<std::uint8_t>::vector;
  static Bytes From(std::string_view s) { return Bytes(s.begin(), s.end()); }
};

// A one-dimensional array column; not valid is NULL ("no array").
template <typename T>
struct Array {
  std::vector<T> Elems;
  bool Valid = false;

  Array() = default;
  Array(std::initializer_list<T> elems) : Elems(elems), Valid(true) {}
  explicit Array(std::vector<T> elems) : Elems(std::move(elems)), Valid(true) {}
  friend bool operator==(const Array&, const Array&) = default;
};
using StringArray = Array<std::string>;
using Int64Array = Array<std::int64_t>;

// Value-plus-valid wrappers of the nullable columns.
template <typename T>
struct Null {
  T V{};
  bool Valid = false;

  Null() = default;
  Null(T v) : V(std::move(v)), Valid(true) {}  // NOLINT: assignment makes it valid
  friend bool operator==(const Null&, const Null&) = default;
};
using NullString = Null<std::string>;
using NullInt16 = Null<std::int16_t>;
using NullInt32 = Null<std::int32_t>;
using NullInt64 = Null<std::int64_t>;
using NullBool = Null<bool>;
using NullFloat32 = Null<float>;
using NullFloat64 = Null<double>;
using NullTime = Null<Time>;
using NullJSON = Null<JSON>;
using NullBytes = Null<Bytes>;
using NullDecimal = Null<Decimal>;

// --- encoding -------------------------------------------------------------

inline Value Encode(const Value& v) { return v; }
inline Value Encode(std::nullptr_t) { return Value::Null(); }
inline Value Encode(const std::string& s) { return Value::Text(s); }
inline Value Encode(std::string_view s) { return Value::Text(std::string(s)); }
inline Value Encode(const char* s) { return Value::Text(s); }
Value Encode(bool b);
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
Value Encode(T v) {
  return Value::Text(std::to_string(v));
}
Value Encode(float f);
Value Encode(double d);
Value Encode(const Time& t);
Value Encode(const Decimal& d);
Value Encode(const JSON& j);
Value Encode(const Bytes& b);
Value Encode(const StringArray& a);
Value Encode(const Int64Array& a);
template <typename T>
Value Encode(const Null<T>& n) {
  if (!n.Valid) return Value::Null();
  return Encode(n.V);
}

// --- scanning ---------------------------------------------------------------

Error Scan(const Cell& c, std::string* out);
Error Scan(const Cell& c, std::int16_t* out);
Error Scan(const Cell& c, std::int32_t* out);
Error Scan(const Cell& c, std::int64_t* out);
Error Scan(const Cell& c, bool* out);
Error Scan(const Cell& c, float* out);
Error Scan(const Cell& c, double* out);
Error Scan(const Cell& c, Time* out);
Error Scan(const Cell& c, Decimal* out);
Error Scan(const Cell& c, JSON* out);
Error Scan(const Cell& c, Bytes* out);
Error Scan(const Cell& c, StringArray* out);
Error Scan(const Cell& c, Int64Array* out);
template <typename T>
Error Scan(const Cell& c, Null<T>* out) {
  if (c.null) {
    *out = Null<T>();
    return {};
  }
  T v{};
  if (Error err = Scan(c, &v)) return err;
  *out = Null<T>(std::move(v));
  return {};
}

// --- zero values ------------------------------------------------------------

inline bool IsZero(const std::string& s) { return s.empty(); }
template <typename T>
  requires std::is_arithmetic_v<T>
bool IsZero(T v) {
  return v == T{};
}
inline bool IsZero(const Time& t) { return t.IsZero(); }
inline bool IsZero(const Decimal& d) { return d.empty(); }
inline bool IsZero(const JSON& j) { return j.Text.empty(); }
inline bool IsZero(const Bytes& b) { return b.empty(); }
template <typename T>
bool IsZero(const Array<T>& a) {
  return !a.Valid;
}
// A valid nullable value is set even when its payload is the zero value.
template <typename T>
bool IsZero(const Null<T>& n) {
  return !n.Valid && IsZero(n.V);
}

// --- PostgreSQL text forms shared with other value packages -------------------

// Writes a one-dimensional text[] argument in PostgreSQL's binary array form:
// the element type, the number of elements, then each element as its length
// and its bytes. The server converts each element on its own from the
// session's client encoding, so whatever that encoding is, no byte of one
// element can end up in another, and the array holds as many elements as
// were added. (An array's text form is read after the conversion: a
// character of another encoding that ends in a backslash would escape the
// quote after it.)
class TextArrayWriter {
 public:
  // For `n` elements; exactly `n` are added before Finish.
  explicit TextArrayWriter(std::size_t n);
  void Add(std::string_view text);
  void AddNull();
  // The argument, typed text[].
  Value Finish() &&;

 private:
  std::string out_;
  bool nulls_ = false;
};

namespace internal {
// The big-endian 32-bit integer at `p`.
inline std::uint32_t ReadUint32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{u[0]} << 24 | std::uint32_t{u[1]} << 16 | std::uint32_t{u[2]} << 8 | std::uint32_t{u[3]};
}
}  // namespace internal

// Calls `each(text, null)` on each element of a one-dimensional text[] in
// the binary array form, in turn; false when `binary` is not one whole.
template <typename Each>
bool ForEachTextArrayElement(std::string_view binary, Each&& each) {
  using internal::ReadUint32;
  constexpr std::uint32_t kTextType = 25;
  if (binary.size() < 12) return false;
  const std::uint32_t dims = ReadUint32(binary.data());
  if (dims > 1 || ReadUint32(binary.data() + 4) > 1 || ReadUint32(binary.data() + 8) != kTextType) return false;
  std::size_t at = 12;
  std::uint32_t n = 0;
  if (dims == 1) {
    if (binary.size() < 20) return false;
    n = ReadUint32(binary.data() + 12);
    at = 20;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    if (binary.size() - at < 4) return false;
    const std::uint32_t len = ReadUint32(binary.data() + at);
    at += 4;
    if (len == 0xFFFFFFFFu) {
      each(std::string_view(), true);
      continue;
    }
    if (binary.size() - at < len) return false;
    each(binary.substr(at, len), false);
    at += len;
  }
  return at == binary.size();
}

// "{"a","b\"c"}": every element quoted, backslash and double quote escaped.
std::string FormatTextArray(const std::vector<std::string>& elems);
// Appends `text` as one element of such a literal: quoted, its backslashes
// and double quotes escaped byte by byte (right in UTF-8, the Conn's client
// encoding, where no byte of a longer character is either).
void AppendQuotedElement(std::string* out, std::string_view text);
// Reads a one-dimensional array literal; an unquoted NULL element fails.
Result<std::vector<std::string>> ParseTextArray(std::string_view text);
// The shortest text that reads back as the same float; NaN and infinities in
// PostgreSQL's spelling.
std::string FormatFloat(double d);
std::string FormatFloat32(float f);

// The text the debug trace prints for an argument (NULL as "<nil>", bytes as
// PostgreSQL's hex form, a text[] in the binary array form as its text
// form).
std::string TraceText(const Value& v);

}  // namespace corvane::lib::dbx

#endif  // CORVANE_LIB_DBX_VALUE_H_
