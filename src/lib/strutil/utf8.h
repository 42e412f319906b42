// UTF-8 decoding where every byte of a malformed sequence counts on its own.
#ifndef CORVANE_LIB_STRUTIL_UTF8_H_
#define CORVANE_LIB_STRUTIL_UTF8_H_

#include <cstddef>
#include <string_view>

namespace corvane::lib::strutil {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  size_t width;  // bytes used; 1 with kRuneError for a malformed byte
};

// Decodes the character starting at s[i] (i < s.size()). Overlong forms,
// surrogates and values past U+10FFFF are malformed.
DecodedRune DecodeRune(std::string_view s, size_t i);

// The number of characters, each malformed byte counting as one.
size_t RuneCount(std::string_view s);

}  // namespace corvane::lib::strutil

#endif  // CORVANE_LIB_STRUTIL_UTF8_H_
