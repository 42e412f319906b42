#include "lib/filtering/expr.h"

#include <gtest/gtest.h>

#include "lib/filtering/fields.h"
#include "lib/filtering/sql.h"

namespace corvane::lib::filtering {
namespace {

NodeID ID(uint16_t v) { return NodeID{v}; }
ExprPtr Str(std::string v, uint16_t id = 0) { return String(ID(id), std::move(v)); }
ExprPtr Bool(bool v) { return std::make_shared<ExprBool>(ID(0), v); }
ExprPtr Call(std::string f, std::vector<ExprPtr> args, uint16_t id = 0) {
  return std::make_shared<ExprCall>(ID(id), std::move(f), std::move(args));
}

TEST(ExprTest, TextForms) {
  TimeValue t{};
  struct Case {
    ExprPtr expr;
    std::string want;
  } cases[] = {
      {Str("a\"b\\c\n\x01"), R"("a\"b\\c\n\x01")"},
      {Str("é\xff"), R"("é\xff")"},
      {Bool(true), "true"},
      {std::make_shared<ExprTimestamp>(ID(0), "2024-01-01T00:00:00Z", t), R"(timestamp("2024-01-01T00:00:00Z"))"},
      {Call("=", {Str("a"), Str("b")}), R"("a" = "b")"},
      {Call("!=", {Str("a"), Str("b")}), R"("a" != "b")"},
      {Call(">=", {Str("a"), Str("b")}), R"("a" >= "b")"},
      {Call(":", {Str("a"), Str("b")}), R"("a":"b")"},
      {Call("AND", {Str("a"), Bool(false), Str("c")}), R"(("a" AND false AND "c"))"},
      {Call("OR", {Str("a"), Bool(true)}), R"(("a" OR true))"},
      {Call("NOT", {Str("a")}), R"((NOT "a"))"},
      {Call("FUZZY", {}), ""},
      {Call("FUZZY", {Str("a")}), R"("a")"},
      {Call("FUZZY", {Str("a"), Str("b")}), R"(("a" "b"))"},
      {Call("and", {Str("a"), Str("b")}), R"(and("a", "b"))"},
      {Call("MATCH", {Str("a"), Str("b")}), R"(MATCH("a", "b"))"},
      {Call("timestamp", {Str("x")}), R"(timestamp("x"))"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expr->String(), c.want);
}

TEST(FieldsTest, EnumCoercionKeepsTheNodeIDAndStoresTheMappedText) {
  auto decl = StringField("type").CoerceEnum({{"ACTIVATION", "activation"}});
  auto ok = decl.RunCoercion(Str("ACTIVATION", 7));
  ASSERT_TRUE(ok) << ok.error().Message();
  auto s = std::dynamic_pointer_cast<ExprString>(*ok);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->value, "activation");
  EXPECT_EQ(s->id, ID(7));

  auto bad = decl.RunCoercion(Str("activation"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid enum value `activation`");
  EXPECT_EQ(decl.RunCoercion(Bool(true)).error().Message(), "cannot coerce true to string");
}

TEST(FieldsTest, BoolCoercionAcceptsTheBooleanTextsOnly) {
  auto decl = BoolField("archived");
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    auto b = decl.RunCoercion(Str(t, 3));
    ASSERT_TRUE(b) << t;
    auto node = std::dynamic_pointer_cast<ExprBool>(*b);
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->value);
    EXPECT_EQ(node->id, ID(3));
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_FALSE(std::dynamic_pointer_cast<ExprBool>(*decl.RunCoercion(Str(f)))->value) << f;
  }
  for (const char* t : {"yes", "tRUE", "TRue", "", " true"}) {
    auto bad = decl.RunCoercion(Str(t));
    ASSERT_FALSE(bad) << t;
    EXPECT_TRUE(bad.error().Message().starts_with("parse bool: ")) << bad.error().Message();
  }
  EXPECT_EQ(decl.RunCoercion(Bool(true)).error().Message(), "cannot coerce true to bool");
}

TEST(FieldsTest, TimestampCoercion) {
  auto decl = TimestampField("create_time");
  auto ok = decl.RunCoercion(Call("timestamp", {Str("2024-03-01T10:00:00.25+02:00", 9)}, 8));
  ASSERT_TRUE(ok) << ok.error().Message();
  auto ts = std::dynamic_pointer_cast<ExprTimestamp>(*ok);
  ASSERT_TRUE(ts);
  EXPECT_EQ(ts->id, ID(9));  // the string's, not the call's
  EXPECT_EQ(ts->str, "2024-03-01T10:00:00.25+02:00");
  EXPECT_EQ(ts->value.unix_seconds, 1709280000);  // 08:00 UTC
  EXPECT_EQ(ts->value.nanos, 250000000);
  EXPECT_EQ(ts->value.offset_seconds, 7200);

  struct Case {
    ExprPtr expr;
    std::string want;
  } failures[] = {
      {Str("2024-03-01T10:00:00Z"), R"(cannot coerce "2024-03-01T10:00:00Z" to timestamp)"},
      {std::make_shared<ExprTimestamp>(ID(0), "x", TimeValue{}), R"(cannot coerce timestamp("x") to timestamp)"},
      {Call("timestamp", {Str("a"), Str("b")}), R"(timestamp() takes 1 argument, got 2 in timestamp("a", "b"))"},
      {Call("timestamp", {Bool(false)}), "timestamp() takes a string argument, got false"},
  };
  for (const Case& c : failures) {
    auto r = decl.RunCoercion(c.expr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
  auto bad = decl.RunCoercion(Call("timestamp", {Str("2024-02-30T00:00:00Z")}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("parse timestamp: ")) << bad.error().Message();
}

TEST(FieldsTest, BuildersReturnChangedCopies) {
  auto base = StringField("a", "b");
  auto aliased = base.As("t", "c").As("u", "d").Repeated().Nullable().NotSearchable();
  EXPECT_EQ(aliased.GetAlias(), (std::vector<std::string>{"u", "d"}));
  EXPECT_TRUE(aliased.IsRepeated());
  EXPECT_TRUE(aliased.IsNullable());
  EXPECT_FALSE(aliased.IsSearchable());
  EXPECT_TRUE(base.GetAlias().empty());
  EXPECT_FALSE(base.IsRepeated() || base.IsNullable() || !base.IsSearchable());
  EXPECT_EQ(base.GetPathStr(), R"("a"."b")");

  auto upper = base.Coerce([](const std::shared_ptr<ExprString>& s) -> errors::Result<ExprPtr> {
    return ExprPtr(String(s->id, s->value + "!"));
  });
  EXPECT_EQ((*upper.RunCoercion(Str("x")))->String(), R"("x!")");
  EXPECT_EQ((*base.RunCoercion(Str("x")))->String(), R"("x")");
}

TEST(TransformTest, PreOrderWalkSkipsChildrenWhenAsked) {
  ExprPtr tree = Call("AND", {Call("NOT", {Str("a")}), Call("OR", {Str("b"), Str("c")})});
  std::vector<std::string> seen;
  auto out = ApplyTransform(tree, [&](const ExprPtr& node, bool* recurse) -> errors::Result<ExprPtr> {
    seen.push_back(node->String());
    if (auto call = std::dynamic_pointer_cast<ExprCall>(node); call && call->function == "OR") {
      *recurse = false;
      return ExprPtr(String(call->id, "or"));
    }
    if (auto s = std::dynamic_pointer_cast<ExprString>(node)) return ExprPtr(String(s->id, s->value + "'"));
    return node;
  });
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)->String(), R"(((NOT "a'") AND "or"))");
  // Neither the children of OR nor its replacement are visited.
  EXPECT_EQ(seen, (std::vector<std::string>{R"(((NOT "a") AND ("b" OR "c")))", R"((NOT "a"))", R"("a")",
                                            R"(("b" OR "c"))"}));
}

TEST(TransformTest, FailureDeepDownCarriesOneContext) {
  ExprPtr tree = Call("AND", {Str("x"), Call("NOT", {Str("bad")})});
  auto out = ApplyTransform(tree, [](const ExprPtr& node, bool*) -> errors::Result<ExprPtr> {
    auto s = std::dynamic_pointer_cast<ExprString>(node);
    if (s && s->value == "bad") return errors::Fail(errors::New("boom"));
    if (s) return ExprPtr(String(s->id, "done"));
    return node;
  });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "Applying transform: boom");
  // Arguments before the failing one stay replaced.
  EXPECT_EQ(tree->String(), R"(("done" AND (NOT "bad")))");
}

TEST(TimeTest, ParseAndFormat) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05.500+02:00", "2024-01-02T03:04:05.5+02:00"},
      {"2024-01-02T03:04:05.000000000-05:30", "2024-01-02T03:04:05-05:30"},
      {"2024-01-02T03:04:05.1234567891Z", "2024-01-02T03:04:05.123456789Z"},
      {"2024-02-29T23:59:59+00:00", "2024-02-29T23:59:59Z"},
      {"0000-01-01T00:30:00+01:00", "0000-01-01T00:30:00+01:00"},
  };
  for (const Case& c : cases) {
    auto t = ParseRFC3339(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error().Message();
    EXPECT_EQ(FormatRFC3339(*t), c.out);
  }
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-01-02 03:04:05Z", "2024-01-02T24:00:00Z",
                          "2024-01-02T03:04:60Z", "2024-01-02T03:04:05", "2024-01-02T03:04:05.Z",
                          "2024-01-02T03:04:05+2:00", "2024-01-02T03:04:05Zx", "2024-1-02T03:04:05Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvane::lib::filtering
