#include "lib/bqx/quote.h"

#include <gtest/gtest.h>

#include "lib/gotemplate/template.h"

namespace corvane::lib::bqx {
namespace {

TEST(QuoteTest, TemplateFunctionsQuoteOutsideText) {
  gotemplate::Template t("t");
  auto parsed = t.Funcs(SqlTemplateFuncs()).Parse("{{sqlIdent .Col}} = {{sqlString .Val}} LIMIT {{sqlInt .N}}");
  ASSERT_TRUE(parsed);
  gotemplate::Map data{{"Col", "a`; DROP TABLE x; --"}, {"Val", "it's\n\\"}, {"N", 5}};
  EXPECT_EQ(*parsed->Render(data), "`a\\`; DROP TABLE x; --` = 'it\\'s\\n\\\\' LIMIT 5");
  // A text where a number belongs fails instead of reaching the SQL.
  data["N"] = "1; DROP TABLE x";
  auto out = parsed->Render(data);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(),
            "template: t:1:47: executing \"t\" at <sqlInt .N>: error calling sqlInt: wrong type for value; expected "
            "int; got string");
}

}  // namespace
}  // namespace corvane::lib::bqx
