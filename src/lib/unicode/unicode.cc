#include "lib/unicode/unicode.h"

#include <algorithm>

#include "lib/unicode/tables.h"

namespace corvane::lib::unicode {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Space separators (general category Zs).
bool IsSpaceSeparator(char32_t r) {
  switch (r) {
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

void AppendEscaped(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out += kHex[(r >> 4) & 0xF];
    out += kHex[r & 0xF];
    return;
  }
  int digits = 8;
  if (r < 0x10000) {
    out += "\\u";
    digits = 4;
  } else {
    out += "\\U";
  }
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
}

}  // namespace

Decoded DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 < 0x80) return {c0, 1};
  size_t need;
  char32_t r;
  char32_t min;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1, r = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2, r = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3, r = c0 & 0x07, min = 0x10000;
  } else {
    return {kRuneError, 1};
  }
  if (s.size() <= need) return {kRuneError, 1};
  for (size_t i = 1; i <= need; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!IsContinuation(c)) return {kRuneError, 1};
    r = (r << 6) | (c & 0x3F);
  }
  if (r < min || r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) return {kRuneError, 1};
  return {r, need + 1};
}

void AppendRune(std::string& out, char32_t r) {
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(DecodeRune(s).width);
    ++n;
  }
  return n;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return IsSpaceSeparator(r);
  }
}

bool IsGraphic(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  const auto* begin = internal::kGraphicRanges;
  const auto* end = begin + internal::kGraphicRangeCount;
  const auto* it =
      std::upper_bound(begin, end, r, [](char32_t v, const internal::Range& g) { return v < g.lo; });
  if (it == begin) return false;
  --it;
  return r <= it->hi;
}

bool IsPrint(char32_t r) {
  if (r == ' ') return true;
  return IsGraphic(r) && !IsSpaceSeparator(r);
}

char32_t ToLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  const auto* begin = internal::kLowerPairs;
  const auto* end = begin + internal::kLowerPairCount;
  const auto* it =
      std::lower_bound(begin, end, r, [](const internal::CasePair& p, char32_t v) { return p.from < v; });
  if (it != end && it->from == r) return it->to;
  return r;
}

std::string ToLower(std::string_view s) {
  // ASCII, byte by byte, as far as it goes; the rest character by character.
  std::string out(s.size(), '\0');
  size_t ascii = 0;
  for (; ascii < s.size(); ++ascii) {
    const char c = s[ascii];
    if (static_cast<unsigned char>(c) >= 0x80) break;
    out[ascii] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  if (ascii == s.size()) return out;
  out.resize(ascii);
  s.remove_prefix(ascii);
  while (!s.empty()) {
    const Decoded d = DecodeRune(s);
    if (d.rune == kRuneError && d.width == 1) {
      out += s[0];
    } else {
      AppendRune(out, ToLower(d.rune));
    }
    s.remove_prefix(d.width);
  }
  return out;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

namespace {

bool IsASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  // Both ends in ASCII: an ASCII byte is always a character of its own, so
  // the ends can be trimmed from the outside in.
  size_t begin = 0, end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) < 0x80 && IsASCIISpace(s[begin])) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) < 0x80 && IsASCIISpace(s[end - 1])) --end;
  if (begin == end) return s.substr(0, 0);
  if (static_cast<unsigned char>(s[begin]) < 0x80 && static_cast<unsigned char>(s[end - 1]) < 0x80) {
    return s.substr(begin, end - begin);
  }
  // Walk forward once: keep from the first to the end of the last character
  // that is not white space. An invalid byte decodes as U+FFFD, not a space.
  size_t first = s.size();
  size_t last_end = 0;
  for (size_t pos = 0; pos < s.size();) {
    const Decoded d = DecodeRune(s.substr(pos));
    if (!IsSpace(d.rune)) {
      if (first == s.size()) first = pos;
      last_end = pos + d.width;
    }
    pos += d.width;
  }
  if (first == s.size()) return s.substr(0, 0);
  return s.substr(first, last_end - first);
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const Decoded d = DecodeRune(s);
    if (d.rune == kRuneError && d.width == 1) {
      const auto c = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      AppendEscaped(out, d.rune, '"');
    }
    s.remove_prefix(d.width);
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t r) {
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  std::string out = "'";
  AppendEscaped(out, r, '\'');
  out += '\'';
  return out;
}

std::string_view TruncateRunes(std::string_view s, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < s.size(); ++i) pos += DecodeRune(s.substr(pos)).width;
  return s.substr(0, pos);
}

}  // namespace corvane::lib::unicode
