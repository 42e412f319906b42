#include "client/fabric/lang/lang.h"

#include <clocale>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <locale.h>

#include "lib/base/no_destructor.h"
#include "lib/unicode/unicode.h"

namespace corvane::client::fabric::lang {
namespace {

using ::corvane::fabric::v1::Graph_Schema_Column_Type;
namespace unicode = corvane::lib::unicode;

struct State {
  MatchFn prospecting = TypeMatcher({2, 3, 4, 5, 6, 7});
  MatchFn lookalike = TypeMatcher({47, 48, 49, 50, 51, 52});
  locale_t c_locale = nullptr;
};

State BuildState();

// The package's fixed values, made on first use.
const State& S() {
  static const lib::base::NoDestructor<State> state(BuildState());
  return *state;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

errors::Error SyntaxError(std::string_view text) {
  return errors::New("parsing " + unicode::Quote(text) + ": invalid syntax");
}
errors::Error RangeError(std::string_view text) {
  return errors::New("parsing " + unicode::Quote(text) + ": value out of range");
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + ('a' - 'A'));
    if (x != b[i]) return false;
  }
  return true;
}

// Digits with an optional fraction, at least one digit in all.
size_t ScanMantissa(std::string_view s, bool hex) {
  size_t i = 0;
  size_t digits = 0;
  auto digit = [&](char c) { return hex ? HexValue(c) >= 0 : IsDigit(c); };
  while (i < s.size() && digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++digits;
  }
  return digits == 0 ? 0 : i;
}

// "e"/"p", optional sign, one or more decimal digits.
size_t ScanExponent(std::string_view s, char mark) {
  if (s.empty() || (s[0] != mark && s[0] != mark - ('a' - 'A'))) return 0;
  size_t i = 1;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t first = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i == first ? 0 : i;
}

bool IsFloatSyntax(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (EqualFoldASCII(body, "inf") || EqualFoldASCII(body, "infinity")) return true;
  if (EqualFoldASCII(s, "nan")) return true;  // no sign before nan
  const bool hex = body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
  if (hex) body.remove_prefix(2);
  const size_t m = ScanMantissa(body, hex);
  if (m == 0) return false;
  body.remove_prefix(m);
  if (body.empty()) return !hex;  // a hexadecimal number needs its exponent
  const size_t e = ScanExponent(body, hex ? 'p' : 'e');
  return e != 0 && e == body.size();
}

template <typename T>
void Store(std::map<std::string, TraitValue>& values, const std::string& key, T value) {
  values.emplace(key, TraitValue(std::move(value)));
}

std::vector<std::string> SplitAll(std::string_view s, std::string_view delimiter) {
  std::vector<std::string> out;
  if (delimiter.empty()) {
    while (!s.empty()) {
      const size_t w = unicode::DecodeRune(s).width;
      out.emplace_back(s.substr(0, w));
      s.remove_prefix(w);
    }
    return out;
  }
  while (true) {
    const size_t at = s.find(delimiter);
    if (at == std::string_view::npos) {
      out.emplace_back(s);
      return out;
    }
    out.emplace_back(s.substr(0, at));
    s.remove_prefix(at + delimiter.size());
  }
}

void UpsertListTraitValue(std::map<std::string, TraitValue>& values, const TraitSchema& schema,
                          const ::fabric::Trait& trait) {
  const auto it = schema.find(trait.key());
  if (it == schema.end()) {
    Store(values, trait.key(), trait.value());
    return;
  }
  const ColumnType& type = it->second;
  if (type.kind() != Graph_Schema_Column_Type::KIND_LIST) return;
  const std::vector<std::string> elements = SplitAll(trait.value(), type.delimiter());
  switch (type.list_value().kind()) {
    case Graph_Schema_Column_Type::KIND_BOOL: {
      std::vector<bool> out;
      for (const auto& e : elements) {
        const std::string lower = unicode::ToLower(e);
        if (lower == "true") out.push_back(true);
        if (lower == "false") out.push_back(false);
      }
      Store(values, trait.key(), std::move(out));
      return;
    }
    case Graph_Schema_Column_Type::KIND_INT64: {
      std::vector<int64_t> out;
      for (const auto& e : elements) {
        if (auto v = ParseInt(e)) out.push_back(*v);
      }
      Store(values, trait.key(), std::move(out));
      return;
    }
    case Graph_Schema_Column_Type::KIND_FLOAT64: {
      std::vector<double> out;
      for (const auto& e : elements) {
        if (auto v = ParseFloat(e)) out.push_back(*v);
      }
      Store(values, trait.key(), std::move(out));
      return;
    }
    case Graph_Schema_Column_Type::KIND_STRING:
      Store(values, trait.key(), elements);
      return;
    default:  // unspecified, nested lists
      return;
  }
}

void UpsertTraitValue(std::map<std::string, TraitValue>& values, const TraitSchema& schema,
                      const ::fabric::Trait& trait) {
  const auto it = schema.find(trait.key());
  if (it == schema.end()) {
    Store(values, trait.key(), trait.value());
    return;
  }
  switch (it->second.kind()) {
    case Graph_Schema_Column_Type::KIND_BOOL: {
      const std::string lower = unicode::ToLower(trait.value());
      if (lower == "true") Store(values, trait.key(), true);
      if (lower == "false") Store(values, trait.key(), false);
      return;
    }
    case Graph_Schema_Column_Type::KIND_INT64:
      if (auto v = ParseInt(trait.value())) Store(values, trait.key(), *v);
      return;
    case Graph_Schema_Column_Type::KIND_FLOAT64:
      if (auto v = ParseFloat(trait.value())) Store(values, trait.key(), *v);
      return;
    case Graph_Schema_Column_Type::KIND_STRING:
      Store(values, trait.key(), trait.value());
      return;
    case Graph_Schema_Column_Type::KIND_LIST:
      UpsertListTraitValue(values, schema, trait);
      return;
    default:
      return;
  }
}

}  // namespace

MatchFn TypeMatcher(std::initializer_list<ExprKind> kinds) {
  uint64_t mask = 0;
  for (ExprKind k : kinds) {
    if (k >= 0 && k < 64) mask |= uint64_t{1} << k;
  }
  return MatchFn([mask](const Expr* e) {
    if (e == nullptr) return false;
    const ExprKind k = e->Kind();
    if (k < 0 || k >= kExprKindCount) return false;
    return (mask & (uint64_t{1} << k)) != 0;
  });
}

const Matcher& ProspectingMatcher() { return S().prospecting; }
const Matcher& LookalikeMatcher() { return S().lookalike; }

void Cluster::AppendTraits(const TraitSchema& schema,
                           const google::protobuf::RepeatedPtrField<::fabric::Trait>& traits) {
  for (const ::fabric::Trait& t : traits) {
    if (trait_values_.contains(t.key())) continue;
    UpsertTraitValue(trait_values_, schema, t);
  }
}

errors::Result<int64_t> ParseInt(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return errors::Fail(errors::Wrap(SyntaxError(text), "parse integer"));
  // The magnitude, limited to 2^63 (the size of the most negative value).
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : s) {
    const int d = base == 16 ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
    if (d < 0) return errors::Fail(errors::Wrap(SyntaxError(text), "parse integer"));
    if (magnitude > (kLimit - d) / base) {
      overflow = true;
    } else {
      magnitude = magnitude * base + d;
    }
  }
  if (overflow || magnitude > (negative ? kLimit : kLimit - 1)) {
    return errors::Fail(errors::Wrap(RangeError(text), "parse integer"));
  }
  if (negative) return magnitude == kLimit ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

errors::Result<double> ParseFloat(std::string_view text) {
  if (!IsFloatSyntax(text)) return errors::Fail(errors::Wrap(SyntaxError(text), "parse float"));
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const double v = strtod_l(copy.c_str(), &end, S().c_locale);
  if (end != copy.c_str() + copy.size()) return errors::Fail(errors::Wrap(SyntaxError(text), "parse float"));
  // Underflow gives zero or a subnormal number; only overflow fails.
  if (errno == ERANGE && std::isinf(v)) return errors::Fail(errors::Wrap(RangeError(text), "parse float"));
  return v;
}

namespace {

State BuildState() {
  State state;
  state.c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  if (state.c_locale == nullptr) errors::Panic(errors::New("lang: cannot make the C locale"));
  return state;
}

}  // namespace

}  // namespace corvane::client::fabric::lang
