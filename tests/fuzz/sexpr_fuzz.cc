// Fuzz target of the S-expression reader and the audience-expression
// compiler: every input is read by the generic reader with every kind of
// mark, then handed to ExprFlag (S-expression or JSON). A compiled expression
// must print as JSON that reads back to the same message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include "client/fabric/expr.h"
#include "lib/protojson/print.h"
#include "lib/sexpr/sexpr.h"

namespace {

namespace sexpr = corvane::lib::sexpr;

const sexpr::Syntax& FullSyntax() {
  static const sexpr::Syntax* syntax = [] {
    auto* s = new sexpr::Syntax();
    s->delimiters = {{"(", ")"}, {"[", "]"}};
    s->single_line_comment.assign(1, ';');
    s->multi_line_comment = {"#|", "|#"};
    s->string_lit = {"\"", "\""};
    s->raw_string_lit = {"`", "`"};
    s->char_lit = {"'", "'"};
    s->boolean_func = [](sexpr::Lexer& l) {
      return (l.AcceptLiteral("#t") == 1 || l.AcceptLiteral("#f") == 1) ? 1 : 0;
    };
    s->number_func = sexpr::LexNumber;
    return s;
  }();
  return *syntax;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  {
    sexpr::AST ast;
    (void)sexpr::Parse(ast, text, FullSyntax());
  }

  const auto flag = corvane::client::fabric::ParseExprFlag(text);
  if (!flag || !flag->expr) return 0;
  const auto json = corvane::lib::protojson::PrintCompact(*flag->expr);
  if (!json) return 0;  // e.g. strings that are not UTF-8
  ::fabric::Expr back;
  if (!google::protobuf::util::JsonStringToMessage(*json, &back).ok() ||
      !google::protobuf::util::MessageDifferencer::Equals(back, *flag->expr)) {
    std::abort();
  }
  return 0;
}
