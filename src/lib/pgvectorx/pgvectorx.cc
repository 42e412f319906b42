#include "lib/pgvectorx/pgvectorx.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace corvane::lib::pgvectorx {
namespace {

using errors::New;
using errors::Wrap;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

Result<float> ParseNumber(std::string_view s) {
  s = Trim(s);
  float v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) {
    return errors::Fail(New("invalid vector element \"{}\"", s));
  }
  return v;
}

}  // namespace

std::string FormatVector(const std::vector<float>& v) {
  std::string out = "[";
  char buf[128];
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v[i], std::chars_format::fixed);
    out.append(buf, p);
  }
  out += ']';
  return out;
}

Result<std::vector<float>> ParseVector(std::string_view text) {
  std::string_view s = Trim(text);
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') {
    return errors::Fail(New("invalid vector \"{}\": expected a bracketed list", text));
  }
  s = s.substr(1, s.size() - 2);
  std::vector<float> out;
  if (Trim(s).empty()) return out;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = s.find(',', start);
    auto v = ParseNumber(s.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!v) return errors::Fail(v.error());
    out.push_back(*v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

Error NullVector::Scan(const DatabaseValue& v) {
  Error err;
  if (std::holds_alternative<std::monostate>(v)) {
    *this = NullVector();
    return {};
  }
  if (const auto* s = std::get_if<std::string>(&v)) {
    auto parsed = ParseVector(*s);
    if (parsed) Vec = std::move(*parsed);
    else err = parsed.error();
  } else if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&v)) {
    auto parsed = ParseVector(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
    if (parsed) Vec = std::move(*parsed);
    else err = parsed.error();
  } else {
    static constexpr const char* kNames[] = {"nil", "string", "[]uint8", "int64", "float64", "bool"};
    err = New("unsupported data type: {}", kNames[v.index()]);
  }
  if (err) {
    Valid = false;
    return Wrap(err, "pgvectorx: scan vector");
  }
  Valid = true;
  return {};
}

dbx::Value NullVector::Value() const {
  if (!Valid) return dbx::Value::Null();
  return dbx::Value::Text(FormatVector(Vec));
}

Result<std::string> NullVector::MarshalJSON() const {
  if (!Valid) return std::string("null");
  std::string out = "[";
  char buf[64];
  for (std::size_t i = 0; i < Vec.size(); ++i) {
    if (!std::isfinite(Vec[i])) {
      return errors::Fail(Wrap(New("unsupported value: {}", dbx::FormatFloat32(Vec[i])),
                               "pgvectorx: marshal vector to JSON"));
    }
    if (i) out += ',';
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, Vec[i]);
    out.append(buf, p);
  }
  out += ']';
  return out;
}

Error NullVector::UnmarshalJSON(std::string_view json) {
  if (json == "null") {
    *this = NullVector();
    return {};
  }
  auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_array()) {
    return Wrap(New("expected a JSON array of numbers"), "pgvectorx: unmarshal vector from JSON");
  }
  std::vector<float> v;
  for (const auto& e : doc) {
    if (!e.is_number()) {
      return Wrap(New("expected a JSON array of numbers"), "pgvectorx: unmarshal vector from JSON");
    }
    v.push_back(e.get<float>());
  }
  Vec = std::move(v);
  Valid = true;
  return {};
}

Error Scan(const dbx::Cell& c, NullVector* out) {
  if (c.null) return out->Scan(DatabaseValue{});
  return out->Scan(DatabaseValue{std::string(c.text)});
}

}  // namespace corvane::lib::pgvectorx
