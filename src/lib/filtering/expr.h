// The expression tree of one list filter: literal nodes, field references and
// calls of operators or functions, with a pre-order rewrite walk.
#ifndef CORVANE_LIB_FILTERING_EXPR_H_
#define CORVANE_LIB_FILTERING_EXPR_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/filtering/text.h"

namespace corvane::lib::filtering {

// Identifies a node of one parsed filter.
struct NodeID {
  uint16_t value = 0;
  friend bool operator==(NodeID, NodeID) = default;
};

class Expr;
class SQLCompiler;
class FieldDeclaration;
using ExprPtr = std::shared_ptr<Expr>;

// Rewrites one node. Clearing *recurse keeps the walk out of the children of
// the node returned.
using Transform = std::function<errors::Result<ExprPtr>(const ExprPtr& node, bool* recurse)>;

class Expr {
 public:
  virtual ~Expr() = default;
  virtual NodeID GetID() const = 0;
  // Walks the children (none for a leaf) with ApplyTransform.
  virtual errors::Error RecurseTransform(const Transform& transform) = 0;
  virtual std::string String() const = 0;
};

// Nodes that can be written as SQL.
class SQLEmitter {
 public:
  virtual ~SQLEmitter() = default;
  virtual errors::Result<std::string> EmitSQL(SQLCompiler& compiler) const = 0;
};

// The part every node shares: its id; a leaf by default.
class ExprBase : public Expr {
 public:
  explicit ExprBase(NodeID id) : id(id) {}
  NodeID GetID() const override { return id; }
  errors::Error RecurseTransform(const Transform&) override { return {}; }

  NodeID id;
};

class ExprString : public ExprBase, public SQLEmitter {
 public:
  ExprString(NodeID id, std::string value) : ExprBase(id), value(std::move(value)) {}
  std::string String() const override;
  errors::Result<std::string> EmitSQL(SQLCompiler& c) const override;

  std::string value;
};

class ExprBool : public ExprBase, public SQLEmitter {
 public:
  ExprBool(NodeID id, bool value) : ExprBase(id), value(value) {}
  std::string String() const override { return value ? "true" : "false"; }
  errors::Result<std::string> EmitSQL(SQLCompiler& c) const override;

  bool value;
};

class ExprInt : public ExprBase, public SQLEmitter {
 public:
  ExprInt(NodeID id, int64_t value) : ExprBase(id), value(value) {}
  std::string String() const override { return std::to_string(value); }
  errors::Result<std::string> EmitSQL(SQLCompiler& c) const override;

  int64_t value;
};

class ExprDuration : public ExprBase, public SQLEmitter {
 public:
  ExprDuration(NodeID id, std::string str, std::chrono::nanoseconds value)
      : ExprBase(id), str(std::move(str)), value(value) {}
  std::string String() const override;
  errors::Result<std::string> EmitSQL(SQLCompiler& c) const override;

  std::string str;  // as written
  std::chrono::nanoseconds value;
};

class ExprTimestamp : public ExprBase, public SQLEmitter {
 public:
  ExprTimestamp(NodeID id, std::string str, TimeValue value)
      : ExprBase(id), str(std::move(str)), value(value) {}
  std::string String() const override;
  errors::Result<std::string> EmitSQL(SQLCompiler& c) const override;

  std::string str;  // as written
  TimeValue value;
};

// A reference to a list field, as written (`path`). The compiler resolves it
// against the list's declarations; only a resolved reference reaches SQL, and
// then as the declaration's column path.
class ExprField : public ExprBase, public SQLEmitter {
 public:
  ExprField(NodeID id, std::vector<std::string> path) : ExprBase(id), path(std::move(path)) {}
  std::string String() const override;
  errors::Result<std::string> EmitSQL(SQLCompiler& c) const override;

  std::vector<std::string> path;
  std::shared_ptr<const FieldDeclaration> decl;  // set by the compiler
};

class ExprCall : public ExprBase, public SQLEmitter {
 public:
  ExprCall(NodeID id, std::string function, std::vector<ExprPtr> args)
      : ExprBase(id), function(std::move(function)), args(std::move(args)) {}
  errors::Error RecurseTransform(const Transform& transform) override;
  std::string String() const override;
  errors::Result<std::string> EmitSQL(SQLCompiler& c) const override;

  std::string function;
  std::vector<ExprPtr> args;
};

// A new string literal.
std::shared_ptr<ExprString> String(NodeID id, std::string value);

// Pre-order rewrite: the transform sees each node before its children; its
// failure comes back as "Applying transform: <cause>" (once, however deep).
errors::Result<ExprPtr> ApplyTransform(const ExprPtr& node, const Transform& transform);

}  // namespace corvane::lib::filtering

#endif  // CORVANE_LIB_FILTERING_EXPR_H_
