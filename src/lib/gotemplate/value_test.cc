#include "lib/gotemplate/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "lib/gotemplate/template.h"

namespace corvane::lib::gotemplate {
namespace {

TEST(ValueTest, FloatsPrintAsGoPrintsThem) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"},          {-0.0, "-0"},           {1, "1"},
      {1.5, "1.5"},      {0.1, "0.1"},           {123456, "123456"},
      {1e6, "1e+06"},    {1234567, "1.234567e+06"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"}, {1e21, "1e+21"},       {1e100, "1e+100"},
      {2.5e-300, "2.5e-300"}, {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"}, {std::nan(""), "NaN"},
  };
  for (const auto& [f, want] : cases) EXPECT_EQ(FormatFloat(f), want) << f;
}

struct Column {
  int index = 0;
  std::string name;
  std::optional<std::string> prefix;
  std::vector<int> sizes;
  static constexpr std::string_view kTemplateTypeName = "dataset.Column";
  static constexpr auto TemplateFields() {
    return std::tuple{Field("Index", &Column::index), Field("Name", &Column::name), Field("Prefix", &Column::prefix),
                      Field("Sizes", &Column::sizes)};
  }
};

TEST(ValueTest, StructsBecomeRecords) {
  Column c{3, "id_e", std::nullopt, {1, 2}};
  Value v = ToValue(c);
  ASSERT_EQ(v.kind(), Value::Kind::kObject);
  EXPECT_EQ(v.TypeName(), "dataset.Column");
  EXPECT_EQ(v.Format(), "{3 id_e <nil> [1 2]}");
  auto t = Template("t").Parse("{{.Index}} {{.Name}} {{if .Prefix}}p{{else}}none{{end}} {{index .Sizes 1}}");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t->Render(v), "3 id_e none 2");
  // A list of structs is a list of records.
  auto list = ToValue(std::vector<Column>{c, c});
  EXPECT_EQ(list.AsList().size(), 2u);
}

int64_t Twice(int64_t i) { return 2 * i; }

TEST(ValueTest, TypedFunctionsCheckTheirArguments) {
  Function twice = MakeFunction(&Twice);
  Value seven[] = {Value(7)};
  EXPECT_EQ(twice.Call(seven)->AsInt(), 14);

  Function join = MakeFunction([](const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); i++) out += (i ? sep : "") + parts[i];
    return out;
  });
  EXPECT_EQ(join.min_args(), 2);
  EXPECT_EQ(join.max_args(), 2);
  Value ok[] = {List{"a", "b"}, Value("-")};
  EXPECT_EQ(join.Call(ok)->AsString(), "a-b");
  Value bad[] = {List{"a", 1}, Value("-")};
  EXPECT_EQ(join.Call(bad).error().Message(), "wrong type for value; expected []string; got []interface {}");
  Value wrong_sep[] = {List{"a"}, Value(7)};
  EXPECT_EQ(join.Call(wrong_sep).error().Message(), "wrong type for value; expected string; got int");
  Value nil_sep[] = {List{"a"}, Value()};
  EXPECT_EQ(join.Call(nil_sep).error().Message(), "invalid value; expected string");
}

}  // namespace
}  // namespace corvane::lib::gotemplate
