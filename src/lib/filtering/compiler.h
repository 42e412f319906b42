// The per-list filter compiler: the fields a list may be filtered by, the
// functions its filter language knows, their SQL emitters and the dialect.
// A service builds one at set-up and only reads it afterwards.
#ifndef CORVANE_LIB_FILTERING_COMPILER_H_
#define CORVANE_LIB_FILTERING_COMPILER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/filtering/expr.h"
#include "lib/filtering/fields.h"
#include "lib/filtering/sql.h"

namespace corvane::lib::filtering {

class Compiler {
 public:
  template <typename... D>
  Compiler& WithFields(const D&... decls) {
    (fields_.push_back(std::make_shared<D>(decls)), ...);
    return *this;
  }
  Compiler& WithFuncs(std::vector<FuncDecl> funcs);
  Compiler& WithSQLFuncs(std::vector<SQLFuncDecl> funcs);
  Compiler& WithSQLFlavor(SQLFlavor flavor);

  // The tree of the filter text, its calls checked against the functions;
  // no tree for an empty filter.
  errors::Result<ExprPtr> Parse(std::string_view filter) const;

  // Parses, then resolves every field against the declarations and passes
  // the literal written for it through the field's coercion. A restriction
  // must name a declared field on its left; an unknown field is an error.
  errors::Result<ExprPtr> Compile(std::string_view filter) const;
  // Like Compile, with the transforms applied to the parsed tree in order
  // before the fields are resolved.
  errors::Result<ExprPtr> CompileWithTransforms(std::string_view filter,
                                                const std::vector<Transform>& transforms) const;

  // The condition and its arguments, placeholders numbered from 1 (or from
  // offset + 1). An empty filter gives an empty condition and no arguments.
  errors::Result<SQLCondition> CompileToSQL(std::string_view filter) const;
  errors::Result<SQLCondition> CompileToSQLWithOffset(std::string_view filter, int offset) const;
  // The text form of the compiled tree.
  errors::Result<std::string> CompileToString(std::string_view filter) const;

  const std::vector<std::shared_ptr<const FieldDeclaration>>& fields() const { return fields_; }
  const std::vector<FuncDecl>& funcs() const { return funcs_; }
  const std::vector<SQLFuncDecl>& sql_funcs() const { return sql_funcs_; }
  const SQLFlavor& sql_flavor() const { return sql_flavor_; }

 private:
  friend Compiler NewCompiler();
  Compiler() = default;

  const FieldDeclaration* Find(const std::vector<std::string>& path) const;
  errors::Result<ExprPtr> Resolve(const ExprPtr& tree) const;

  std::vector<std::shared_ptr<const FieldDeclaration>> fields_;
  std::vector<FuncDecl> funcs_;
  std::vector<SQLFuncDecl> sql_funcs_;
  SQLFlavor sql_flavor_;
};

// A compiler with no fields, the default functions and emitters and no flavor.
Compiler NewCompiler();

}  // namespace corvane::lib::filtering

#endif  // CORVANE_LIB_FILTERING_COMPILER_H_
