// Audience expressions on the command line: the S-expression language that
// compiles to fabric.Expr, and `ExprFlag`, the command-line value that accepts
// an S-expression ("(...)") or the JSON form of fabric.Expr ("{...}").
//
//   (and (audience 12) (trait-eq "age" "30") (not (source-in (1 2))))
#ifndef CORVANE_CLIENT_FABRIC_EXPR_H_
#define CORVANE_CLIENT_FABRIC_EXPR_H_

#include <optional>
#include <string_view>

#include "fabric/lang.pb.h"
#include "lib/cli/value.h"
#include "lib/errors/errors.h"

namespace corvane::client::fabric {

namespace errors = corvane::lib::errors;

// Deepest nesting of lists that the compiler accepts. Protocol-buffer
// decoders refuse deeper messages, so a deeper tree could never be sent.
inline constexpr int kMaxExprDepth = 100;

// Compiles an S-expression into a fabric.Expr. A syntax error is wrapped
// with "parse expression"; an unknown operator or a wrong operand gives the
// compiler's own message.
errors::Result<::fabric::Expr> ParseSexpr(std::string_view text);

// The value of an audience-expression argument or flag.
struct ExprFlag {
  // The compiled expression; absent until a value was read, and after a
  // failed S-expression.
  std::optional<::fabric::Expr> expr;

  // Reads the text as typed; its first byte decides: "(" an S-expression,
  // "{" the JSON form (on failure `expr` keeps its previous value), anything
  // else "unrecognized expression token", an empty text "expression token too
  // short".
  errors::Error UnmarshalText(std::string_view text);
};

// A new ExprFlag read from `text`: what the command-line layer calls.
errors::Result<ExprFlag> ParseExprFlag(std::string_view text);

// "expression token too short" and "unrecognized expression token".
const errors::Error& ErrExprTokenTooShort();
const errors::Error& ErrUnrecognizedExprToken();

}  // namespace corvane::client::fabric

namespace corvane::lib::cli {
// An audience-expression argument or flag reads its text through ExprFlag.
template <>
errors::Result<corvane::client::fabric::ExprFlag> ParseValue<corvane::client::fabric::ExprFlag>(std::string_view text);
}  // namespace corvane::lib::cli

#endif  // CORVANE_CLIENT_FABRIC_EXPR_H_
