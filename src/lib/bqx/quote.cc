#include "lib/bqx/quote.h"

#include <cstdio>

namespace corvane::lib::bqx {
namespace {

// Escapes `quote`, backslashes and control characters for a BigQuery quoted
// literal or name; every escape reads back as the original character.
std::string Escape(std::string_view s, char quote, bool control) {
  std::string out;
  out.reserve(s.size() + 2);
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == quote || c == '\\') {
      out += '\\';
      out += c;
    } else if (control && (u < 0x20 || u == 0x7F)) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", u);
          out += buf;
        }
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace



gotemplate::FuncMap SqlTemplateFuncs() {
  using gotemplate::MakeFunction;
  return {
      {"sqlString", MakeFunction([](const std::string& s) { return "'" + Escape(s, '\'', true) + "'"; })},
      {"sqlIdent", MakeFunction([](const std::string& s) { return "`" + Escape(s, '`', true) + "`"; })},
      {"sqlInt", MakeFunction([](int64_t i) { return std::to_string(i); })},
  };
}

}  // namespace corvane::lib::bqx
