#include "lib/cli/escape.h"

#include <gtest/gtest.h>

namespace corvane::lib::cli {
namespace {

TEST(EscapeTest, OnlyWhatDoesNotPrintIsEscaped) {
  struct Case {
    std::string text;
    std::string keep;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"plain \"quoted\" C:\\dir é ✓", "", "plain \"quoted\" C:\\dir é ✓"},
           {"\x1b[31mred\x1b[0m", "", "\\x1b[31mred\\x1b[0m"},
           {"a\tb\r\nc\a\x7f", "", "a\\tb\\r\\nc\\a\\x7f"},
           {"line\nnext\r", "\n", "line\nnext\\r"},
           {"bad \xff\xc3 end", "", "bad \\xff\\xc3 end"},
           {"\xc2\x85\xe2\x80\xa8", "", "\\u0085\\u2028"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeNonPrinting(c.text, c.keep), c.want);
  }
}

}  // namespace
}  // namespace corvane::lib::cli
