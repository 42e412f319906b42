#include "lib/gotemplate/template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::lib::gotemplate {
namespace {

errors::Error Boom() {
  static const errors::Error err = errors::New("boom");
  return err;
}

// The data of the table below: a record of type main.T.
Value TestData() {
  Record nested("main.Inner");
  nested.Set("A", Map{{"B", Value("deep")}});
  Record t("main.T");
  t.Set("True", true)
      .Set("False", false)
      .Set("I", 17)
      .Set("F", 1.5)
      .Set("S", "xyz")
      .Set("Empty", "")
      .Set("L", List{1, 2, 3})
      .Set("LS", List{"a", "b"})
      .Set("EmptyL", List{})
      .Set("M", Map{{"one", 1}, {"two", 2}})
      .Set("Grid", List{List{1, 2}, List{3, 4}})
      .Set("Nil", Value())
      .Set("Nested", MakeRecord(nested))
      .SetMethod("Add", MakeFunction([](int64_t a, int64_t b) { return a + b; }))
      .SetMethod("Echo", MakeFunction([](const std::string& s) { return "<" + s + ">"; }));
  return MakeRecord(t);
}

FuncMap TestFuncs() {
  return {
      {"upper",
       MakeFunction([](std::string s) {
         for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return s;
       })},
      {"fail", MakeFunction([]() -> errors::Result<std::string> { return std::unexpected(Boom()); })},
  };
}

struct Case {
  std::string name;
  std::string text;
  std::string want;  // output, or the whole error text when `fails`
  bool fails = false;
};

std::string RunCase(const std::string& text, const Value& data, bool* failed) {
  Template t("t");
  t.Funcs(TestFuncs());
  auto parsed = t.Parse(text);
  if (!parsed) {
    *failed = true;
    return parsed.error().Message();
  }
  auto out = parsed->Render(data);
  if (!out) {
    *failed = true;
    return out.error().Message();
  }
  *failed = false;
  return *out;
}

TEST(TemplateTest, Table) {
  const std::vector<Case> cases = {
      // Text, fields and printing.
      {"text", "hello, world", "hello, world"},
      {"field", "{{.S}}", "xyz"},
      {"field chain", "{{.Nested.A.B}}", "deep"},
      {"scalars", "{{.I}} {{.F}} {{.True}} {{.False}}", "17 1.5 true false"},
      {"floats print as Go", "{{1e6}} {{0.000012}} {{3.0}} {{100000.0}} {{1234567.0}} {{-0.5}}",
       "1e+06 1.2e-05 3 100000 1.234567e+06 -0.5"},
      {"composites", "{{.LS}} {{.M}} {{.Grid}} {{.Nested}}", "[a b] map[one:1 two:2] [[1 2] [3 4]] {map[B:deep]}"},
      {"nil and missing key", "{{.Nil}} {{.M.three}} {{.Nil.X}}", "<no value> <no value> <no value>"},
      {"numbers", "{{0x10}} {{0o17}} {{0b101}} {{1_000}} {{-5}} {{'a'}} {{'\\n'}}", "16 15 5 1000 -5 97 10"},
      {"strings", "{{\"a\\tb\\u00e9\"}}|{{`x\\y`}}", "a\tb\xc3\xa9|x\\y"},
      // Trimming and comments.
      {"trim both", "a  {{- .S -}}  b", "axyzb"},
      {"trim newlines", "x\n  {{- 1}}\n  {{- 2 -}}\n\ny", "x12y"},
      {"hyphen without space is a number", "{{-3}}", "-3"},
      {"comment", "a {{/* note */}} b", "a  b"},
      {"trimmed comment", "a {{- /* note\nspans lines */ -}} b", "ab"},
      // Variables.
      {"declare", "{{$x := .S}}{{$x}}", "xyz"},
      {"assign in inner scope", "{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2"},
      {"root variable", "{{with .Nested}}{{$.S}}{{end}}", "xyz"},
      {"variable fields", "{{$n := .Nested}}{{$n.A.B}}", "deep"},
      // Pipelines and calls.
      {"pipeline", "{{.S | upper}}", "XYZ"},
      {"pipeline into method", "{{\"q\" | .Echo}}", "<q>"},
      {"parenthesised call", "{{upper (index .LS 1)}}", "B"},
      {"field of parenthesised", "{{(.Nested).A.B}}", "deep"},
      {"method with args", "{{.Add 2 3}}", "5"},
      // if, with, range.
      {"else if", "{{if .False}}a{{else if .I}}b{{else}}c{{end}}", "b"},
      {"else", "{{if .Empty}}a{{else}}c{{end}}", "c"},
      {"truth of composites", "{{if .EmptyL}}a{{end}}{{if .L}}b{{end}}{{if .Nested}}c{{end}}", "bc"},
      {"with", "{{with .S}}{{.}}{{end}}", "xyz"},
      {"with else", "{{with .Empty}}x{{else}}none{{end}}", "none"},
      {"else with", "{{with .Empty}}x{{else with .S}}{{.}}{{end}}", "xyz"},
      {"range index and element", "{{range $i, $e := .LS}}{{$i}}={{$e}};{{end}}", "0=a;1=b;"},
      {"range element", "{{range $e := .L}}{{$e}}{{end}}", "123"},
      {"range dot", "{{range .L}}({{.}}){{end}}", "(1)(2)(3)"},
      {"range map in key order", "{{range $k, $v := .M}}{{$k}}:{{$v}} {{end}}", "one:1 two:2 "},
      {"range else on empty", "{{range .EmptyL}}x{{else}}empty{{end}}", "empty"},
      {"range else on nil", "{{range .Nil}}x{{else}}none{{end}}", "none"},
      {"range variables end with range", "{{range $e := .L}}{{end}}{{$e}}", "template: t:1: undefined variable \"$e\"",
       true},
      // define, template, block.
      {"define and template", "{{define \"t2\"}}[{{.}}]{{end}}{{template \"t2\" .S}}", "[xyz]"},
      {"template without data", "{{define \"u\"}}{{.}}{{end}}{{template \"u\"}}", "<no value>"},
      {"template has its own $", "{{define \"v\"}}{{$}}{{end}}{{template \"v\" .I}}", "17"},
      {"block", "{{block \"b\" .I}}<{{.}}>{{end}}", "<17>"},
      // Built-ins.
      {"and returns the deciding operand", "{{and 1 0 2}} {{and 1 2}} {{or 0 \"\" 3}} {{or 0 false}}",
       "0 2 3 false"},
      {"and short-circuits", "{{if and .False (index .L 5)}}x{{else}}y{{end}}", "y"},
      {"or short-circuits", "{{or .True (index .L 5)}}", "true"},
      {"and in a pipeline", "{{.I | and .True}}", "17"},
      {"not", "{{not .Empty}} {{not .S}}", "true false"},
      {"comparisons", "{{eq .I 17}} {{eq .S \"a\" \"xyz\"}} {{ne .S \"a\"}} {{lt 1 2}} {{le 2 2}} {{gt 3 2}} {{ge 1 2}}",
       "true true true true true true false"},
      {"string comparison", "{{lt \"a\" \"b\"}} {{eq .Nil .Nil}} {{eq .Nil 1}}", "true true false"},
      {"len", "{{len .LS}} {{len .S}} {{len .M}}", "2 3 2"},
      {"index", "{{index .M \"two\"}} {{index .Grid 1 0}} {{index .S 0}} {{index .M \"none\"}}",
       "2 3 120 <no value>"},
      // Parse errors.
      {"unknown function", "{{foo 1}}", "template: t:1: function \"foo\" not defined", true},
      {"unknown function on a later line", "a\n{{if .X}}\n{{foo}}{{end}}", "template: t:3: function \"foo\" not defined",
       true},
      {"unclosed action", "{{.X", "template: t:1: unclosed action", true},
      {"unclosed action over lines", "{{.X\n", "template: t:2: unclosed action started at t:1", true},
      {"missing end", "{{if .X}}", "template: t:1: unexpected EOF", true},
      {"stray end", "{{end}}", "template: t:1: unexpected {{end}}", true},
      {"stray else", "{{else}}", "template: t:1: unexpected {{else}}", true},
      {"empty action", "{{}}", "template: t:1: missing value for command", true},
      {"empty if", "{{if}}{{end}}", "template: t:1: missing value for if", true},
      {"undefined variable", "{{$x}}", "template: t:1: undefined variable \"$x\"", true},
      {"too many range variables", "{{range $i, $e, $f := .L}}{{end}}",
       "template: t:1: too many declarations in range", true},
      {"comment not closed", "{{/* x", "template: t:1: unclosed comment", true},
      {"comment before text", "{{/* x */ .X}}", "template: t:1: comment ends before closing delimiter", true},
      {"literal in pipeline", "{{.X | 1}}", "template: t:1: non executable command in pipeline stage 2", true},
      {"field of literal", "{{\"x\".Y}}", "template: t:1: unexpected . after term \"\\\"x\\\"\"", true},
      {"unclosed paren", "{{(1}}", "template: t:1: unclosed left paren", true},
      {"extra paren", "{{1)}}", "template: t:1: unexpected right paren", true},
      {"bad number", "{{3k}}", "template: t:1: bad number syntax: \"3k\"", true},
      {"two elses", "{{if .X}}{{else}}{{else}}{{end}}", "template: t:1: expected end; found {{else}}", true},
      {"double definition", "{{define \"a\"}}x{{end}}{{define \"a\"}}y{{end}}",
       "template: t:1: template: multiple definition of template \"a\"", true},
      {"bad define name", "{{define a}}{{end}}", "template: t:1: unexpected \"a\" in define clause", true},
      // Execution errors.
      {"missing field", "{{.Nope}}", "template: t:1:2: executing \"t\" at <.Nope>: can't evaluate field Nope in type main.T",
       true},
      // A chain's position is that of its second name, as in Go.
      {"field of a string", "{{.S.X}}", "template: t:1:4: executing \"t\" at <.S.X>: can't evaluate field X in type string",
       true},
      {"missing field after text", "ab\ncd {{.Nope}}",
       "template: t:2:5: executing \"t\" at <.Nope>: can't evaluate field Nope in type main.T", true},
      {"index out of range", "{{index .L 5}}",
       "template: t:1:2: executing \"t\" at <index .L 5>: error calling index: index out of range: 5", true},
      {"incompatible comparison", "{{eq .S 1}}",
       "template: t:1:2: executing \"t\" at <eq .S 1>: error calling eq: incompatible types for comparison", true},
      {"wrong arity", "{{not 1 2}}",
       "template: t:1:2: executing \"t\" at <not>: wrong number of args for not: want 1 got 2", true},
      {"function error", "{{fail}}", "template: t:1:2: executing \"t\" at <fail>: error calling fail: boom", true},
      {"nil command", "{{nil}}", "template: t:1:2: executing \"t\" at <nil>: nil is not a command", true},
      {"argument to a field", "{{.S 1}}",
       "template: t:1:2: executing \"t\" at <.S>: S has arguments but cannot be invoked as function", true},
      {"range over a string", "{{range .S}}{{end}}",
       "template: t:1:8: executing \"t\" at <{{range .S}}{{end}}>: range can't iterate over xyz", true},
      {"undefined template", "{{template \"nope\"}}",
       "template: t:1:11: executing \"t\" at <{{template \"nope\"}}>: template \"nope\" not defined", true},
      {"long context is shortened", "{{.Nested.A.B.C.D.E.F.G}}",
       "template: t:1:9: executing \"t\" at <.Nested.A.B.C.D.E.F....>: can't evaluate field C in type string", true},
      {"error inside a defined template", "{{define \"d\"}}\n{{.Nope}}{{end}}{{template \"d\" .}}",
       "template: t:2:2: executing \"d\" at <.Nope>: can't evaluate field Nope in type main.T", true},
  };
  Value data = TestData();
  for (const Case& c : cases) {
    bool failed = false;
    std::string got = RunCase(c.text, data, &failed);
    EXPECT_EQ(failed, c.fails) << c.name << ": " << got;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(TemplateTest, FunctionErrorStaysInTheChain) {
  Template t("t");
  auto parsed = t.Funcs(TestFuncs()).Parse("{{fail}}");
  ASSERT_TRUE(parsed);
  auto out = parsed->Render(Value());
  ASSERT_FALSE(out);
  EXPECT_TRUE(errors::Is(out.error(), Boom()));
}

TEST(TemplateTest, FunctionsBelongToTheirSet) {
  Template with_funcs("a");
  ASSERT_TRUE(with_funcs.Funcs(TestFuncs()).Parse("{{upper .}}"));
  // A template of the same set sees them; another set does not.
  EXPECT_TRUE(with_funcs.New("b").Parse("{{upper .}}"));
  auto other = Template("c").Parse("{{upper .}}");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "template: c:1: function \"upper\" not defined");
}

TEST(TemplateTest, NamedSet) {
  Template root("root");
  root.Funcs(TestFuncs());
  ASSERT_TRUE(root.New("part").Parse("<{{upper .}}>"));
  ASSERT_TRUE(root.New("whole").Parse("{{template \"part\" .}}{{template \"part\" \"b\"}}"));
  std::string out;
  EXPECT_FALSE(root.ExecuteTemplate(out, "whole", Value("a")));
  EXPECT_EQ(out, "<A><B>");

  // The root itself was never parsed.
  auto empty = root.Render(Value());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "template: root: \"root\" is an incomplete or empty template");
  out.clear();
  errors::Error err = root.ExecuteTemplate(out, "nope", Value());
  EXPECT_EQ(err.Message(), "template: no template \"nope\" associated with template \"root\"");
  EXPECT_FALSE(root.Lookup("nope"));
  EXPECT_EQ(root.TemplateNames(), (std::vector<std::string>{"part", "whole"}));
}

TEST(TemplateTest, DefinitionsOnlyDoNotReplaceABody) {
  Template t("t");
  ASSERT_TRUE(t.Parse("body"));
  ASSERT_TRUE(t.Parse("\n{{define \"x\"}}x{{end}}\n"));
  EXPECT_EQ(*t.Render(Value()), "body");
  // A body that is not empty replaces the old one, as a redefinition does.
  ASSERT_TRUE(t.Parse("new {{template \"x\"}}"));
  EXPECT_EQ(*t.Render(Value()), "new x");
}

TEST(TemplateTest, RecursionIsBounded) {
  auto t = Template("t").Parse("{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}");
  ASSERT_TRUE(t);
  auto out = t->Render(Value());
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().Message().find("exceeded maximum template depth (500)"), std::string::npos)
      << out.error().Message();
}

TEST(TemplateTest, DeepButAllowedNestingRuns) {
  // Template calls, nested controls and parentheses close to their limits
  // together: no stack overflow, also under the sanitizers.
  std::string text = "{{define \"r\"}}{{if .}}{{template \"r\" (index . 0)}}{{else}}";
  for (int i = 0; i < 199; i++) text += "{{with 1}}";
  text += "{{" + std::string(99, '(') + "len \"x\"" + std::string(99, ')') + "}}";
  for (int i = 0; i < 199; i++) text += "{{end}}";
  text += "{{end}}{{end}}";
  auto t = Template("t").Parse(text);
  ASSERT_TRUE(t) << t.error().Message();
  // 150 levels of one-element lists: each level is one call and one if.
  Value nested = List{};
  for (int i = 0; i < 150; i++) nested = List{nested};
  std::string out;
  errors::Error err = t->ExecuteTemplate(out, "r", nested);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(out, "1");
}

TEST(TemplateTest, NestingIsBounded) {
  std::string deep;
  for (int i = 0; i < 201; i++) deep += "{{if 1}}";
  auto t = Template("t").Parse(deep);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message(), "template: t:1: max nesting depth exceeded");
  std::string parens = "{{" + std::string(101, '(') + "1" + std::string(101, ')') + "}}";
  t = Template("t").Parse(parens);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message(), "template: t:1: max expression depth exceeded");
}

TEST(TemplateTest, PartialOutputStaysOnError) {
  auto t = Template("t").Parse("before {{.Nope}} after");
  ASSERT_TRUE(t);
  std::string out;
  EXPECT_TRUE(t->Execute(out, MakeRecord(Record("main.T"))));
  EXPECT_EQ(out, "before ");
}

TEST(TemplateTest, NamesOfFieldsAndCalledTemplates) {
  const NamedIn n = Names(
      "FROM {{.Table}} {{- $r := .Result -}} AS {{.IDType.Header}}, {{$r.Model}} {{$e.IDType}}\n"
      "{{/* .Commented */}}{{if .Flag}}{{.Table}}{{end}} {{template \"step\" .}}{{template `raw` .In}}"
      "{{with .W}}{{.Inner}}{{end}} .NotAnAction {{ (.P).Q }}");
  EXPECT_EQ(n.fields, (std::vector<std::string>{"Table", "Result", "IDType.Header", "Model", "IDType", "Flag", "In",
                                                "W", "Inner", "P", "Q"}));
  EXPECT_EQ(n.templates, (std::vector<std::string>{"step", "raw"}));
  // A fault ends the list where it stands.
  EXPECT_EQ(Names("{{.A}} {{'x .B}} {{.C}}").fields, (std::vector<std::string>{"A"}));
}

TEST(TemplateDeathTest, MustStopsOnParseError) {
  EXPECT_DEATH(Must(Template("bad").Parse("{{nope}}")), "template: bad:1: function \"nope\" not defined");
}

}  // namespace
}  // namespace corvane::lib::gotemplate
