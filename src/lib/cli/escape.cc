#include "lib/cli/escape.h"

#include "lib/unicode/unicode.h"

namespace corvane::lib::cli {

std::string EscapeNonPrinting(std::string_view text, std::string_view keep) {
  std::string out;
  while (!text.empty()) {
    unicode::Decoded d = unicode::DecodeRune(text);
    if (d.rune == unicode::kRuneError && d.width == 1) {
      static constexpr char kHex[] = "0123456789abcdef";
      auto c = static_cast<unsigned char>(text[0]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (unicode::IsPrint(d.rune) || (d.rune < 0x80 && keep.find(static_cast<char>(d.rune)) != keep.npos)) {
      out.append(text.substr(0, d.width));
    } else {
      std::string quoted = unicode::QuoteRune(d.rune);  // '\x1b'
      out.append(quoted, 1, quoted.size() - 2);
    }
    text.remove_prefix(d.width);
  }
  return out;
}

}  // namespace corvane::lib::cli
