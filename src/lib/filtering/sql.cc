#include "lib/filtering/sql.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "lib/bqx/bqx.h"
#include "lib/errors/text_value.h"
#include "lib/filtering/fields.h"
#include "lib/setup/slot.h"
#include "lib/sqlx/sqlx.h"

namespace corvane::lib::filtering {
namespace {

using errors::Fail;
using errors::New;
using errors::Result;

struct Values {
  std::vector<FuncDecl> funcs;
  std::vector<SQLFuncDecl> sql_funcs;
};

std::unique_ptr<const Values> Build();

constinit setup::Slot<Values> values("filtering", Build);

std::string TypeName(const Expr& node) {
  const char* mangled = typeid(node).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

Result<std::vector<std::string>> EmitAll(SQLCompiler& c, const std::vector<ExprPtr>& nodes) {
  std::vector<std::string> out;
  out.reserve(nodes.size());
  for (const ExprPtr& node : nodes) {
    auto sql = c.EmitSQL(*node);
    if (!sql) return Fail(sql.error());
    out.push_back(std::move(*sql));
  }
  return out;
}

std::string JoinTexts(const std::vector<std::string>& texts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += sep;
    out += texts[i];
  }
  return out;
}

errors::Error ExpectTwo(const ExprCall& call, std::string_view op) {
  if (call.args.size() == 2) return {};
  return New("`{}` operator expects 2 arguments, got {}", op, call.args.size());
}

EmitFn EmitAggregate(std::string op) {
  return [op](SQLCompiler& c, const ExprCall& call) -> Result<std::string> {
    if (call.args.empty()) return Fail(New("`{}` operator at least 1 argument, got 0", op));
    auto texts = EmitAll(c, call.args);
    if (!texts) return Fail(texts.error());
    return "(" + JoinTexts(*texts, " " + op + " ") + ")";
  };
}

Result<std::string> EmitNot(SQLCompiler& c, const ExprCall& call) {
  if (call.args.size() != 1) return Fail(New("NOT operator expects 1 argument, got {}", call.args.size()));
  auto a = c.EmitSQL(*call.args[0]);
  if (!a) return a;
  return "(NOT " + *a + ")";
}

EmitFn EmitEquality(std::string op) {
  return [op](SQLCompiler& c, const ExprCall& call) -> Result<std::string> {
    if (errors::Error err = ExpectTwo(call, op)) return Fail(err);
    auto texts = EmitAll(c, call.args);
    if (!texts) return Fail(texts.error());
    return "(" + (*texts)[0] + " " + op + " " + (*texts)[1] + ")";
  };
}

EmitFn EmitInequality(std::string op) {
  return [op](SQLCompiler& c, const ExprCall& call) -> Result<std::string> {
    if (errors::Error err = ExpectTwo(call, op)) return Fail(err);
    const Expr* second = call.args[1].get();
    if (!dynamic_cast<const ExprTimestamp*>(second) && !dynamic_cast<const ExprInt*>(second) &&
        !dynamic_cast<const ExprString*>(second) && !dynamic_cast<const ExprDuration*>(second)) {
      return Fail(New("`{}` operator expects 2nd argument to an ordered type, got {}", op, second->String()));
    }
    auto texts = EmitAll(c, call.args);
    if (!texts) return Fail(texts.error());
    return "(" + (*texts)[0] + " " + op + " " + (*texts)[1] + ")";
  };
}

// Case-insensitive substring test. A text literal is bound with the LIKE
// wildcards and the escape character escaped, so that the user's "%" or "_"
// matches itself only.
Result<std::string> EmitMatch(SQLCompiler& c, const ExprCall& call) {
  if (errors::Error err = ExpectTwo(call, "MATCH")) return Fail(err);
  auto a = c.EmitSQL(*call.args[0]);
  if (!a) return a;
  std::string b;
  if (const auto* s = dynamic_cast<const ExprString*>(call.args[1].get())) {
    b = "$" + std::to_string(c.AddArg(sqlx::EscapeLike(s->value)));
  } else {
    auto emitted = c.EmitSQL(*call.args[1]);
    if (!emitted) return emitted;
    b = std::move(*emitted);
  }
  std::string cast, like;
  if (c.flavor() == kPostgres) {
    cast = *a + "::VARCHAR";
    like = cast + " ILIKE '%' || " + b + " || '%'";
  } else if (c.flavor() == kBigQuery || c.flavor() == kSpark) {
    cast = (c.flavor() == kBigQuery ? "SAFE_CAST(" : "CAST(") + *a + " AS STRING)";
    like = "LOWER(" + cast + ") LIKE LOWER(CONCAT('%', " + b + ", '%'))";
  } else {
    return Fail(UnknownSQLFlavor(c.flavor()));
  }
  return "(" + cast + " IS NOT NULL AND " + like + ")";
}

Result<std::string> EmitHas(SQLCompiler& c, const ExprCall& call) {
  if (errors::Error err = ExpectTwo(call, ":")) return Fail(err);
  auto texts = EmitAll(c, call.args);
  if (!texts) return Fail(texts.error());
  const std::string& a = (*texts)[0];
  const std::string& b = (*texts)[1];
  if (c.flavor() == kPostgres) return "(" + b + " = ANY(ARRAY[" + a + "]))";
  if (c.flavor() == kBigQuery) return "(" + b + " IN UNNEST(" + a + "))";
  if (c.flavor() == kSpark) return "ARRAY_CONTAINS(" + a + ", " + b + ")";
  return Fail(UnknownSQLFlavor(c.flavor()));
}

}  // namespace

errors::Error UnknownSQLFlavor(std::string flavor) {
  return errors::Error(std::make_shared<ErrUnknownSQLFlavor>(std::move(flavor)));
}

SQLCompiler& SQLCompiler::WithFuncs(const std::vector<SQLFuncDecl>& decls) {
  for (const SQLFuncDecl& d : decls) funcs_.insert_or_assign(d.name, d);
  return *this;
}

Result<SQLCondition> SQLCompiler::Compile(const Expr& tree) {
  args_.clear();
  cached_args_.clear();
  auto sql = EmitSQL(tree);
  if (!sql) return Fail(sql.error());
  // A text value holding a NUL byte would be cut at it on its way to the
  // database (and match what it was not meant to): refused, as the
  // data-access runtime refuses it.
  for (const Arg& arg : args_) {
    if (const auto* text = std::get_if<std::string>(&arg); text && text->find('\0') != std::string::npos) {
      return Fail(errors::ErrNULInText());
    }
  }
  return SQLCondition{std::move(*sql), args_};
}

Result<std::string> SQLCompiler::EmitSQL(const Expr& node) {
  const auto* emitter = dynamic_cast<const SQLEmitter*>(&node);
  if (!emitter) return Fail(New("expr does not implement EmitSQL: {}", TypeName(node)));
  return emitter->EmitSQL(*this);
}

int SQLCompiler::AddArg(Arg value) {
  auto it = cached_args_.find(value);
  if (it != cached_args_.end()) return it->second;
  args_.push_back(value);
  int number = offset_ + static_cast<int>(args_.size());
  cached_args_.emplace(std::move(value), number);
  return number;
}

Result<std::string> SQLCompiler::QuoteField(std::string_view name) const {
  if (flavor_ == kPostgres) {
    std::string out = "\"";
    for (char ch : name) {
      if (ch == '"') out += '"';
      out += ch;
    }
    return out + "\"";
  }
  if (flavor_ == kBigQuery) return "`" + bqx::EscapeName(name) + "`";
  if (flavor_ == kSpark) {
    std::string out = "`";
    for (char ch : name) {
      if (ch == '`') out += '`';
      out += ch;
    }
    return out + "`";
  }
  return Fail(UnknownSQLFlavor(flavor_));
}

Result<std::string> ExprString::EmitSQL(SQLCompiler& c) const { return "$" + std::to_string(c.AddArg(value)); }

Result<std::string> ExprBool::EmitSQL(SQLCompiler&) const { return value ? "TRUE" : "FALSE"; }

Result<std::string> ExprInt::EmitSQL(SQLCompiler& c) const { return "$" + std::to_string(c.AddArg(value)); }

Result<std::string> ExprDuration::EmitSQL(SQLCompiler& c) const {
  // Written from the parsed count, never from the text as written.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(value).count();
  if (c.flavor() == kPostgres) return "(INTERVAL '" + std::to_string(micros) + " microseconds')";
  if (c.flavor() == kBigQuery || c.flavor() == kSpark) {
    return "INTERVAL " + std::to_string(micros) + " MICROSECOND";
  }
  return Fail(UnknownSQLFlavor(c.flavor()));
}

Result<std::string> ExprTimestamp::EmitSQL(SQLCompiler& c) const {
  std::string text = FormatRFC3339(value);
  // PostgreSQL's TIMESTAMP literal drops a written zone offset; TIMESTAMPTZ
  // keeps the instant the filter names.
  if (c.flavor() == kPostgres) return "(TIMESTAMPTZ '" + text + "')";
  if (c.flavor() == kBigQuery || c.flavor() == kSpark) return "TIMESTAMP('" + text + "')";
  return Fail(UnknownSQLFlavor(c.flavor()));
}

Result<std::string> ExprField::EmitSQL(SQLCompiler& c) const {
  if (!decl) return Fail(New("field {} is not declared", String()));
  const std::vector<std::string>& parts = decl->GetAlias().empty() ? decl->GetPath() : decl->GetAlias();
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    auto quoted = c.QuoteField(parts[i]);
    if (!quoted) return quoted;
    if (i > 0) out += '.';
    out += *quoted;
  }
  return out;
}

Result<std::string> ExprCall::EmitSQL(SQLCompiler& c) const {
  auto it = c.funcs().find(function);
  if (it == c.funcs().end()) return Fail(New("sql function {} not found", Quote(function)));
  return it->second.emit_fn(c, *this);
}

const std::vector<FuncDecl>& DefaultFuncs() { return values.Get().funcs; }
const std::vector<SQLFuncDecl>& DefaultSQLFuncs() { return values.Get().sql_funcs; }

namespace {

std::unique_ptr<const Values> Build() {
  auto v = std::make_unique<Values>();
  v->funcs = {{"FUZZY", -1}, {"AND", -1}, {"OR", -1}, {"NOT", 1}, {"MATCH", 2},    {"=", 2},        {"!=", 2},
              {"<", 2},      {"<=", 2},   {">", 2},   {">=", 2}, {":", 2},     {"duration", 1}, {"timestamp", 1}};
  v->sql_funcs = {
      {"AND", EmitAggregate("AND")}, {"OR", EmitAggregate("OR")},  {"NOT", EmitNot},
      {"=", EmitEquality("=")},      {"!=", EmitEquality("<>")},   {"<", EmitInequality("<")},
      {"<=", EmitInequality("<=")},  {">", EmitInequality(">")},   {">=", EmitInequality(">=")},
      {"MATCH", EmitMatch},          {":", EmitHas},
  };
  return v;
}

}  // namespace

}  // namespace corvane::lib::filtering
