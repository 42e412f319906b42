#include "lib/gotemplate/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace corvane::lib::gotemplate {
namespace {

errors::Error WrongType(std::string_view expected, const Value& got) {
  if (got.is_nil()) return errors::New(fmt::format("invalid value; expected {}", expected));
  return errors::New(fmt::format("wrong type for value; expected {}; got {}", expected, got.TypeName()));
}

// fmt's %v of a value nested in a list, map or record.
void AppendNested(std::string& out, const Value& v) {
  if (v.is_nil()) {
    out += "<nil>";
    return;
  }
  out += v.Format();
}

}  // namespace

errors::Result<Value> Function::Call(std::span<const Value> args) const { return impl_(args); }

std::string FormatFloat(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  bool neg = !sci.empty() && sci[0] == '-';
  if (neg) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // Drop trailing zeros of the mantissa (to_chars gives none except for 0).
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  int nd = static_cast<int>(digits.size());
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
  }
  int dp = exp + 1;  // digits before the decimal point
  if (dp <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-dp), '0');
    out += digits;
  } else if (dp >= nd) {
    out += digits;
    out.append(static_cast<size_t>(dp - nd), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(dp));
    out += '.';
    out += digits.substr(static_cast<size_t>(dp));
  }
  return out;
}

std::string Value::TypeName() const {
  switch (kind()) {
    case Kind::kNil: return "<nil>";
    case Kind::kBool: return "bool";
    case Kind::kInt: return "int";
    case Kind::kFloat: return "float64";
    case Kind::kString: return "string";
    case Kind::kList: return "[]interface {}";
    case Kind::kMap: return "map[string]interface {}";
    case Kind::kObject: return AsObject().TypeName();
  }
  return "";
}

std::string Value::Format() const {
  switch (kind()) {
    case Kind::kNil: return "<nil>";
    case Kind::kBool: return AsBool() ? "true" : "false";
    case Kind::kInt: return std::to_string(AsInt());
    case Kind::kFloat: return FormatFloat(AsFloat());
    case Kind::kString: return AsString();
    case Kind::kList: {
      std::string out = "[";
      bool first = true;
      for (const auto& v : AsList()) {
        if (!first) out += ' ';
        first = false;
        AppendNested(out, v);
      }
      return out + "]";
    }
    case Kind::kMap: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, v] : AsMap()) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        AppendNested(out, v);
      }
      return out + "]";
    }
    case Kind::kObject: return AsObject().Format();
  }
  return "";
}

Record& Record::Set(std::string name, Value value) {
  for (auto& [n, v] : fields_) {
    if (n == name) {
      v = std::move(value);
      return *this;
    }
  }
  fields_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Record& Record::SetMethod(std::string name, Function method) {
  methods_.insert_or_assign(std::move(name), std::move(method));
  return *this;
}

std::optional<Value> Record::Field(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (n == name) return v;
  }
  return std::nullopt;
}

const Function* Record::Method(std::string_view name) const {
  auto it = methods_.find(name);
  return it == methods_.end() ? nullptr : &it->second;
}

std::string Record::Format() const {
  std::string out = "{";
  bool first = true;
  for (const auto& [n, v] : fields_) {
    if (!first) out += ' ';
    first = false;
    AppendNested(out, v);
  }
  return out + "}";
}

namespace internal {

errors::Result<std::string> ArgType<std::string>::From(const Value& v) {
  if (v.kind() != Value::Kind::kString) return std::unexpected(WrongType(kGoName, v));
  return v.AsString();
}

errors::Result<int64_t> ArgType<int64_t>::From(const Value& v) {
  if (v.kind() != Value::Kind::kInt) return std::unexpected(WrongType(kGoName, v));
  return v.AsInt();
}

errors::Result<double> ArgType<double>::From(const Value& v) {
  if (v.kind() != Value::Kind::kFloat) return std::unexpected(WrongType(kGoName, v));
  return v.AsFloat();
}

errors::Result<bool> ArgType<bool>::From(const Value& v) {
  if (v.kind() != Value::Kind::kBool) return std::unexpected(WrongType(kGoName, v));
  return v.AsBool();
}

errors::Result<std::vector<std::string>> ArgType<std::vector<std::string>>::From(const Value& v) {
  if (v.is_nil()) return std::vector<std::string>{};  // a nil slice
  if (v.kind() != Value::Kind::kList) return std::unexpected(WrongType(kGoName, v));
  std::vector<std::string> out;
  for (const auto& item : v.AsList()) {
    if (item.kind() != Value::Kind::kString) return std::unexpected(WrongType(kGoName, v));
    out.push_back(item.AsString());
  }
  return out;
}

}  // namespace internal
}  // namespace corvane::lib::gotemplate
