#include "client/fabric/expr.h"

#include <string>

#include <gtest/gtest.h>

#include "lib/protojson/print.h"

namespace corvane::client::fabric {
namespace {

class ExprTest : public ::testing::Test {};

// The compact JSON of the compiled expression, or "error: " and the text.
std::string Compile(std::string_view text) {
  const auto flag = ParseExprFlag(text);
  if (!flag) return "error: " + flag.error().Message();
  EXPECT_TRUE(flag->expr.has_value());
  const auto json = corvane::lib::protojson::PrintCompact(*flag->expr);
  return json ? *json : "print error: " + json.error().Message();
}

TEST_F(ExprTest, CompilesOperators) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {R"((trait-in "color" ("red" "blue")))", R"({"trait":{"in":{"key":"color","values":["red","blue"]}}})"},
      {"(true)", R"({"true_const":{}})"},
      {"(true 1 2)", R"({"true_const":{}})"},
      {"(true", R"({"true_const":{}})"},
      // The last atom of an unclosed list counts.
      {"(and (true) false", R"({"and":{"operands":[{"true_const":{}},{"false_const":{}}]}})"},
      {"(audience 12", R"({"audience":{"audience_id":12}})"},
      {"(false)", R"({"false_const":{}})"},
      {"(and true (audience 1))", R"({"and":{"operands":[{"true_const":{}},{"audience":{"audience_id":1}}]}})"},
      {"(or (source 2) (match 3))", R"({"or":{"operands":[{"source":{"source_id":2}},{"match":{"match_id":3}}]}})"},
      {"(not (false))", R"({"not":{"operand":{"false_const":{}}}})"},
      {R"((audience "12"))", R"({"audience":{"audience_id":12}})"},
      {"(audience -3)", R"({"audience":{"audience_id":-3}})"},
      {"(audience 2147483647)", R"({"audience":{"audience_id":2147483647}})"},
      {"(audience -2147483648)", R"({"audience":{"audience_id":-2147483648}})"},
      {"(match-in (1 2 3))", R"({"match_in":{"match_ids":[1,2,3]}})"},
      {"(match-in 7)", R"({"match_in":{"match_ids":[7]}})"},
      {R"((audience-in ("4" 5)))", R"({"audience_in":{"audience_ids":[4,5]}})"},
      {"(source-in (9))", R"({"source_in":{"source_ids":[9]}})"},
      {"(id-type e)", R"({"id":{"prefix":"e"}})"},
      {R"((id-type "e"))", R"({"id":{"prefix":"e"}})"},
      {R"((id-type-in ("e" "p")))", R"({"id_in":{"prefixes":["e","p"]}})"},
      {"(trait-exists age)", R"({"trait":{"exists":{"key":"age"}}})"},
      {R"((property-exists "sku"))", R"({"property":{"exists":{"key":"sku"}}})"},
      {"(trait-eq age 30)", R"({"trait":{"eq":{"key":"age","value":"30"}}})"},
      {R"((trait-element-contains "tags" "x"))", R"({"trait":{"el_contains":{"key":"tags","value":"x"}}})"},
      {R"((trait-ci-contains "a" "B"))", R"({"trait":{"ci_contains":{"key":"a","value":"B"}}})"},
      {R"((trait-gte "a" 1.5))", R"({"trait":{"gte":{"key":"a","value":"1.5"}}})"},
      {R"((trait-contains-any "tags" ("a" "dark blue")))",
       R"({"trait":{"contains_any":{"key":"tags","values":["a","dark blue"]}}})"},
      {R"((property-ci-eq "k" "v"))", R"({"property":{"ci_eq":{"key":"k","value":"v"}}})"},
      {R"((property-in "k" "one"))", R"({"property":{"in":{"key":"k","values":["one"]}}})"},
      {R"((property-regex "k" "^a.*"))", R"({"property":{"regex":{"key":"k","value":"^a.*"}}})"},
      {R"((prospecting-lt "p1" "0.5"))", R"({"prospecting":{"lt":{"id":"p1","value":"0.5"}}})"},
      {R"((lookalike-audience-model-gt "m" "3"))", R"({"lookalike_audience_model":{"gt":{"id":"m","value":"3"}}})"},
      {R"((event-history "purchase" 30 2))",
       R"({"event_history":{"event_type":"purchase","recency_days":30,"frequency_count":2}})"},
      {R"((event-history "purchase" 30 2 (audience 5)))",
       R"({"event_history":{"event_type":"purchase","recency_days":30,"frequency_count":2,"condition":{"audience":{"audience_id":5}}}})"},
      // A nested form in value position contributes its operator name.
      {R"((trait-eq "k" (and true)))", R"({"trait":{"eq":{"key":"k","value":"and"}}})"},
      // List items come from the parsed items, not from the joined text.
      {R"x((trait-in "k" ("(a" "b c" "d)")))x", R"x({"trait":{"in":{"key":"k","values":["(a","b c","d)"]}}})x"},
      {R"x((trait-in "k" "(red)"))x", R"x({"trait":{"in":{"key":"k","values":["(red)"]}}})x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.in), c.want) << c.in;
}

TEST_F(ExprTest, Failures) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", "expression token too short"},
      {"true", "unrecognized expression token"},
      {" (true)", "unrecognized expression token"},
      {"[true]", "unrecognized expression token"},
      {"(true (nosuch 1))", "unknown token: nosuch"},
      {R"((true ""))", "parse expression: <raw data>:1:8 "},
      {R"((trait-eq "a "b"))", "parse expression: <raw data>:1:17 Missing string delimiter"},
      {"(true) (false)", "expected a one child list"},
      {"x", "unrecognized expression token"},
      {"(", "expected at least one child within list"},
      {"()", "expected at least one child within list"},
      {"(and)", "and operator expects at least one operand"},
      {"(or)", "and operator expects at least one operand"},
      {"(not true false)", "not operator expects one operand"},
      {"(AND true)", "unknown token: AND"},
      {"((and true) 1)", "expected ident token"},
      {R"(("a" "b"))", R"(parse '("a" "b")' literal)"},
      {R"((and "x"))", "parse 'x' literal"},
      {R"((not "x"))", "parse 'x' literal"},
      {R"((trait-in "k" ("a" b)))", "unexpected Ident 'b' in literal list"},
      {R"((trait-in "k" ("a" ("b"))))", "unexpected '(' token in literal list - nested lists are not supported"},
      {"(audience 1 2)", "expects one number operand"},
      {"(audience)", "expects one number operand"},
      {"(audience 1.5)", "parse integer: parsing \"1.5\": invalid syntax"},
      {"(audience 0x10)", "parse integer: parsing \"0x10\": invalid syntax"},
      // Too wide for the 32-bit fields: an error, not the low 32 bits.
      {"(audience 4294967297)", "parse integer: parsing \"4294967297\": value out of range"},
      {"(audience 2147483648)", "parse integer: parsing \"2147483648\": value out of range"},
      {"(audience -2147483649)", "parse integer: parsing \"-2147483649\": value out of range"},
      {"(match-in (1 4294967297))", "parse integer: parsing \"4294967297\": value out of range"},
      {R"((event-history "e" 99999999999 1))", "parse integer: parsing \"99999999999\": value out of range"},
      {"(source-in)", "expects one list operand"},
      {"(match-in (audience 1))", "parse integer: parsing \"audience\": invalid syntax"},
      {R"((trait-eq "a" "b" "c"))", "expects 2 operands"},
      {"(id-type)", "operator expects one operand"},
      {"(id-type-in)", "operator expects one operand"},
      {"(trait-exists)", "exists operator expects one operand"},
      {"(property-exists a b)", "exists operator expects one operand"},
      {R"((event-history "purchase" 30))", "expects at least 3 and at most 4 operands"},
      {R"((event-history "purchase" 30 2 (true) 1))", "expects at least 3 and at most 4 operands"},
      {R"({"trueConst":{},"nosuch":1})", "unmarshal expression JSON: "},
      {"{", "unmarshal expression JSON: "},
  };
  for (const Case& c : cases) {
    const std::string got = Compile(c.in);
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with("error: " + std::string(c.want))) << c.in << " -> " << got;
    } else {
      EXPECT_EQ(got, "error: " + std::string(c.want)) << c.in;
    }
  }
  EXPECT_TRUE(errors::Is(ParseExprFlag("").error(), ErrExprTokenTooShort()));
  EXPECT_TRUE(errors::Is(ParseExprFlag("true").error(), ErrUnrecognizedExprToken()));
}

TEST_F(ExprTest, JsonForm) {
  EXPECT_EQ(Compile(R"({"true_const": {}})"), R"({"true_const":{}})");
  EXPECT_EQ(Compile(R"({"trueConst": {}})"), R"({"true_const":{}})");
  EXPECT_EQ(Compile(R"({"trait": {"containsAny": {"key": "k", "values": ["a"]}}})"),
            R"({"trait":{"contains_any":{"key":"k","values":["a"]}}})");
}

TEST_F(ExprTest, FlagKeepsOrDropsItsValue) {
  ExprFlag flag;
  ASSERT_FALSE(flag.UnmarshalText("(true)"));
  ASSERT_TRUE(flag.expr.has_value());
  // A failed JSON value keeps the previous expression.
  EXPECT_TRUE(flag.UnmarshalText("{bad"));
  ASSERT_TRUE(flag.expr.has_value());
  EXPECT_TRUE(flag.expr->has_true_const());
  // A failed S-expression leaves none.
  EXPECT_TRUE(flag.UnmarshalText("(and)"));
  EXPECT_FALSE(flag.expr.has_value());
}

TEST_F(ExprTest, NestingIsBounded) {
  std::string ok;
  for (int i = 0; i < kMaxExprDepth - 1; ++i) ok += "(not ";
  ok += "(true)";
  ok += std::string(kMaxExprDepth - 1, ')');
  const auto compiled = ParseSexpr(ok);
  ASSERT_TRUE(compiled) << compiled.error().Message();

  const std::string deep = "(not " + ok + ")";
  EXPECT_EQ(ParseSexpr(deep).error().Message(), "expression nested deeper than 100 lists");
  EXPECT_FALSE(ParseSexpr(std::string(1'000'000, '(')));
}

}  // namespace
}  // namespace corvane::client::fabric
