// Dynamic values that templates read: nil, booleans, integers, floats, texts,
// lists, maps with text keys and records with named fields and methods.
//
// C++ callers hand their data over as a `Value`. A struct becomes a record
// either by building a `Record` by hand or by declaring its fields once:
//
//   struct Column {
//     int index; std::string name; bool optional;
//     static constexpr auto TemplateFields() {
//       return std::tuple{gotemplate::Field("Index", &Column::index),
//                         gotemplate::Field("Name", &Column::name),
//                         gotemplate::Field("Optional", &Column::optional)};
//     }
//   };
//   Value v = ToValue(column);   // {{.Name}} now reads column.name
//
// Values print the way Go's fmt prints the corresponding Go values.
#ifndef CORVANE_LIB_GOTEMPLATE_VALUE_H_
#define CORVANE_LIB_GOTEMPLATE_VALUE_H_

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lib/errors/errors.h"

namespace corvane::lib::gotemplate {

class Value;
class Object;
using List = std::vector<Value>;
using Map = std::map<std::string, Value, std::less<>>;

// A function of a template's function table, or a method of a record. It is
// called with the evaluated arguments; their count is checked against
// `min_args` and `max_args` (-1: any number) before the call.
class Function {
 public:
  using Impl = std::function<errors::Result<Value>(std::span<const Value> args)>;

  Function(int min_args, int max_args, Impl impl)
      : min_args_(min_args), max_args_(max_args), impl_(std::move(impl)) {}

  int min_args() const { return min_args_; }
  int max_args() const { return max_args_; }
  errors::Result<Value> Call(std::span<const Value> args) const;

 private:
  int min_args_;
  int max_args_;
  Impl impl_;
};

// Name to function; a template set's functions are checked when it is parsed.
using FuncMap = std::map<std::string, Function, std::less<>>;

class Value {
 public:
  enum class Kind { kNil, kBool, kInt, kFloat, kString, kList, kMap, kObject };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T i) : v_(static_cast<int64_t>(i)) {}
  Value(double f) : v_(f) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(List l) : v_(std::make_shared<const List>(std::move(l))) {}
  Value(Map m) : v_(std::make_shared<const Map>(std::move(m))) {}
  Value(std::shared_ptr<const Object> o) : v_(std::move(o)) {
    if (!std::get<ObjectPtr>(v_)) v_ = std::monostate();
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_nil() const { return kind() == Kind::kNil; }

  // Accessors; each requires the matching kind.
  bool AsBool() const { return std::get<bool>(v_); }
  int64_t AsInt() const { return std::get<int64_t>(v_); }
  double AsFloat() const { return std::get<double>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const List& AsList() const { return *std::get<ListPtr>(v_); }
  const Map& AsMap() const { return *std::get<MapPtr>(v_); }
  const Object& AsObject() const { return *std::get<ObjectPtr>(v_); }

  // The Go type this value stands for, as error messages name it: "string",
  // "int", "float64", "bool", "[]interface {}", "map[string]interface {}", a
  // record's type name; "<nil>" for nil.
  std::string TypeName() const;

  // Go's fmt.Sprint of the value ("<nil>" for nil).
  std::string Format() const;

 private:
  using ListPtr = std::shared_ptr<const List>;
  using MapPtr = std::shared_ptr<const Map>;
  using ObjectPtr = std::shared_ptr<const Object>;
  std::variant<std::monostate, bool, int64_t, double, std::string, ListPtr, MapPtr, ObjectPtr> v_;
};

// A record: a value with a type name, named fields and methods. Templates
// look a name up as a method first, then as a field.
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string TypeName() const = 0;
  // The field's value; nullopt when the type has no such field.
  virtual std::optional<Value> Field(std::string_view name) const = 0;
  // The method; nullptr when the type has no such method.
  virtual const Function* Method(std::string_view) const { return nullptr; }
  // How the record prints. Go prints a struct as its field values in braces.
  virtual std::string Format() const = 0;
};

// A record built field by field.
class Record final : public Object {
 public:
  explicit Record(std::string type_name) : type_name_(std::move(type_name)) {}

  Record& Set(std::string name, Value value);
  Record& SetMethod(std::string name, Function method);

  std::string TypeName() const override { return type_name_; }
  std::optional<Value> Field(std::string_view name) const override;
  const Function* Method(std::string_view name) const override;
  std::string Format() const override;

 private:
  std::string type_name_;
  std::vector<std::pair<std::string, Value>> fields_;  // in declaration order
  std::map<std::string, Function, std::less<>> methods_;
};

inline Value MakeRecord(Record r) { return Value(std::make_shared<const Record>(std::move(r))); }

// Go's %v of a float64: the shortest digits that read back the same value,
// in exponent form ("1e+06", "1.5e-05") when the decimal exponent is below -4
// or at least 6 (Go's %g rule for the shortest precision).
std::string FormatFloat(double f);

// ---- Conversion of C++ data to values ----

// One declared field of a struct: its template name and member pointer.
template <typename T, typename M>
struct FieldSpec {
  std::string_view name;
  M T::*member;
};
template <typename T, typename M>
constexpr FieldSpec<T, M> Field(std::string_view name, M T::*member) {
  return {name, member};
}

template <typename T>
concept Reflected = requires { T::TemplateFields(); };

inline Value ToValue(const Value& v) { return v; }
inline Value ToValue(bool b) { return Value(b); }
template <std::integral T>
  requires(!std::same_as<T, bool>)
Value ToValue(T i) {
  return Value(static_cast<int64_t>(i));
}
template <std::floating_point T>
Value ToValue(T f) {
  return Value(static_cast<double>(f));
}
inline Value ToValue(const std::string& s) { return Value(s); }
inline Value ToValue(std::string_view s) { return Value(s); }
inline Value ToValue(const char* s) { return Value(s); }
inline Value ToValue(std::shared_ptr<const Object> o) { return Value(std::move(o)); }
template <typename T>
Value ToValue(const std::vector<T>& items);
template <typename T>
Value ToValue(const std::optional<T>& item);
template <typename T>
Value ToValue(const std::map<std::string, T>& items);
template <Reflected T>
Value ToValue(const T& item);

template <typename T>
Value ToValue(const std::vector<T>& items) {
  List out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(ToValue(item));
  return Value(std::move(out));
}

template <typename T>
Value ToValue(const std::optional<T>& item) {
  return item ? ToValue(*item) : Value();
}

template <typename T>
Value ToValue(const std::map<std::string, T>& items) {
  Map out;
  for (const auto& [k, v] : items) out.emplace(k, ToValue(v));
  return Value(std::move(out));
}

template <Reflected T>
Value ToValue(const T& item) {
  std::string type_name = "struct";
  if constexpr (requires { T::kTemplateTypeName; }) type_name = std::string(T::kTemplateTypeName);
  Record r(std::move(type_name));
  std::apply([&](const auto&... spec) { (r.Set(std::string(spec.name), ToValue(item.*(spec.member))), ...); },
             T::TemplateFields());
  return MakeRecord(std::move(r));
}

// ---- Typed functions ----

namespace internal {

template <typename T>
struct ArgType;  // converts an argument Value to a C++ parameter type

template <>
struct ArgType<Value> {
  static constexpr std::string_view kGoName = "interface {}";
  static errors::Result<Value> From(const Value& v) { return v; }
};
template <>
struct ArgType<std::string> {
  static constexpr std::string_view kGoName = "string";
  static errors::Result<std::string> From(const Value& v);
};
template <>
struct ArgType<int64_t> {
  static constexpr std::string_view kGoName = "int";
  static errors::Result<int64_t> From(const Value& v);
};
template <>
struct ArgType<double> {
  static constexpr std::string_view kGoName = "float64";
  static errors::Result<double> From(const Value& v);
};
template <>
struct ArgType<bool> {
  static constexpr std::string_view kGoName = "bool";
  static errors::Result<bool> From(const Value& v);
};
template <>
struct ArgType<std::vector<std::string>> {
  static constexpr std::string_view kGoName = "[]string";
  static errors::Result<std::vector<std::string>> From(const Value& v);
};

template <typename T>
using Plain = std::remove_cvref_t<T>;

template <typename R>
errors::Result<Value> ReturnValue(R&& r) {
  if constexpr (requires { r.has_value(); r.error(); }) {
    if (!r) return std::unexpected(r.error());
    return ToValue(*r);
  } else {
    return ToValue(std::forward<R>(r));
  }
}

template <typename T>
void ConvertArg(const Value& v, T& out, errors::Error& err) {
  if (err) return;
  auto r = ArgType<T>::From(v);
  if (r) {
    out = std::move(*r);
  } else {
    err = r.error();
  }
}

template <typename F, typename... Args, size_t... I>
errors::Result<Value> CallTyped(const F& f, [[maybe_unused]] std::span<const Value> args,
                                std::index_sequence<I...>) {
  std::tuple<Plain<Args>...> converted;
  errors::Error err;
  (ConvertArg(args[I], std::get<I>(converted), err), ...);
  if (err) return std::unexpected(err);
  return ReturnValue(f(std::get<I>(converted)...));
}

template <typename F, typename R, typename... Args>
Function MakeTyped(F f) {
  return Function(sizeof...(Args), sizeof...(Args), [f = std::move(f)](std::span<const Value> args) {
    return CallTyped<F, Args...>(f, args, std::index_sequence_for<Args...>());
  });
}

template <typename F>
struct Signature : Signature<decltype(&F::operator())> {};
template <typename C, typename R, typename... Args>
struct Signature<R (C::*)(Args...) const> {
  template <typename F>
  static Function Make(F f) {
    return MakeTyped<F, R, Args...>(std::move(f));
  }
};
template <typename R, typename... Args>
struct Signature<R (*)(Args...)> {
  template <typename F>
  static Function Make(F f) {
    return MakeTyped<F, R, Args...>(std::move(f));
  }
};

}  // namespace internal

// A function of fixed arity from a C++ callable. Parameters may be Value,
// std::string, int64_t, double, bool or std::vector<std::string> (by value or
// const reference); the result is anything `ToValue` takes, or a Result of it.
// An argument of the wrong kind fails the call with Go's message
// "wrong type for value; expected string; got int".
template <typename F>
Function MakeFunction(F f) {
  if constexpr (std::is_function_v<std::remove_pointer_t<F>>) {
    return internal::Signature<std::remove_pointer_t<F>*>::Make(f);
  } else {
    return internal::Signature<F>::Make(std::move(f));
  }
}

}  // namespace corvane::lib::gotemplate

#endif  // CORVANE_LIB_GOTEMPLATE_VALUE_H_
