#include "lib/strutil/quote.h"

#include <gtest/gtest.h>

#include "lib/strutil/utf8.h"

namespace corvane::lib::strutil {
namespace {

TEST(QuoteTest, Table) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"prod", R"("prod")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"\\", R"("\\")"},
      {"\a\b\f\r\n\t\v", R"("\a\b\f\r\n\t\v")"},
      {std::string("\x00\x04\x1f", 3), R"("\x00\x04\x1f")"},
      {"\x7f", R"("\x7f")"},
      {"abc\xff" "def", R"("abc\xffdef")"},
      {"caf\xc3\xa9 \xe2\x98\xba \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x98\xba \xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                   // U+FFFD itself is printable
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},                 // unassigned, last code point
      {"!\xc2\xa0!\xe2\x80\x80!\xe3\x80\x80!", R"("!\u00a0!\u2000!\u3000!")"},  // spaces other than U+0020
      {"\xc2\xad", R"("\u00ad")"},                             // soft hyphen (format)
      {"\xe2\x80\x8b\xe2\x80\xa8", R"("\u200b\u2028")"},       // zero width space, line separator
      {"\xee\x80\x80", R"("\ue000")"},                         // private use
      {"\xcd\xb8", R"("\u0378")"},                             // unassigned
      {"\xf0\x9e\x80\xb0", "\"\xf0\x9e\x80\xb0\""},            // U+1E030, new in Unicode 15.0
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                   // surrogate
      {"\xc0\x80", R"("\xc0\x80")"},                           // overlong
      {"\xe2\x82", R"("\xe2\x82")"},                           // cut short
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},           // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(QuoteTest, IsPrintAndRuneCount) {
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_TRUE(IsPrint('~'));
  EXPECT_FALSE(IsPrint('\t'));
  EXPECT_FALSE(IsPrint(0x7F));
  EXPECT_FALSE(IsPrint(0x85));
  EXPECT_TRUE(IsPrint(0xA1));
  EXPECT_TRUE(IsPrint(0x4E00));
  EXPECT_FALSE(IsPrint(0xD800));
  EXPECT_FALSE(IsPrint(0x110000));
  EXPECT_EQ(RuneCount("h\xc3\xa9llo"), 5u);
  EXPECT_EQ(RuneCount("\xff\xfe" "a"), 3u);
}

}  // namespace
}  // namespace corvane::lib::strutil
