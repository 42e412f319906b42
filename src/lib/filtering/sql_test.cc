#include "lib/filtering/sql.h"

#include <gtest/gtest.h>

#include "lib/filtering/fields.h"

namespace corvane::lib::filtering {
namespace {

ExprPtr Str(std::string v) { return String(NodeID{}, std::move(v)); }
ExprPtr Bool(bool v) { return std::make_shared<ExprBool>(NodeID{}, v); }
ExprPtr Int(int64_t v) { return std::make_shared<ExprInt>(NodeID{}, v); }
ExprPtr Call(std::string f, std::vector<ExprPtr> args) {
  return std::make_shared<ExprCall>(NodeID{}, std::move(f), std::move(args));
}
ExprPtr Ts(const char* text) {
  return std::make_shared<ExprTimestamp>(NodeID{}, text, *ParseRFC3339(text));
}
ExprPtr Field(std::shared_ptr<const FieldDeclaration> decl) {
  auto f = std::make_shared<ExprField>(NodeID{}, decl->GetPath());
  f->decl = std::move(decl);
  return f;
}

SQLCompiler Make(std::string flavor, int offset = 0) {
  SQLCompiler c(std::move(flavor), offset);
  c.WithFuncs(DefaultSQLFuncs());
  return c;
}

std::vector<Arg> Args(std::initializer_list<const char*> texts) {
  std::vector<Arg> out;
  for (const char* t : texts) out.emplace_back(std::string(t));
  return out;
}

TEST(SQLCompilerTest, OrOfStringAndTrueInEveryFlavor) {
  for (const char* flavor : {"postgres", "bigquery", "spark", ""}) {
    auto c = Make(flavor);
    auto out = c.Compile(*Call("OR", {Str("a"), Bool(true)}));
    ASSERT_TRUE(out) << flavor << ": " << out.error().Message();
    EXPECT_EQ(out->sql, "($1 OR TRUE)");
    EXPECT_EQ(out->args, Args({"a"}));
  }
}

TEST(SQLCompilerTest, EqualValuesShareOnePlaceholder) {
  ExprPtr tree = Call("AND", {Call("=", {Str("a"), Str("a")}), Call("!=", {Str("b"), Str("a")})});
  auto c0 = Make("postgres");
  auto out = c0.Compile(*tree);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->sql, "(($1 = $1) AND ($2 <> $1))");
  EXPECT_EQ(out->args, Args({"a", "b"}));

  auto c3 = Make("postgres", 3);
  out = c3.Compile(*tree);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->sql, "(($4 = $4) AND ($5 <> $4))");
  EXPECT_EQ(out->args, Args({"a", "b"}));

  // A second compilation starts numbering afresh.
  out = c3.Compile(*Call("=", {Str("z"), Str("a")}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->sql, "($4 = $5)");
  EXPECT_EQ(out->args, Args({"z", "a"}));

  // The text "1" and the integer 1 are different values.
  out = c0.Compile(*Call("=", {Str("1"), Int(1)}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->sql, "($1 = $2)");
  EXPECT_EQ(out->args, (std::vector<Arg>{std::string("1"), int64_t{1}}));
}

TEST(SQLCompilerTest, OperatorFailures) {
  struct Case {
    ExprPtr tree;
    std::string want;
  } cases[] = {
      {Call("AND", {}), "`AND` operator at least 1 argument, got 0"},
      {Call("OR", {}), "`OR` operator at least 1 argument, got 0"},
      {Call("NOT", {Str("a"), Str("b")}), "NOT operator expects 1 argument, got 2"},
      {Call("=", {Str("a")}), "`=` operator expects 2 arguments, got 1"},
      {Call("!=", {Str("a")}), "`<>` operator expects 2 arguments, got 1"},
      {Call("<", {Str("a"), Bool(true)}), "`<` operator expects 2nd argument to an ordered type, got true"},
      {Call(">=", {Str("a")}), "`>=` operator expects 2 arguments, got 1"},
      {Call("MATCH", {Str("a")}), "`MATCH` operator expects 2 arguments, got 1"},
      {Call(":", {Str("a"), Str("b"), Str("c")}), "`:` operator expects 2 arguments, got 3"},
      {Call("FUZZY", {Str("a")}), R"(sql function "FUZZY" not found)"},
      {Call("timestamp", {Str("a")}), R"(sql function "timestamp" not found)"},
      {Call("duration", {Str("a")}), R"(sql function "duration" not found)"},
      {Call("AND", {Str("a"), Call("=", {Str("b")})}), "`=` operator expects 2 arguments, got 1"},
  };
  for (const Case& c : cases) {
    auto comp = Make("postgres");
    auto out = comp.Compile(*c.tree);
    ASSERT_FALSE(out) << c.want;
    EXPECT_EQ(out.error().Message(), c.want);
  }
}

TEST(SQLCompilerTest, OrderingCheckComesBeforeAnyPlaceholder) {
  auto c = Make("postgres");
  EXPECT_FALSE(c.Compile(*Call("<", {Str("a"), Bool(false)})));
  EXPECT_EQ(c.AddArg(std::string("b")), 1);
}

TEST(SQLCompilerTest, SingleArgumentAggregates) {
  auto c = Make("postgres");
  EXPECT_EQ(c.Compile(*Call("AND", {Str("a")}))->sql, "($1)");
  EXPECT_EQ(c.Compile(*Call("NOT", {Bool(false)}))->sql, "(NOT FALSE)");
}

TEST(SQLCompilerTest, FlavorDependentForms) {
  auto name = std::make_shared<StringFieldDecl>(StringField("name").As("cleanrooms", "name"));
  auto tags = std::make_shared<StringFieldDecl>(StringField("tags").As("tags").Repeated());
  struct Case {
    const char* flavor;
    ExprPtr tree;
    std::string want;
  } cases[] = {
      {"postgres", Call("MATCH", {Field(name), Str("x")}),
       R"(("cleanrooms"."name"::VARCHAR IS NOT NULL AND "cleanrooms"."name"::VARCHAR ILIKE '%' || $1 || '%'))"},
      {"bigquery", Call("MATCH", {Field(name), Str("x")}),
       "(SAFE_CAST(`cleanrooms`.`name` AS STRING) IS NOT NULL AND "
       "LOWER(SAFE_CAST(`cleanrooms`.`name` AS STRING)) LIKE LOWER(CONCAT('%', $1, '%')))"},
      {"spark", Call("MATCH", {Field(name), Str("x")}),
       "(CAST(`cleanrooms`.`name` AS STRING) IS NOT NULL AND "
       "LOWER(CAST(`cleanrooms`.`name` AS STRING)) LIKE LOWER(CONCAT('%', $1, '%')))"},
      {"postgres", Call(":", {Field(tags), Str("x")}), R"(($1 = ANY(ARRAY["tags"])))"},
      {"bigquery", Call(":", {Field(tags), Str("x")}), "($1 IN UNNEST(`tags`))"},
      {"spark", Call(":", {Field(tags), Str("x")}), "ARRAY_CONTAINS(`tags`, $1)"},
      {"postgres", Call(">", {Field(name), Ts("2024-01-02T03:04:05.500+02:00")}),
       R"(("cleanrooms"."name" > (TIMESTAMPTZ '2024-01-02T03:04:05.5+02:00')))"},
      {"bigquery", Ts("2024-01-02T03:04:05Z"), "TIMESTAMP('2024-01-02T03:04:05Z')"},
      {"spark", Ts("2024-01-02T03:04:05-07:00"), "TIMESTAMP('2024-01-02T03:04:05-07:00')"},
  };
  for (const Case& c : cases) {
    auto comp = Make(c.flavor);
    auto out = comp.Compile(*c.tree);
    ASSERT_TRUE(out) << c.want << ": " << out.error().Message();
    EXPECT_EQ(out->sql, c.want);
  }
}

TEST(SQLCompilerTest, MatchEscapesWildcardsOfTheValue) {
  auto name = std::make_shared<StringFieldDecl>(StringField("name").As("name"));
  auto c = Make("postgres");
  auto out = c.Compile(*Call("MATCH", {Field(name), Str(R"(50%_\x)")}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->args, Args({R"(50\%\_\\x)"}));
}

TEST(SQLCompilerTest, UnknownFlavorsFailOnlyWhereTheFormDependsOnIt) {
  auto name = std::make_shared<StringFieldDecl>(StringField("name").As("name"));
  for (const char* flavor : {"", "Postgres", "postgresql"}) {
    auto c = Make(flavor);
    auto ok = c.Compile(*Call("AND", {Call("=", {Str("a"), Str("b")}), Call("NOT", {Call("<", {Str("a"), Str("c")})}),
                                      Call("OR", {Bool(false)})}));
    ASSERT_TRUE(ok) << flavor;
    EXPECT_EQ(ok->sql, "(($1 = $2) AND (NOT ($1 < $3)) AND (FALSE))");
    for (ExprPtr tree : {Ts("2024-01-02T03:04:05Z"), Call("MATCH", {Str("a"), Str("b")}),
                         Call(":", {Str("a"), Str("b")}), Field(name)}) {
      auto out = c.Compile(*tree);
      ASSERT_FALSE(out) << tree->String();
      EXPECT_EQ(out.error().Message(), std::string("unknown SQL flavor: ") + flavor);
      EXPECT_NE(errors::As<ErrUnknownSQLFlavor>(out.error()), nullptr);
    }
  }
}

TEST(SQLCompilerTest, NodesWithoutSQLAndUndeclaredFieldsAreRefused) {
  struct Bare : ExprBase {
    Bare() : ExprBase(NodeID{}) {}
    std::string String() const override { return "bare"; }
  };
  auto c = Make("postgres");
  auto out = c.Compile(*Call("AND", {std::make_shared<Bare>()}));
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().Message().starts_with("expr does not implement EmitSQL: ")) << out.error().Message();
  EXPECT_NE(out.error().Message().find("Bare"), std::string::npos);

  auto loose = std::make_shared<ExprField>(NodeID{}, std::vector<std::string>{"x"});
  EXPECT_EQ(c.Compile(*Call("=", {loose, Str("a")})).error().Message(), "field x is not declared");
}

TEST(SQLCompilerTest, IdentifiersAreQuotedPerFlavor) {
  EXPECT_EQ(*Make("postgres").QuoteField(R"(a"b)"), R"("a""b")");
  EXPECT_EQ(*Make("bigquery").QuoteField(R"(a`b\)"), R"(`a\`b\\`)");
  EXPECT_EQ(*Make("spark").QuoteField("a`b"), "`a``b`");
}

TEST(SQLCompilerTest, LaterEmitterReplacesEarlierOne) {
  auto c = Make("postgres");
  c.WithFuncs({{"=", [](SQLCompiler&, const ExprCall&) -> errors::Result<std::string> { return "custom"; }}});
  EXPECT_EQ(c.Compile(*Call("=", {Str("a"), Str("b")}))->sql, "custom");
}

TEST(SQLCompilerTest, DefaultTables) {
  std::vector<std::string> names;
  for (const auto& f : DefaultFuncs()) names.push_back(f.name + "/" + std::to_string(f.arg_count));
  EXPECT_EQ(names, (std::vector<std::string>{"FUZZY/-1", "AND/-1", "OR/-1", "NOT/1", "MATCH/2", "=/2", "!=/2", "</2",
                                             "<=/2", ">/2", ">=/2", ":/2", "duration/1", "timestamp/1"}));
  names.clear();
  for (const auto& f : DefaultSQLFuncs()) names.push_back(f.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"AND", "OR", "NOT", "=", "!=", "<", "<=", ">", ">=", "MATCH", ":"}));
}

}  // namespace
}  // namespace corvane::lib::filtering
