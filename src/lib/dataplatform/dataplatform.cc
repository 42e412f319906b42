#include "lib/dataplatform/dataplatform.h"

#include <nlohmann/json.hpp>

#include "lib/setup/slot.h"

namespace corvane::lib::dataplatform {
namespace {

using Json = nlohmann::ordered_json;

struct Values {
  errors::Error scan_one_no_rows = errors::New("dataplatform: ScanOne query returned no rows");
  errors::Error scan_one_many_rows = errors::New("dataplatform: ScanOne query returned more than one row");
  errors::Error bigquery_not_configured = errors::New("bigquery engine is not configured");
};

constinit setup::Slot<Values> values("dataplatform", setup::MakeDefault<Values>);

Json ToJson(const DataType& type);

Json ToJson(const StructureType& s) {
  Json fields = Json::array();
  for (const StructureField& f : s.fields) {
    Json field = Json::object();
    if (!f.name.empty()) field["name"] = f.name;
    field["type"] = ToJson(f.type);
    field["nullable"] = f.nullable;
    Json metadata = Json::object();
    for (const auto& [k, v] : f.metadata) metadata[k] = v;
    field["metadata"] = std::move(metadata);
    fields.push_back(std::move(field));
  }
  Json out = Json::object();
  out["type"] = s.type;
  out["fields"] = std::move(fields);
  return out;
}

Json ToJson(const ArrayType& a) {
  Json out = Json::object();
  out["type"] = a.type;
  out["elementType"] = ToJson(a.element_type);
  out["containsNull"] = a.contains_null;
  return out;
}

Json ToJson(const DataType& type) {
  if (const auto* name = std::get_if<std::string>(&type)) return *name;
  if (const auto* s = std::get_if<std::shared_ptr<const StructureType>>(&type)) {
    return *s ? ToJson(**s) : Json(nullptr);
  }
  const auto& a = std::get<std::shared_ptr<const ArrayType>>(type);
  return a ? ToJson(*a) : Json(nullptr);
}

}  // namespace

std::string QuoteLiteral(std::string_view text) {
  std::string out = "'";
  out.reserve(text.size() + 2);
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\0': out += "\\u0000"; break;
      default: out += c;
    }
  }
  out += '\'';
  return out;
}

errors::Result<std::string> StructureType::JSON() const {
  try {
    return ToJson(*this).dump();
  } catch (const Json::exception& e) {
    return errors::Fail(errors::Wrap(errors::New(e.what()), "dataplatform: encode schema as JSON"));
  }
}

const errors::Error& ErrScanOneNoRows() { return values.Get().scan_one_no_rows; }
const errors::Error& ErrScanOneManyRows() { return values.Get().scan_one_many_rows; }
const errors::Error& ErrBigQueryNotConfigured() { return values.Get().bigquery_not_configured; }

}  // namespace corvane::lib::dataplatform
