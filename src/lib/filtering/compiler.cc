#include "lib/filtering/compiler.h"

#include "lib/filtering/parser.h"

namespace corvane::lib::filtering {
namespace {

using errors::Fail;
using errors::New;
using errors::Result;

bool IsRestriction(const std::string& f) {
  return f == "=" || f == "!=" || f == "<" || f == "<=" || f == ">" || f == ">=" || f == ":" || f == "MATCH";
}

bool IsLogical(const std::string& f) { return f == "AND" || f == "OR" || f == "NOT"; }

}  // namespace

Compiler NewCompiler() {
  Compiler c;
  c.funcs_ = DefaultFuncs();
  c.sql_funcs_ = DefaultSQLFuncs();
  return c;
}

Compiler& Compiler::WithFuncs(std::vector<FuncDecl> funcs) {
  funcs_.insert(funcs_.end(), funcs.begin(), funcs.end());
  return *this;
}

Compiler& Compiler::WithSQLFuncs(std::vector<SQLFuncDecl> funcs) {
  sql_funcs_.insert(sql_funcs_.end(), funcs.begin(), funcs.end());
  return *this;
}

Compiler& Compiler::WithSQLFlavor(SQLFlavor flavor) {
  sql_flavor_ = std::move(flavor);
  return *this;
}

Result<ExprPtr> Compiler::Parse(std::string_view filter) const { return ParseFilter(filter, funcs_); }

const FieldDeclaration* Compiler::Find(const std::vector<std::string>& path) const {
  for (const auto& f : fields_) {
    if (f->GetPath() == path) return f.get();
  }
  return nullptr;
}

// Walks the logical skeleton of the tree; every leaf of it must be a
// restriction on a declared field. Calls without an emitter (FUZZY,
// timestamp, duration) are left for the emitter to refuse.
Result<ExprPtr> Compiler::Resolve(const ExprPtr& tree) const {
  Transform resolve = [this](const ExprPtr& node, bool* recurse) -> Result<ExprPtr> {
    auto call = std::dynamic_pointer_cast<ExprCall>(node);
    if (!call) return Fail(New("filter: {} is not a condition", node->String()));
    if (IsLogical(call->function)) return node;
    *recurse = false;
    if (!IsRestriction(call->function) || call->args.size() != 2) return node;

    auto field = std::dynamic_pointer_cast<ExprField>(call->args[0]);
    if (!field) return Fail(New("filter: {} must start with a field, got {}", call->String(),
                                call->args[0]->String()));
    const FieldDeclaration* decl = Find(field->path);
    if (!decl) return Fail(New("filter: unknown field {}", PathToStr(field->path)));
    if (decl->IsRepeated() && call->function != ":") {
      return Fail(New("filter: field {} holds several values; use {}:<value>", decl->GetPathStr(),
                      field->String()));
    }
    if (call->function == "MATCH" && !decl->IsSearchable()) {
      return Fail(New("filter: field {} is not searchable", decl->GetPathStr()));
    }
    // The field's own declaration, shared with the compiler, reaches SQL.
    for (const auto& f : fields_) {
      if (f.get() == decl) field->decl = f;
    }

    // A bare word on the right is a text value, not a field.
    ExprPtr value = call->args[1];
    if (auto word = std::dynamic_pointer_cast<ExprField>(value)) value = String(word->id, word->String());
    auto coerced = decl->RunCoercion(value);
    if (!coerced) return Fail(coerced.error());
    call->args[1] = *coerced;
    return node;
  };
  return ApplyTransform(tree, resolve);
}

Result<ExprPtr> Compiler::Compile(std::string_view filter) const { return CompileWithTransforms(filter, {}); }

Result<ExprPtr> Compiler::CompileWithTransforms(std::string_view filter,
                                                const std::vector<Transform>& transforms) const {
  auto tree = Parse(filter);
  if (!tree || !*tree) return tree;
  ExprPtr node = *tree;
  for (const Transform& t : transforms) {
    auto out = ApplyTransform(node, t);
    if (!out) return out;
    node = *out;
  }
  return Resolve(node);
}

Result<SQLCondition> Compiler::CompileToSQL(std::string_view filter) const {
  return CompileToSQLWithOffset(filter, 0);
}

Result<SQLCondition> Compiler::CompileToSQLWithOffset(std::string_view filter, int offset) const {
  auto tree = Compile(filter);
  if (!tree) return Fail(tree.error());
  if (!*tree) return SQLCondition{};
  SQLCompiler sql(sql_flavor_, offset);
  sql.WithFuncs(sql_funcs_);
  return sql.Compile(**tree);
}

Result<std::string> Compiler::CompileToString(std::string_view filter) const {
  auto tree = Compile(filter);
  if (!tree) return Fail(tree.error());
  return *tree ? (*tree)->String() : std::string();
}

}  // namespace corvane::lib::filtering
