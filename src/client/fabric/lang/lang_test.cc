#include "client/fabric/lang/lang.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane::client::fabric::lang {
namespace {

using Kind = ::corvane::fabric::v1::Graph_Schema_Column_Type;

class LangTest : public ::testing::Test {};

ColumnType Scalar(Kind::Kind kind) {
  ColumnType t;
  t.set_kind(kind);
  return t;
}

ColumnType List(Kind::Kind element, std::string delimiter) {
  ColumnType t;
  t.set_kind(Kind::KIND_LIST);
  t.set_delimiter(std::move(delimiter));
  t.mutable_list_value()->set_kind(element);
  return t;
}

google::protobuf::RepeatedPtrField<::fabric::Trait> Traits(
    std::initializer_list<std::pair<std::string, std::string>> kvs) {
  google::protobuf::RepeatedPtrField<::fabric::Trait> out;
  for (const auto& [k, v] : kvs) {
    auto* t = out.Add();
    t->set_key(k);
    t->set_value(v);
  }
  return out;
}

TEST_F(LangTest, KindsAndMatchers) {
  const AndExpr and_expr;
  const OrExpr or_expr;
  const NotExpr not_expr;
  EXPECT_EQ(AudienceExpr().Kind(), 0);
  EXPECT_EQ(and_expr.Kind(), 22);
  EXPECT_EQ(LookalikeAudienceModelGreaterThanEqualExpr().Kind(), 52);
  const MatchFn logic = TypeMatcher({AndExpr::kKind, OrExpr::kKind});
  EXPECT_TRUE(logic.Match(&and_expr));
  EXPECT_TRUE(logic.Match(&or_expr));
  EXPECT_FALSE(logic.Match(&not_expr));
  EXPECT_FALSE(logic.Match(nullptr));

  const ProspectingEqualExpr p_eq;
  const ProspectingGreaterThanEqualExpr p_gte;
  const LookalikeAudienceModelEqualExpr l_eq;
  const TraitEqualExpr t_eq;
  EXPECT_TRUE(ProspectingMatcher().Match(&p_eq));
  EXPECT_TRUE(ProspectingMatcher().Match(&p_gte));
  EXPECT_FALSE(ProspectingMatcher().Match(&l_eq));
  EXPECT_FALSE(ProspectingMatcher().Match(&t_eq));
  EXPECT_TRUE(LookalikeMatcher().Match(&l_eq));
  EXPECT_FALSE(LookalikeMatcher().Match(&p_eq));
}

TEST_F(LangTest, CopyIsDeep) {
  auto inner = std::make_unique<TraitEqualExpr>();
  inner->Key = "age";
  inner->Value = "30";
  NotExpr n;
  n.Operand = std::move(inner);
  const std::unique_ptr<Expr> copy = n.Copy();
  auto* copied = static_cast<NotExpr*>(copy.get());
  ASSERT_TRUE(copied->Operand);
  EXPECT_NE(copied->Operand.get(), n.Operand.get());
  static_cast<TraitEqualExpr*>(n.Operand.get())->Value = "31";
  EXPECT_EQ(static_cast<TraitEqualExpr*>(copied->Operand.get())->Value, "30");
}

TEST_F(LangTest, ParseInt) {
  struct Case {
    std::string_view in;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"42", 42},
      {"+7", 7},
      {"-3", -3},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-0x10", -16},
      {"+0x10", 16},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"-0x8000000000000000", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"0x8000000000000000", std::nullopt},
      {"4 2", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      // "0x" only as the prefix, never inside the text.
      {"10x0", std::nullopt},
      {"1x0x2", std::nullopt},
      {"0x-1", std::nullopt},
      {"0x0x1", std::nullopt},
      {"1_000", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = ParseInt(c.in);
    if (c.want) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
      EXPECT_EQ(*got, *c.want) << c.in;
    } else {
      EXPECT_FALSE(got) << c.in;
    }
  }
  EXPECT_EQ(ParseInt("4 2").error().Message(), "parse integer: parsing \"4 2\": invalid syntax");
  EXPECT_EQ(ParseInt("99999999999999999999").error().Message(),
            "parse integer: parsing \"99999999999999999999\": value out of range");
}

TEST_F(LangTest, ParseFloat) {
  struct Case {
    std::string_view in;
    std::optional<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"1e3", 1000},  {"-1.5", -1.5},  {"+.5", 0.5},      {"5.", 5},         {"0x1p-2", 0.25},
      {"0x1.8P1", 3}, {"inf", inf},    {"-Infinity", -inf}, {"1e-400", 0},   {"1e400", std::nullopt},
      {"0x1", std::nullopt}, {"1e", std::nullopt}, {".", std::nullopt}, {"", std::nullopt},
      {" 1", std::nullopt},  {"1 ", std::nullopt}, {"infx", std::nullopt}, {"-nan", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = ParseFloat(c.in);
    if (c.want) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
      EXPECT_EQ(*got, *c.want) << c.in;
    } else {
      EXPECT_FALSE(got) << c.in;
    }
  }
  const auto nan = ParseFloat("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_EQ(ParseFloat("1e400").error().Message(), "parse float: parsing \"1e400\": value out of range");
}

TEST_F(LangTest, AppendTraitsTypesValues) {
  const TraitSchema schema = {
      {"age", Scalar(Kind::KIND_INT64)},
      {"vip", Scalar(Kind::KIND_BOOL)},
      {"score", Scalar(Kind::KIND_FLOAT64)},
      {"name", Scalar(Kind::KIND_STRING)},
      {"none", Scalar(Kind::KIND_UNSPECIFIED)},
      {"ints", List(Kind::KIND_INT64, ",")},
      {"strs", List(Kind::KIND_STRING, "|")},
      {"flags", List(Kind::KIND_BOOL, ",")},
      {"floats", List(Kind::KIND_FLOAT64, ";")},
      {"chars", List(Kind::KIND_STRING, "")},
      {"nested", List(Kind::KIND_LIST, ",")},
  };
  Cluster c;
  c.AppendTraits(schema, Traits({{"age", "0x1F"},
                                 {"vip", "TRUE"},
                                 {"score", "1e3"},
                                 {"name", "Ann"},
                                 {"none", "x"},
                                 {"free", "text"},
                                 {"ints", "1,2,x,3"},
                                 {"strs", "a||b"},
                                 {"flags", "True,no,false"},
                                 {"floats", ""},
                                 {"chars", "aé"},
                                 {"nested", "1,2"}}));
  const auto& v = c.trait_values();
  EXPECT_EQ(v.at("age"), TraitValue(int64_t{31}));
  EXPECT_EQ(v.at("vip"), TraitValue(true));
  EXPECT_EQ(v.at("score"), TraitValue(1000.0));
  EXPECT_EQ(v.at("name"), TraitValue(std::string("Ann")));
  EXPECT_FALSE(v.contains("none"));
  EXPECT_EQ(v.at("free"), TraitValue(std::string("text")));
  EXPECT_EQ(v.at("ints"), TraitValue(std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(v.at("strs"), TraitValue(std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(v.at("flags"), TraitValue(std::vector<bool>{true, false}));
  EXPECT_EQ(v.at("floats"), TraitValue(std::vector<double>{}));  // one empty element, not a number
  EXPECT_EQ(v.at("chars"), TraitValue(std::vector<std::string>{"a", "é"}));
  EXPECT_FALSE(v.contains("nested"));

  Cluster bad;
  bad.AppendTraits(schema, Traits({{"age", "4 2"}, {"vip", "yes"}, {"age", "-0x10"}}));
  EXPECT_FALSE(bad.trait_values().contains("vip"));
  EXPECT_EQ(bad.trait_values().at("age"), TraitValue(int64_t{-16}));
}

TEST_F(LangTest, FirstTypedTraitWins) {
  const TraitSchema schema = {{"vip", Scalar(Kind::KIND_BOOL)}};
  Cluster a;
  a.AppendTraits(schema, Traits({{"vip", "maybe"}, {"vip", "false"}}));
  EXPECT_EQ(a.trait_values().at("vip"), TraitValue(false));
  Cluster b;
  b.AppendTraits(schema, Traits({{"vip", "true"}, {"vip", "false"}}));
  b.AppendTraits(schema, Traits({{"vip", "false"}}));
  EXPECT_EQ(b.trait_values().at("vip"), TraitValue(true));
}

}  // namespace
}  // namespace corvane::client::fabric::lang
