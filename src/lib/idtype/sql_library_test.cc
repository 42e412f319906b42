#include "lib/idtype/sql_library.h"

#include <gtest/gtest.h>

#include "lib/bqx/testing/sql_shape.h"

namespace corvane::lib::idtype {
namespace {

std::vector<SqlKind> SomeKinds() {
  return {
      {"e", "email", Sha256Query("e", "email")},
      {"a", "idfa", MaidQuery("a", "idfa")},
      {"v", "vid", ValueQuery("parse_visitor")},
      {"c1", "cid1", CustomQuery("c1")},
      {"q'", "odd'label", UuidQuery("q'", "odd'label")},
  };
}

SqlLibraryParams Params() {
  SqlLibraryParams p;
  p.raw_email_pattern = R"(^[a-z]+@[a-z]+\.[a-z]+$)";
  p.raw_phone_pattern = R"(^\+?(?:[-\s()./]*\d){7,15}[-\s()./]*$)";
  p.raw_uuid_pattern = R"(^[0-9a-fA-F]{32}$)";
  return p;
}

TEST(SqlLibraryTest, FragmentsQuotePrefixAndLabel) {
  EXPECT_EQ(Sha256Query("e", "email")("col"), "parse_sha256('e', col, 'email')");
  EXPECT_EQ(QzyQuery("oh", "qzy_household")("x"), "parse_qzy('oh', x, 'qzy_household')");
  EXPECT_EQ(ValueQuery("parse_ipv4")("x"), "parse_ipv4(x)");
  EXPECT_EQ(CustomQuery("c")("x"), "STRUCT(get_id('c', x) AS id, CAST(NULL AS STRING) AS error)");
  EXPECT_EQ(UuidQuery("it's", "a\\b")("x"), "parse_uuid('it\\'s', x, 'a\\\\b')");
}

TEST(SqlLibraryTest, RendersTheLibraryForTheGivenKinds) {
  SetUpSqlTemplates();
  auto kinds = SomeKinds();
  auto sql = RenderParseIdentifierFunctions(Params(), kinds);
  ASSERT_TRUE(sql) << sql.error().Message();
  EXPECT_EQ(bqx::testing::SqlShapeProblem(*sql), "");
  EXPECT_TRUE(sql->starts_with("-- Splitting and joining")) << sql->substr(0, 80);
  for (std::string_view fn : {"get_prefix", "get_value", "get_id", "is_too_long", "is_too_short", "parse_error",
                              "parse_id", "infer_id", "infer_email", "infer_phone", "parse_sha256", "parse_maid",
                              "parse_uuid", "parse_qzy", "parse_visitor", "parse_netid", "parse_ipv4",
                              "parse_ipv6_or_network", "parse_postal_code", "parse_id5", "parse_tul2", "parse_tul3"}) {
    EXPECT_NE(sql->find("CREATE TEMP FUNCTION " + std::string(fn) + "("), std::string::npos) << fn;
  }
  // The kinds are dispatched in registry order, each through its fragment.
  size_t e = sql->find("WHEN get_prefix(id) = 'e' THEN parse_sha256('e', get_value(id), 'email')");
  size_t a = sql->find("WHEN get_prefix(id) = 'a' THEN parse_maid('a', get_value(id), 'idfa')");
  size_t v = sql->find("WHEN get_prefix(id) = 'v' THEN parse_visitor(get_value(id))");
  size_t c1 = sql->find("WHEN get_prefix(id) = 'c1' THEN STRUCT(get_id('c1', get_value(id))");
  size_t odd = sql->find("WHEN get_prefix(id) = 'q\\'' THEN parse_uuid('q\\'', get_value(id), 'odd\\'label')");
  ASSERT_NE(odd, std::string::npos);
  EXPECT_LT(e, a);
  EXPECT_LT(a, v);
  EXPECT_LT(v, c1);
  EXPECT_LT(c1, odd);
  // Limits, patterns and the accepted IPv6 prefix lengths.
  EXPECT_NE(sql->find("BYTE_LENGTH(id) > 137"), std::string::npos);
  EXPECT_NE(sql->find("BYTE_LENGTH(id) < 3"), std::string::npos);
  EXPECT_NE(sql->find("BETWEEN 1 AND 4 + 1"), std::string::npos);
  EXPECT_NE(sql->find("IN (64, 60, 56)"), std::string::npos);
  EXPECT_NE(sql->find("'^\\\\+?(?:[-\\\\s()./]*\\\\d){7,15}[-\\\\s()./]*$'"), std::string::npos);
  EXPECT_NE(sql->find("\"unknown kind '\""), std::string::npos);
}

TEST(SqlLibraryTest, RegistryMethodsForTheDatasetTemplates) {
  gotemplate::Template t("t");
  auto parsed = t.Parse("{{.R.InferIDQuery \"c\"}} {{.R.InferEmailQuery \"c\"}} {{.R.InferPhoneQuery \"c\"}} "
                        "{{.R.ParseQuery \"a\" \"c\"}}");
  ASSERT_TRUE(parsed);
  gotemplate::Map data{{"R", SqlRegistryValue(SomeKinds())}};
  EXPECT_EQ(*parsed->Render(data), "infer_id(c) infer_email(c) infer_phone(c) parse_maid('a', c, 'idfa')");

  auto unknown = gotemplate::Template("u").Parse("{{.R.ParseQuery \"zz\" \"c\"}}");
  auto out = unknown->Render(data);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(),
            "template: u:1:4: executing \"u\" at <.R.ParseQuery>: error calling ParseQuery: unknown kind 'zz'");
}

}  // namespace
}  // namespace corvane::lib::idtype
