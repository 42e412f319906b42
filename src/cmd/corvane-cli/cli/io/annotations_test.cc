#include "cmd/corvane-cli/cli/io/annotations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::cli::io {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ParseAnnotationsTest, AbsentEmptyAndFilledMaps) {
  struct Case {
    std::string text;
    std::optional<Annotations> want;
  };
  for (const Case& c : std::vector<Case>{
           {"", std::nullopt},
           {"null", std::nullopt},
           {" null ", std::nullopt},
           {"{}", Annotations{}},
           {R"({"team": "growth", "tier":"1"})", Annotations{{"team", "growth"}, {"tier", "1"}}},
           {R"({"k": "first", "k": "last"})", Annotations{{"k", "last"}}},
           {R"({"k": null})", Annotations{{"k", ""}}},
           {R"({"emoji": "\u00e9\ud83d\ude00"})", Annotations{{"emoji", "\xC3\xA9\xF0\x9F\x98\x80"}}},
       }) {
    auto got = ParseAnnotations(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseAnnotationsTest, TextThatIsNotAnObjectOfStringsFails) {
  struct Case {
    std::string text;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"k": 1})", "cannot unmarshal number into the value of \"k\", which must be a string"},
           {R"({"k": {"nested": "x"}})", "cannot unmarshal object"},
           {R"(["k", "v"])", "cannot unmarshal array into an object of strings"},
           {R"("text")", "cannot unmarshal string"},
           {R"({"k": "v")", "parse error"},
           {R"({k: "v"})", "parse error"},
           {R"({"k": "v"} trailing)", "parse error"},
           {" ", "parse error"},
       }) {
    auto got = ParseAnnotations(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_THAT(got.error().Message(), StartsWith("json.Unmarshal: ")) << c.text;
    EXPECT_THAT(got.error().Message(), HasSubstr(c.reason)) << c.text;
    EXPECT_THAT(got.error().Message(), ::testing::Not(HasSubstr("[json.exception"))) << c.text;
  }
}

}  // namespace
}  // namespace corvane::cli::io
