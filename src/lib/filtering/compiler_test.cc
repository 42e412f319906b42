#include "lib/filtering/compiler.h"

#include <gtest/gtest.h>

#include "lib/errors/text_value.h"

#include "lib/filtering/parser.h"

namespace corvane::lib::filtering {
namespace {

Compiler Sample() {
  auto c = NewCompiler();
  c.WithSQLFlavor("postgres")
      .WithFields(StringField("name").As("t", "name"),
                  StringField("state").As("t", "state").CoerceEnum({{"ACTIVE", "in_progress"}}),
                  BoolField("archived").As("p", "archived"), TimestampField("create_time").As("t", "created"),
                  StringField("tags").As("tags").Repeated(), StringField("secret").As("t", "secret").NotSearchable());
  return c;
}

TEST(ParseTest, TreeShapes) {
  auto c = Sample();
  struct Case {
    const char* filter;
    const char* want;
  } cases[] = {
      {R"(name = "x")", R"(name = "x")"},
      {"a = b AND c != d OR e:f", R"((a = b AND (c != d OR e:f)))"},
      {"NOT a = b", "(NOT a = b)"},
      {"-a = b", "(NOT a = b)"},
      {"NOT(a = b)", "(NOT a = b)"},
      {"a b", "(a b)"},
      {"(a = b)  AND\t(c < d)", "(a = b AND c < d)"},
      {R"(a.b >= timestamp("2024-01-01T00:00:00Z"))", R"(a.b >= timestamp("2024-01-01T00:00:00Z"))"},
      {R"(MATCH(name, 'it\'s'))", R"(MATCH(name, "it's"))"},
      {R"(MATCH(name, "it\"s"))", R"(MATCH(name, "it\"s"))"},
      {"   ", ""},
  };
  for (const Case& t : cases) {
    auto tree = c.Parse(t.filter);
    ASSERT_TRUE(tree) << t.filter << ": " << (tree ? "" : tree.error().Message());
    EXPECT_EQ(*tree ? (*tree)->String() : "", t.want) << t.filter;
  }
}

TEST(ParseTest, Refusals) {
  auto c = Sample();
  struct Case {
    std::string filter;
    std::string want;
  } cases[] = {
      {"a = ", "filter: expected a name or value at offset 4"},
      {R"(a = "x)", "filter: unterminated string at offset 6"},
      {"(a = b", "filter: missing ) at offset 6"},
      {"a = b)", "filter: unexpected text at offset 5"},
      {"FOO(a)", R"(filter: unknown function "FOO")"},
      {"MATCH(a)", R"(filter: wrong number of arguments to "MATCH": 1)"},
      {"timestamp()", R"(filter: wrong number of arguments to "timestamp": 0)"},
      {"a = (b)", "filter: a parenthesised argument is not supported at offset 4"},
      {std::string(100, '(') + "a" + std::string(100, ')'), "filter: nesting too deep at offset 64"},
  };
  for (const Case& t : cases) {
    auto tree = c.Parse(t.filter);
    ASSERT_FALSE(tree) << t.filter;
    EXPECT_EQ(tree.error().Message(), t.want);
  }
}

TEST(CompileTest, FieldsResolveToTheirColumnsAndValuesAreBound) {
  auto c = Sample();
  struct Case {
    const char* filter;
    const char* sql;
    std::vector<Arg> args;
  } cases[] = {
      {R"(name = "x" AND state = ACTIVE)", R"((("t"."name" = $1) AND ("t"."state" = $2)))",
       {std::string("x"), std::string("in_progress")}},
      {"archived = True OR name != archived", R"((("p"."archived" = TRUE) OR ("t"."name" <> $1)))",
       {std::string("archived")}},
      {"tags:blue", R"(($1 = ANY(ARRAY["tags"])))", {std::string("blue")}},
      {R"(create_time > timestamp("2024-05-06T07:08:09+01:00"))",
       R"(("t"."created" > (TIMESTAMPTZ '2024-05-06T07:08:09+01:00')))", {}},
      {R"(MATCH(name, "50%"))",
       R"(("t"."name"::VARCHAR IS NOT NULL AND "t"."name"::VARCHAR ILIKE '%' || $1 || '%'))",
       {std::string("50\\%")}},
      {"", "", {}},
  };
  for (const Case& t : cases) {
    auto out = c.CompileToSQL(t.filter);
    ASSERT_TRUE(out) << t.filter << ": " << out.error().Message();
    EXPECT_EQ(out->sql, t.sql) << t.filter;
    EXPECT_EQ(out->args, t.args) << t.filter;
  }
  auto shifted = c.CompileToSQLWithOffset(R"(name = "a" OR name = "a" OR name = "b")", 3);
  ASSERT_TRUE(shifted);
  EXPECT_EQ(shifted->sql, R"((("t"."name" = $4) OR ("t"."name" = $4) OR ("t"."name" = $5)))");
  EXPECT_EQ(c.CompileToString("state = ACTIVE").value(), R"(state = "in_progress")");
}

TEST(CompileTest, OnlyDeclaredFieldsReachSQL) {
  auto c = Sample();
  struct Case {
    const char* filter;
    const char* want;
  } cases[] = {
      {R"(password = "x")", R"(Applying transform: filter: unknown field "password")"},
      {R"(t.name = "x")", R"(Applying transform: filter: unknown field "t"."name")"},
      {R"("name" = "x")", R"(Applying transform: filter: "name" = "x" must start with a field, got "name")"},
      {"name", "Applying transform: filter: name is not a condition"},
      {"name = x AND y", "Applying transform: filter: y is not a condition"},
      {"state = active", "Applying transform: invalid enum value `active`"},
      {"tags = blue", R"(Applying transform: filter: field "tags" holds several values; use tags:<value>)"},
      {"MATCH(secret, x)", R"(Applying transform: filter: field "secret" is not searchable)"},
      {"create_time > x", R"(Applying transform: cannot coerce "x" to timestamp)"},
      {"name = x y = z", R"(sql function "FUZZY" not found)"},
  };
  for (const Case& t : cases) {
    auto out = c.CompileToSQL(t.filter);
    ASSERT_FALSE(out) << t.filter;
    EXPECT_EQ(out.error().Message(), t.want);
  }
}

TEST(CompileTest, TransformsRunBeforeFieldsAreResolved) {
  auto c = Sample();
  Transform rename = [](const ExprPtr& node, bool*) -> errors::Result<ExprPtr> {
    auto f = std::dynamic_pointer_cast<ExprField>(node);
    if (f && f->path == std::vector<std::string>{"title"}) f->path = {"name"};
    return node;
  };
  auto tree = c.CompileWithTransforms("title = x", {rename});
  ASSERT_TRUE(tree) << tree.error().Message();
  EXPECT_EQ((*tree)->String(), R"(name = "x")");
}

TEST(CompileTest, ATextValueHoldingANulIsRefused) {
  using namespace std::string_literals;
  auto c = Sample();
  for (const std::string& filter : {"name = \"admin\0-not-admin\""s, "MATCH(name, 'a\0')"s, "tags:\"x\0\""s}) {
    SCOPED_TRACE(filter);
    auto out = c.CompileToSQL(filter);
    ASSERT_FALSE(out);
    EXPECT_TRUE(errors::Is(out.error(), errors::ErrNULInText()));
    EXPECT_EQ(out.error().Message(), "text value holds a NUL byte");
  }
  EXPECT_TRUE(c.CompileToSQL(R"(name = "admin")"));
}

TEST(CompileTest, CompilerSettings) {
  auto c = NewCompiler();
  EXPECT_EQ(c.funcs().size(), 14u);
  EXPECT_EQ(c.sql_funcs().size(), 11u);
  EXPECT_EQ(c.sql_flavor(), "");
  EXPECT_TRUE(c.fields().empty());
  c.WithFuncs({{"near", 2}});
  EXPECT_TRUE(c.Parse("near(a, b)"));
  EXPECT_EQ(c.CompileToSQL("near(a, b)").error().Message(), R"(sql function "near" not found)");
}

}  // namespace
}  // namespace corvane::lib::filtering
