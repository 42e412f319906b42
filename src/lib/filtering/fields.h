// Field declarations: the fields a list may be filtered by, the column path
// each stands for, and how a literal written for it is checked and converted.
#ifndef CORVANE_LIB_FILTERING_FIELDS_H_
#define CORVANE_LIB_FILTERING_FIELDS_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/filtering/expr.h"

namespace corvane::lib::filtering {

// What a compiler reads of one declared field.
class FieldDeclaration {
 public:
  virtual ~FieldDeclaration() = default;
  virtual const std::vector<std::string>& GetAlias() const = 0;
  virtual const std::vector<std::string>& GetPath() const = 0;
  virtual const std::string& GetPathStr() const = 0;
  virtual bool IsNullable() const = 0;
  virtual bool IsRepeated() const = 0;
  virtual bool IsSearchable() const = 0;
  // Checks and converts a literal written for this field.
  virtual errors::Result<ExprPtr> RunCoercion(const ExprPtr& expr) const = 0;
};

// Every path segment in quoted form, joined with ".".
std::string PathToStr(const std::vector<std::string>& path);

// A declaration whose values coerce to the node type T. Builder operations
// return a changed copy and leave the declaration they are called on alone.
template <typename T, typename Self>
class FieldDecl : public FieldDeclaration {
 public:
  using CoerceFn = std::function<errors::Result<std::shared_ptr<T>>(const ExprPtr&)>;
  using ExtraCoerceFn = std::function<errors::Result<ExprPtr>(const std::shared_ptr<T>&)>;

  FieldDecl(std::vector<std::string> path, CoerceFn coerce)
      : path_(std::move(path)), path_str_(PathToStr(path_)), coerce_fun_(std::move(coerce)) {}

  // The column path, outermost first (table, then column); replaces any earlier one.
  template <typename... S>
  Self As(S&&... alias) const {
    Self out = self();
    out.alias_ = std::vector<std::string>{std::string(std::forward<S>(alias))...};
    return out;
  }
  Self Coerce(ExtraCoerceFn extra) const {
    Self out = self();
    out.extra_coerce_fun_ = std::move(extra);
    return out;
  }
  Self NotSearchable() const {
    Self out = self();
    out.not_searchable_ = true;
    return out;
  }
  Self Nullable() const {
    Self out = self();
    out.nullable_ = true;
    return out;
  }
  Self Repeated() const {
    Self out = self();
    out.repeated_ = true;
    return out;
  }

  const std::vector<std::string>& GetAlias() const override { return alias_; }
  const std::vector<std::string>& GetPath() const override { return path_; }
  const std::string& GetPathStr() const override { return path_str_; }
  bool IsNullable() const override { return nullable_; }
  bool IsRepeated() const override { return repeated_; }
  bool IsSearchable() const override { return !not_searchable_; }

  // The typed coercion, then the extra conversion when one is set.
  errors::Result<ExprPtr> RunCoercion(const ExprPtr& expr) const override {
    auto typed = coerce_fun_(expr);
    if (!typed) return errors::Fail(typed.error());
    if (!extra_coerce_fun_) return ExprPtr(*typed);
    return extra_coerce_fun_(*typed);
  }

 protected:
  const Self& self() const { return static_cast<const Self&>(*this); }

  std::vector<std::string> path_;
  std::string path_str_;
  bool nullable_ = false;
  bool not_searchable_ = false;
  bool repeated_ = false;
  std::vector<std::string> alias_;
  CoerceFn coerce_fun_;
  ExtraCoerceFn extra_coerce_fun_;
};

class StringFieldDecl : public FieldDecl<ExprString, StringFieldDecl> {
 public:
  using FieldDecl::FieldDecl;
  // Accepts only the table's keys (exactly, case-sensitively) and hands on
  // the stored text as a new string literal with the same node id.
  StringFieldDecl CoerceEnum(std::map<std::string, std::string> table) const;
};

class BoolFieldDecl : public FieldDecl<ExprBool, BoolFieldDecl> {
 public:
  using FieldDecl::FieldDecl;
};

class TimestampFieldDecl : public FieldDecl<ExprTimestamp, TimestampFieldDecl> {
 public:
  using FieldDecl::FieldDecl;
};

StringFieldDecl StringField(std::vector<std::string> path);
BoolFieldDecl BoolField(std::vector<std::string> path);
TimestampFieldDecl TimestampField(std::vector<std::string> path);

template <typename... S>
StringFieldDecl StringField(S&&... path) {
  return StringField(std::vector<std::string>{std::string(std::forward<S>(path))...});
}
template <typename... S>
BoolFieldDecl BoolField(S&&... path) {
  return BoolField(std::vector<std::string>{std::string(std::forward<S>(path))...});
}
template <typename... S>
TimestampFieldDecl TimestampField(S&&... path) {
  return TimestampField(std::vector<std::string>{std::string(std::forward<S>(path))...});
}

// The coercions of the three declaration types.
errors::Result<std::shared_ptr<ExprString>> CoerceString(const ExprPtr& expr);
errors::Result<std::shared_ptr<ExprBool>> CoerceBool(const ExprPtr& expr);
errors::Result<std::shared_ptr<ExprTimestamp>> CoerceTimestamp(const ExprPtr& expr);

}  // namespace corvane::lib::filtering

#endif  // CORVANE_LIB_FILTERING_FIELDS_H_
