// UTF-8 decoding, character classes, lower-case mapping and the quoted text
// forms used in error messages.
#ifndef CORVANE_LIB_UNICODE_UNICODE_H_
#define CORVANE_LIB_UNICODE_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::lib::unicode {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct Decoded {
  char32_t rune;
  size_t width;  // bytes taken, at least 1 for a non-empty input
};

// Decodes the first character of `s`. An invalid or truncated sequence (also
// an encoded surrogate or an overlong form) gives kRuneError of width 1; an
// empty input gives kRuneError of width 0.
Decoded DecodeRune(std::string_view s);

// Appends the UTF-8 form of `r` (kRuneError for a value that is no character).
void AppendRune(std::string& out, char32_t r);

// Number of characters in `s`; each invalid byte counts as one.
size_t RuneCount(std::string_view s);

// White space: tab, line feed, vertical tab, form feed, carriage return,
// space, U+0085, U+00A0 and the other characters of the White_Space property.
bool IsSpace(char32_t r);

// Letters, marks, numbers, punctuation, symbols and space separators.
bool IsGraphic(char32_t r);

// Graphic characters except the space separators other than U+0020.
bool IsPrint(char32_t r);

// The simple lower-case mapping of `r` (itself when it has none).
char32_t ToLower(char32_t r);

// Maps every character to lower case; invalid bytes are kept as they are.
std::string ToLower(std::string_view s);

// Maps the ASCII letters A to Z to lower case and keeps every other byte,
// whatever the locale: for words and names compared with ASCII ones, where
// std::tolower under a Turkish locale lowers 'I' to no 'i'.
std::string ToLowerASCII(std::string_view s);

// Removes leading and trailing white space.
std::string_view TrimSpace(std::string_view s);

// Double-quoted form with backslash escapes: printable characters stay as they
// are, '"' and '\' are escaped, \a \b \f \n \r \t \v for those controls, \xNN
// for other controls and invalid bytes, \uNNNN or \UNNNNNNNN for other
// characters that do not print.
std::string Quote(std::string_view s);

// The same form for one character in single quotes ('\x01', 'a', '\'').
std::string QuoteRune(char32_t r);

// The first `n` characters of `s` (all of it when it has fewer).
std::string_view TruncateRunes(std::string_view s, size_t n);

}  // namespace corvane::lib::unicode

#endif  // CORVANE_LIB_UNICODE_UNICODE_H_
