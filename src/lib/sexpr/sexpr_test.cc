#include "lib/sexpr/sexpr.h"

#include <gtest/gtest.h>

namespace corvane::lib::sexpr {
namespace {

// The syntax of the audience-expression language.
Syntax ExprSyntax() {
  Syntax s;
  s.delimiters = {{"(", ")"}};
  s.string_lit = {"\"", "\""};
  s.number_func = LexNumber;
  return s;
}

// A syntax with every kind of mark, and a boolean rule for #t and #f.
Syntax FullSyntax() {
  Syntax s = ExprSyntax();
  s.delimiters.push_back({"[", "]"});
  s.single_line_comment = ";";
  s.multi_line_comment = {"#|", "|#"};
  s.raw_string_lit = {"`", "`"};
  s.char_lit = {"'", "'"};
  s.boolean_func = [](Lexer& l) {
    if (l.AcceptLiteral("#t") == 1 || l.AcceptLiteral("#f") == 1) return 1;
    return 0;
  };
  return s;
}

// The failure text of parsing `in`, or "" on success.
std::string ParseMessage(std::string_view in, const Syntax& syntax = ExprSyntax()) {
  AST ast;
  const errors::Error err = Parse(ast, in, syntax);
  return err ? err.Message() : "";
}

// Tokens of `in` as "Type(text)@line:col", up to and including Eof or Err.
std::vector<std::string> Tokens(std::string_view in, const Syntax& syntax = ExprSyntax()) {
  Lexer l(in, syntax);
  std::vector<std::string> out;
  while (true) {
    const Token t = l.Next();
    out.push_back(t.String() + "@" + std::to_string(t.line) + ":" + std::to_string(t.col));
    if (t.type == TokenType::kEof || t.type == TokenType::kErr || out.size() > 50) return out;
  }
}

TEST(ParseTest, BuildsListsAndAtoms) {
  AST ast;
  ASSERT_FALSE(Parse(ast, "(and (a) \"x y\" 12)", ExprSyntax()));
  ASSERT_EQ(ast.files, std::vector<std::string>{"<raw data>"});
  ASSERT_EQ(ast.root.children.size(), 1u);
  const Node& list = *ast.root.children[0];
  EXPECT_EQ(list.type, TokenType::kListOpen);
  EXPECT_EQ(list.data, "(");
  EXPECT_EQ(list.parent, &ast.root);
  ASSERT_EQ(list.children.size(), 4u);
  EXPECT_EQ(list.children[0]->type, TokenType::kIdent);
  EXPECT_EQ(list.children[0]->data, "and");
  EXPECT_EQ(list.children[1]->type, TokenType::kListOpen);
  EXPECT_EQ(list.children[1]->parent, &list);
  ASSERT_EQ(list.children[1]->children.size(), 1u);
  EXPECT_EQ(list.children[1]->children[0]->data, "a");
  EXPECT_EQ(list.children[2]->type, TokenType::kString);
  EXPECT_EQ(list.children[2]->data, "x y");
  EXPECT_EQ(list.children[2]->col, 11);
  EXPECT_EQ(list.children[3]->type, TokenType::kNumber);
  EXPECT_EQ(list.children[3]->data, "12");
  EXPECT_EQ(list.children[3]->parent, nullptr);
}

TEST(ParseTest, PositionsAcrossLines) {
  AST ast;
  ASSERT_FALSE(Parse(ast, "  (a)\n (b)", ExprSyntax()));
  ASSERT_EQ(ast.root.children.size(), 2u);
  EXPECT_EQ(ast.root.children[0]->line, 1);
  EXPECT_EQ(ast.root.children[0]->col, 3);
  EXPECT_EQ(ast.root.children[1]->line, 2);
  EXPECT_EQ(ast.root.children[1]->col, 2);
  // Columns count characters, not bytes.
  AST wide;
  ASSERT_FALSE(Parse(wide, "(é b)", ExprSyntax()));
  EXPECT_EQ(wide.root.children[0]->children[1]->col, 4);
}

TEST(ParseTest, ErrorsCarryPositionAndText) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"abc (x)", "<raw data>:1:1 Unexpected token Ident(\"abc\"); expected List"},
      {")", "<raw data>:1:1 Unexpected token List(\")\"); expected List"},
      {"(a))", "<raw data>:1:4 Unexpected token List(\")\"); expected List"},
      {"(a) b (c)", "<raw data>:1:5 Unexpected token Ident(\"b\"); expected List"},
      {"(a) \"s\"", "<raw data>:1:6 Unexpected token String(\"s\"); expected List"},
      {"(a \"xy", "<raw data>:1:5 Missing string delimiter"},
      {"(a\n  \"xy", "<raw data>:2:4 Missing string delimiter"},
      {"(\"\")", "<raw data>:1:3 "},
      {"(a \x01)", "<raw data>:1:4 Unexpected character '\\x01'"},
      {"(a \u200b)", "<raw data>:1:4 Unexpected character '\\u200b'"},
      // Accepted: the end of the input ends reading, also in open lists.
      {"abc", ""},
      {"(a", ""},
      {"(a (b", ""},
      {"", ""},
      {"  \n ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMessage(c.in), c.want) << c.in;

  AST ast;
  const errors::Error err = Parse(ast, "(a) (b \"x", ExprSyntax());
  const auto* pe = errors::As<ParseError>(err);
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->line(), 1);
  EXPECT_EQ(pe->col(), 9);
  EXPECT_EQ(pe->file(), "<raw data>");
  EXPECT_EQ(pe->msg(), "Missing string delimiter");
  // What was built before the failure stays.
  EXPECT_EQ(ast.root.children.size(), 2u);
}

TEST(ParseTest, OpenListsStayOpen) {
  AST ast;
  ASSERT_FALSE(Parse(ast, "(a (b", ExprSyntax()));
  ASSERT_EQ(ast.root.children.size(), 1u);
  ASSERT_EQ(ast.root.children[0]->children.size(), 2u);
  // The atom that runs into the end of the input stays in its list.
  const Node& inner = *ast.root.children[0]->children[1];
  ASSERT_EQ(inner.children.size(), 1u);
  EXPECT_EQ(inner.children[0]->type, TokenType::kIdent);
  EXPECT_EQ(inner.children[0]->data, "b");
  EXPECT_EQ(inner.children[0]->col, 5);

  AST num;
  ASSERT_FALSE(Parse(num, "(and (true) 12", ExprSyntax()));
  ASSERT_EQ(num.root.children[0]->children.size(), 3u);
  EXPECT_EQ(num.root.children[0]->children[2]->type, TokenType::kNumber);
  EXPECT_EQ(num.root.children[0]->children[2]->data, "12");

  // At the top level it is dropped.
  AST top;
  ASSERT_FALSE(Parse(top, "(a) b", ExprSyntax()));
  EXPECT_EQ(top.root.children.size(), 1u);
}

TEST(LexerTest, Numbers) {
  struct Case {
    std::string_view in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"12 ", {"Number(\"12\")@1:1", "Eof(\" \")@1:3"}},
      {"-7 ", {"Number(\"-7\")@1:1", "Eof(\" \")@1:3"}},
      {"0x1F ", {"Number(\"0x1F\")@1:1", "Eof(\" \")@1:5"}},
      {"0b101 ", {"Number(\"0b101\")@1:1", "Eof(\" \")@1:6"}},
      {"0755 ", {"Number(\"0755\")@1:1", "Eof(\" \")@1:5"}},
      {"1.5 ", {"Number(\"1.5\")@1:1", "Eof(\" \")@1:4"}},
      {"2. ", {"Number(\"2.\")@1:1", "Eof(\" \")@1:3"}},
      {"1e10 ", {"Number(\"1e10\")@1:1", "Eof(\" \")@1:5"}},
      {"1e ", {"Ident(\"1e\")@1:1", "Eof(\" \")@1:3"}},
      {"-x ", {"Ident(\"-x\")@1:1", "Eof(\" \")@1:3"}},
      {"12abc ", {"Number(\"12\")@1:1", "Ident(\"abc\")@1:3", "Eof(\" \")@1:6"}},
      {"0x)", {"Ident(\"0x\")@1:1", "List(\")\")@1:3", "Eof(\"\")@1:4"}},
      {"0.75 ", {"Number(\"0.75\")@1:1", "Eof(\" \")@1:5"}},
      {"0.9 ", {"Number(\"0.\")@1:1", "Number(\"9\")@1:3", "Eof(\" \")@1:4"}},
      // A token that runs into the end of the input comes back as Eof.
      {"12", {"Eof(\"12\")@1:1"}},
      {"0", {"Eof(\"0\")@1:1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.in), c.want) << c.in;
}

TEST(LexerTest, IdentifiersAndStrings) {
  EXPECT_EQ(Tokens("a-b-c a.b/c é ab\"cd\" "),
            (std::vector<std::string>{"Ident(\"a-b-c\")@1:1", "Ident(\"a.b/c\")@1:7", "Ident(\"é\")@1:13",
                                      "Ident(\"ab\")@1:15", "String(\"cd\")@1:18", "Eof(\" \")@1:21"}));
  // A string's text is taken as it stands: no escapes, and it may span lines.
  EXPECT_EQ(Tokens("\"a\\\nb\" "), (std::vector<std::string>{"String(\"a\\\\\\nb\")@1:2", "Eof(\" \")@2:3"}));
}

TEST(LexerTest, CommentsRawStringsCharsAndBooleans) {
  const Syntax s = FullSyntax();
  EXPECT_EQ(Tokens("[a ; note\r\n #| x\ny |# `r\"aw` 'c' #t]", s),
            (std::vector<std::string>{"List(\"[\")@1:1", "Ident(\"a\")@1:2", "Comment(\" note\")@1:5",
                                      "Comment(\" x\\ny \")@2:4", "RawString(\"r\\\"aw\")@3:7",
                                      "Char(\"c\")@3:14", "Bool(\"#t\")@3:17", "List(\"]\")@3:19",
                                      "Eof(\"\")@3:20"}));
  EXPECT_EQ(ParseMessage("(a #| open", s), "<raw data>:1:6 Missing comment delimiter");
  EXPECT_EQ(ParseMessage("(a `open", s), "<raw data>:1:5 Missing raw string delimiter");
  EXPECT_EQ(ParseMessage("(a 'open", s), "<raw data>:1:5 Missing char delimiter");
  EXPECT_EQ(ParseMessage("; only a comment", s), "<raw data>:1:2 Unexpected token Comment(\" only a comment\"); expected List");
  EXPECT_TRUE(s.IsReserved('|'));
  EXPECT_TRUE(s.IsReserved(']'));
  EXPECT_FALSE(s.IsReserved('a'));
}

TEST(LexerTest, RuneOperations) {
  const Syntax s = ExprSyntax();
  Lexer l("ab\ncd", s);
  EXPECT_EQ(l.AcceptRun("ab"), 2);
  EXPECT_EQ(l.NextRune(), '\n');
  l.Rewind();
  EXPECT_EQ(l.AcceptLiteral("\ncd"), 1);
  EXPECT_EQ(l.NextRune(), kEnd);
  EXPECT_EQ(l.Accept("x"), -1);
  Lexer m("xyz", s);
  EXPECT_EQ(m.AcceptLiteral(""), 0);
  EXPECT_EQ(m.AcceptLiteral("xyzw"), 0);
  EXPECT_EQ(m.AcceptUntilLiteral("q"), 0);
  EXPECT_EQ(m.AcceptUntilLiteral("z"), 1);
  EXPECT_EQ(m.AcceptUntil("q"), -1);
}

TEST(TokenTest, StringForms) {
  EXPECT_EQ((Token{std::string(40, 'a'), 1, 1, TokenType::kIdent}).String(),
            "Ident(\"" + std::string(30, 'a') + "\"...)");
  EXPECT_EQ((Token{std::string(30, 'a'), 1, 1, TokenType::kIdent}).String(), "Ident(\"" + std::string(30, 'a') + "\")");
  EXPECT_EQ((Token{"a\"b", 1, 1, TokenType::kString}).String(), "String(\"a\\\"b\")");
  EXPECT_EQ(TokenTypeName(static_cast<TokenType>(11)), "Unknown");
  EXPECT_EQ(TokenTypeName(TokenType::kListClose), "List");
}

TEST(ParseTest, DeepNestingIsSafe) {
  const std::string deep(1'000'000, '(');
  AST ast;
  EXPECT_FALSE(Parse(ast, deep, ExprSyntax()));
  const Node* n = &ast.root;
  int depth = 0;
  while (!n->children.empty()) {
    n = n->children[0].get();
    ++depth;
  }
  EXPECT_EQ(depth, 1'000'000);
}

}  // namespace
}  // namespace corvane::lib::sexpr
