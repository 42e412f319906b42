#include "lib/strutil/tabwriter.h"

#include <sstream>

#include <gtest/gtest.h>

namespace corvane::lib::strutil {
namespace {

struct Case {
  const char* name;
  int minwidth, tabwidth, padding;
  char padchar;
  std::string in;
  std::string want;
};

std::string Render(const Case& c, bool byte_by_byte) {
  std::ostringstream out;
  TabWriter w(out, c.minwidth, c.tabwidth, c.padding, c.padchar);
  if (byte_by_byte) {
    for (char ch : c.in) w.Write(std::string_view(&ch, 1));
  } else {
    w.Write(c.in);
  }
  EXPECT_FALSE(w.Flush());
  return out.str();
}

TEST(TabWriterTest, Table) {
  const Case cases[] = {
      {"context table", 0, 0, 3, ' ',
       "CURRENT\tNAME\tURL\tSTATUS\n"
       "*\tdefault\t\t\n"
       "\tprod\thttps://node.example/admin/api\texpired\n",
       "CURRENT   NAME      URL                              STATUS\n"
       "*         default                                    \n"
       "          prod      https://node.example/admin/api   expired\n"},
      {"last cell not part of a column", 0, 8, 1, '.',
       "a\tb\tc\naa\tbbb\tcccc\naaa\tbbbb\n",
       "a...b...c\naa..bbb.cccc\naaa.bbbb\n"},
      {"a single-cell line ends the block", 0, 0, 3, ' ',
       "a\tb\n\nlonger\td\n",
       "a   b\n\nlonger   d\n"},
      {"form feed ends the block", 0, 0, 1, '-',
       "a\tb\fccc\td\n",
       "a-b\nccc-d\n"},
      {"width counts characters", 0, 0, 3, ' ',
       "h\xc3\xa9llo\tx\nab\ty\n",
       "h\xc3\xa9llo   x\nab      y\n"},
      {"minwidth", 6, 0, 1, ' ',
       "a\tb\n",
       "a     b\n"},
      {"unterminated last line", 0, 0, 2, ' ',
       "key\tvalue\nk\tv",
       "key  value\nk    v"},
      {"tab padding", 0, 8, 1, '\t',
       "a\tb\naaaaaaaaa\tc\n",
       "a\t\tb\naaaaaaaaa\tc\n"},
      {"escaped tab stays in the cell", 0, 0, 1, ' ',
       "\xff" "a\tb\xff\tc\nxxxxx\td\n",
       "\xff" "a\tb\xff   c\nxxxxx d\n"},
      {"vertical tab ends a cell", 0, 0, 1, ' ',
       "a\vb\nccc\vd\n",
       "a   b\nccc d\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c, false), c.want) << c.name;
    EXPECT_EQ(Render(c, true), c.want) << c.name << " (byte by byte)";
  }
}

TEST(TabWriterTest, FlushReportsAFailedStream) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  TabWriter w(out, 0, 0, 3, ' ');
  w.Write("a\tb\n");
  errors::Error err = w.Flush();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "tabwriter: write failed");
}

}  // namespace
}  // namespace corvane::lib::strutil
