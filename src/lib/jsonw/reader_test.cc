#include "lib/jsonw/reader.h"

#include <string>

#include <gtest/gtest.h>

namespace corvane::lib::jsonw {
namespace {

std::string Nested(int depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonReaderTest, FailuresKeepTheParsersPositionAndReason) {
  struct Case {
    std::string text;
    std::string error;
    ParseOptions options = {};
  } cases[] = {
      {"{not json", "parse error at line 1, column 3: syntax error while parsing object key - invalid literal; "
                    "last read: '{no'; expected string literal"},
      {"{\"a\": 1,\n \"b\": }",
       "parse error at line 2, column 7: syntax error while parsing value - unexpected '}'; expected '[', '{', "
       "or a literal"},
      {"{} x", "parse error at line 1, column 4: syntax error while parsing value - invalid literal; last read: "
               "'{} x'; expected end of input"},
      {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
           "expected '[', '{', or a literal"},
      // Names as decoded, in any object, also one inside an array.
      {R"({"a": 1, "b": 2, "a": 3})", "json: duplicate member \"a\"", {.unique_members = true}},
      {R"({"x": [{"k\u0000": 1}, {"k\u0000": 2, "k\u0000": 3}]})", "json: duplicate member \"k\\x00\"",
       {.unique_members = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = Parse(c.text, c.options);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().Message(), c.error);
  }
}

TEST(JsonReaderTest, NestingIsBounded) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {Nested(kMaxDepth, '[', ']'), true},
      {"{\"a\":" + Nested(kMaxDepth - 1, '[', ']') + "}", true},
      {Nested(kMaxDepth + 1, '[', ']'), false},
      {"{\"a\":" + Nested(kMaxDepth, '[', ']') + "}", false},
      // Far deeper than any stack would survive if the document were walked
      // recursively; truncated too, so the depth is found before the end.
      {Nested(100000, '[', ']'), false},
      {std::string(100000, '['), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    auto doc = Parse(c.text);
    EXPECT_EQ(doc.has_value(), c.ok);
    if (!c.ok) {
      ASSERT_FALSE(doc);
      EXPECT_EQ(doc.error().Message(), "json: nesting exceeds 1000 levels");
    } else {
      ASSERT_TRUE(doc) << doc.error().Message();
      nlohmann::json copy = *doc;  // walking the accepted depth is safe
      EXPECT_EQ(copy, *doc);
    }
  }
}

TEST(JsonReaderTest, ReadsValuesAsTheLibraryDoes) {
  auto doc = Parse(R"({"s": "x\u0026", "n": null, "a": [1, -2, 2.5, true], "o": {}})");
  ASSERT_TRUE(doc) << doc.error().Message();
  EXPECT_EQ((*doc)["s"], "x&");
  EXPECT_TRUE((*doc)["n"].is_null());
  EXPECT_EQ((*doc)["a"], nlohmann::json::parse("[1, -2, 2.5, true]"));
  EXPECT_TRUE((*doc)["o"].is_object());

  // Of two members of one name the last is kept, unless they are refused;
  // the same name in two objects is no repetition.
  const std::string repeated = R"({"a": 1, "o": {"a": 2}, "a": 3})";
  EXPECT_EQ(Parse(repeated).value_or(nullptr)["a"], 3);
  EXPECT_FALSE(Parse(repeated, {.unique_members = true}));
  EXPECT_TRUE(Parse(R"({"a": {"a": {"a": 1}}, "b": [{"a": 1}, {"a": 2}]})", {.unique_members = true}));
}

}  // namespace
}  // namespace corvane::lib::jsonw
