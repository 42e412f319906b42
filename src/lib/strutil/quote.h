// Quoting of text for messages: double quotes with escapes.
#ifndef CORVANE_LIB_STRUTIL_QUOTE_H_
#define CORVANE_LIB_STRUTIL_QUOTE_H_

#include <string>
#include <string_view>

namespace corvane::lib::strutil {

// `s` in double quotes. Printable characters stay as they are; '"' and '\'
// get a backslash; \a \b \f \n \r \t \v are written so; other control
// characters below U+0020 and U+007F as \xNN; other unprintable characters as
// \uNNNN or \UNNNNNNNN; each byte of malformed UTF-8 as \xNN.
std::string Quote(std::string_view s);

// Letters, marks, numbers, punctuation, symbols (Unicode 15.0) and U+0020.
bool IsPrint(char32_t r);

}  // namespace corvane::lib::strutil

#endif  // CORVANE_LIB_STRUTIL_QUOTE_H_
