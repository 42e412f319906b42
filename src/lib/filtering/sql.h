// The SQL side of list filters: a one-shot emitter that writes an expression
// tree as a boolean SQL condition whose values are all numbered placeholders.
#ifndef CORVANE_LIB_FILTERING_SQL_H_
#define CORVANE_LIB_FILTERING_SQL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/filtering/expr.h"

namespace corvane::lib::filtering {

// A SQL dialect: "postgres", "bigquery" or "spark"; any other text (the empty
// one too) makes every flavor-dependent emission fail.
using SQLFlavor = std::string;
inline constexpr std::string_view kPostgres = "postgres";
inline constexpr std::string_view kBigQuery = "bigquery";
inline constexpr std::string_view kSpark = "spark";

// The error of an unrecognised flavor: "unknown SQL flavor: <flavor>".
class ErrUnknownSQLFlavor : public errors::ErrorNode {
 public:
  explicit ErrUnknownSQLFlavor(std::string flavor) : flavor_(std::move(flavor)) {}
  std::string Message() const override { return "unknown SQL flavor: " + flavor_; }
  const std::string& flavor() const { return flavor_; }

 private:
  std::string flavor_;
};
errors::Error UnknownSQLFlavor(std::string flavor);

// A query argument. Two arguments are the same placeholder when they have the
// same type and are equal.
using Arg = std::variant<bool, int64_t, std::string>;

// One function of the filter language; arg_count -1 takes any number.
struct FuncDecl {
  std::string name;
  int arg_count = 0;
};

class SQLCompiler;
using EmitFn = std::function<errors::Result<std::string>(SQLCompiler&, const ExprCall&)>;

// The SQL emitter of one filter function.
struct SQLFuncDecl {
  std::string name;
  EmitFn emit_fn;
};

// A condition and the values of its placeholders: args[k] is placeholder
// number offset + k + 1.
struct SQLCondition {
  std::string sql;
  std::vector<Arg> args;
};

class SQLCompiler {
 public:
  // `offset` is the number of placeholders the statement already uses.
  SQLCompiler(SQLFlavor flavor, int offset) : flavor_(std::move(flavor)), offset_(offset) {}

  // Enters emitters by name; a later one replaces an earlier one of that name.
  SQLCompiler& WithFuncs(const std::vector<SQLFuncDecl>& decls);

  // Writes the tree; the argument list and the value table start afresh.
  errors::Result<SQLCondition> Compile(const Expr& tree);

  // Writes one node (used by the emitters).
  errors::Result<std::string> EmitSQL(const Expr& node);

  // The placeholder number of a value: its existing one, or the next.
  int AddArg(Arg value);

  // A column or table name quoted as an identifier of the flavor.
  errors::Result<std::string> QuoteField(std::string_view name) const;

  const SQLFlavor& flavor() const { return flavor_; }
  int offset() const { return offset_; }
  const std::map<std::string, SQLFuncDecl>& funcs() const { return funcs_; }

 private:
  std::vector<Arg> args_;
  std::map<Arg, int> cached_args_;
  std::map<std::string, SQLFuncDecl> funcs_;
  SQLFlavor flavor_;
  int offset_;
};

// The 14 functions of the filter language, in order: FUZZY, AND, OR, NOT,
// MATCH, =, !=, <, <=, >, >=, :, duration, timestamp.
const std::vector<FuncDecl>& DefaultFuncs();

// The 11 emitters, in order: AND, OR, NOT, =, !=, <, <=, >, >=, MATCH, ":".
const std::vector<SQLFuncDecl>& DefaultSQLFuncs();

}  // namespace corvane::lib::filtering

#endif  // CORVANE_LIB_FILTERING_SQL_H_
