#include "lib/unicode/unicode.h"

#include <gtest/gtest.h>

namespace corvane::lib::unicode {
namespace {

TEST(DecodeRuneTest, ValidAndInvalidSequences) {
  EXPECT_EQ(DecodeRune("a").rune, U'a');
  EXPECT_EQ(DecodeRune("\xC3\xA9").rune, U'é');
  EXPECT_EQ(DecodeRune("\xC3\xA9").width, 2u);
  EXPECT_EQ(DecodeRune("\xF0\x9F\x98\x80").rune, U'\U0001F600');
  // Overlong, surrogate, truncated and stray continuation bytes: one byte each.
  for (std::string_view bad : {"\xC0\x80", "\xED\xA0\x80", "\xE2\x82", "\x80", "\xFF"}) {
    const Decoded d = DecodeRune(bad);
    EXPECT_EQ(d.rune, kRuneError) << Quote(bad);
    EXPECT_EQ(d.width, 1u) << Quote(bad);
  }
  EXPECT_EQ(RuneCount("a\xC3\xA9\xFF"), 3u);
}

TEST(ClassesTest, SpaceGraphicPrint) {
  for (char32_t r : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u2003', U'\u3000'}) {
    EXPECT_TRUE(IsSpace(r)) << static_cast<uint32_t>(r);
  }
  EXPECT_FALSE(IsSpace(U'\u200B'));  // zero width space is a format character
  EXPECT_TRUE(IsGraphic(U'é'));
  EXPECT_TRUE(IsGraphic(U'\u0301'));  // combining mark
  EXPECT_TRUE(IsGraphic(U'\u00A0'));
  EXPECT_TRUE(IsGraphic(kRuneError));
  EXPECT_FALSE(IsGraphic(U'\x01'));
  EXPECT_FALSE(IsGraphic(U'\u200B'));
  EXPECT_FALSE(IsGraphic(U'\u0378'));  // unassigned
  EXPECT_TRUE(IsPrint(U' '));
  EXPECT_FALSE(IsPrint(U'\u00A0'));
}

TEST(ToLowerTest, SimpleMapping) {
  EXPECT_EQ(ToLower("AbC ÉÇ ΣΑΣ"), "abc éç σασ");
  EXPECT_EQ(ToLower(U'\u0130'), U'i');  // simple mapping, not "i" plus a dot
  EXPECT_EQ(ToLower(U'\u212A'), U'k');  // Kelvin sign
  EXPECT_EQ(ToLower("A\xFF" "B"), "a\xFF" "b");
  // ASCII runs before, between and after other characters.
  EXPECT_EQ(ToLower("JOHN.DOE@EXAMPLE.COM"), "john.doe@example.com");
  EXPECT_EQ(ToLower("ABC\u00C9DEF\u0130"), "abc\u00E9defi");
  EXPECT_EQ(ToLower(""), "");
  // The ends of the ASCII letters and the bytes beside them, in the ASCII
  // run and character by character.
  EXPECT_EQ(ToLower("@AZ[`az{"), "@az[`az{");
  EXPECT_EQ(ToLower("\u00C9@AZ[`az{"), "\u00E9@az[`az{");
}

TEST(ToLowerASCIITest, LowersTheASCIILettersAlone) {
  const struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"A", "a"},
      {"Z", "z"},
      {"a", "a"},
      {"z", "z"},
      {"@[`{", "@[`{"},  // the bytes beside the letters
      {"X-Zone-ID", "x-zone-id"},
      {"ZONE", "zone"},
      // Other bytes are kept: UTF-8 (\u00C9, \u0130), ISO-8859-9 bytes, and
      // bytes that are those of an upper-case ASCII letter plus 0x80.
      {"\u00C9\u0130", "\u00C9\u0130"},
      {"\xC9\xDD\xC1\xDA", "\xC9\xDD\xC1\xDA"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLowerASCII(c.in), c.want) << Quote(c.in);
}

TEST(TrimSpaceTest, UnicodeWhiteSpace) {
  EXPECT_EQ(TrimSpace("  a b\t\u00A0"), "a b");
  EXPECT_EQ(TrimSpace(" \n "), "");
  EXPECT_EQ(TrimSpace(""), "");
  EXPECT_EQ(TrimSpace("\xFF "), "\xFF");
  // Ends in ASCII, and ends in other characters (white space or not).
  EXPECT_EQ(TrimSpace("\t\v\f\r x \n"), "x");
  EXPECT_EQ(TrimSpace("\u2003x\u2003"), "x");
  EXPECT_EQ(TrimSpace(" \u00E9 "), "\u00E9");
  EXPECT_EQ(TrimSpace("\u00A0 x"), "x");
  EXPECT_EQ(TrimSpace("x \u0085"), "x");
  EXPECT_EQ(TrimSpace(" \u3000 "), "");
}

TEST(QuoteTest, GoStyleEscapes) {
  EXPECT_EQ(Quote("abc"), "\"abc\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("\n\t\x01\x7f"), "\"\\n\\t\\x01\\x7f\"");
  EXPECT_EQ(Quote("é\u200B\xFF"), "\"é\\u200b\\xff\"");
  EXPECT_EQ(Quote("\U000E0001"), "\"\\U000e0001\"");
  EXPECT_EQ(QuoteRune(U'\x01'), "'\\x01'");
  EXPECT_EQ(QuoteRune(U'\''), "'\\''");
  EXPECT_EQ(QuoteRune(U'"'), "'\"'");
  EXPECT_EQ(TruncateRunes("éab", 2), "éa");
}

TEST(QuoteTest, GoQuoteTable) {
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

}  // namespace
}  // namespace corvane::lib::unicode
