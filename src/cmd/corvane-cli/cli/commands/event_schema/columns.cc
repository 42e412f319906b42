// The columns text of `event-schema create` and `update`: a JSON array of
// column objects with short kind names, read into the schema's columns.
#include "cmd/corvane-cli/cli/commands/event_schema/columns.h"

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/corvane-cli/cli/command_patterns.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
namespace v1 = ::corvane::admin::v1alpha;
using lib::errors::Error;
using Json = nlohmann::json;
using ColumnType = v1::EventSchema::Schema::Column::Type;

// The column kinds by the names users write; exact comparison.
const WordTable<ColumnType::Kind>& ColumnKinds() {
  static const WordTable<ColumnType::Kind> table = {
      {"bool", ColumnType::KIND_BOOL},     {"int", ColumnType::KIND_INT64}, {"float", ColumnType::KIND_FLOAT64},
      {"string", ColumnType::KIND_STRING}, {"list", ColumnType::KIND_LIST},
  };
  return table;
}

errors::Result<ColumnType::Kind> ParseColumnKind(const std::string& name) {
  const ColumnType::Kind* kind = ColumnKinds().Find(name);
  if (kind == nullptr) return errors::Fail(errors::New("invalid column type {}", lib::unicode::Quote(name)));
  return *kind;
}

// The parser's message without its "[json.exception.parse_error.101] " tag.
std::string ParseMessage(const Json::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with('[')) {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// The members of a JSON object as the columns text reads them: names in any
// letter case (the last of a name wins), null as absent.
class Members {
 public:
  // The members of `value` (an object, or absent when null).
  static errors::Result<Members> Of(const Json* value, std::string_view what) {
    Members m;
    if (value == nullptr || value->is_null()) return m;
    if (!value->is_object()) {
      return errors::Fail(errors::New("json: cannot unmarshal {} into {} object", value->type_name(), what));
    }
    for (const auto& [name, member] : value->items()) {
      if (!member.is_null()) m.members_[lib::unicode::ToLower(name)] = &member;
    }
    return m;
  }

  const Json* Get(const std::string& name) const {
    auto it = members_.find(name);
    return it == members_.end() ? nullptr : it->second;
  }

  errors::Error Text(const std::string& name, std::string& out) const {
    const Json* v = Get(name);
    if (v == nullptr) return Error();
    if (!v->is_string()) return Mismatch(*v, name, "string");
    out = v->get<std::string>();
    return Error();
  }

  errors::Error Bool(const std::string& name, bool& out) const {
    const Json* v = Get(name);
    if (v == nullptr) return Error();
    if (!v->is_boolean()) return Mismatch(*v, name, "bool");
    out = v->get<bool>();
    return Error();
  }

 private:
  static Error Mismatch(const Json& v, std::string_view name, std::string_view want) {
    return errors::New("json: cannot unmarshal {} into member {} of type {}", v.type_name(),
                       lib::unicode::Quote(name), want);
  }

  std::map<std::string, const Json*> members_;
};

// One element of the columns text, as decoded; kinds are still names.
struct ColumnRecord {
  std::string bigquery_column_name, name;
  std::string kind, element_kind, delimiter;  // element_kind: of "value_type"
  std::string dimension_table, column;
  bool denormalized = false;
};

errors::Result<ColumnRecord> DecodeColumn(const Json& element) {
  ColumnRecord r;
  auto column = Members::Of(&element, "a column");
  if (!column) return errors::Fail(column.error());
  if (Error err = column->Text("bigquery_column_name", r.bigquery_column_name)) return errors::Fail(err);
  if (Error err = column->Text("name", r.name)) return errors::Fail(err);

  auto type = Members::Of(column->Get("type"), "a column type");
  if (!type) return errors::Fail(type.error());
  if (Error err = type->Text("kind", r.kind)) return errors::Fail(err);
  if (Error err = type->Text("delimiter", r.delimiter)) return errors::Fail(err);
  // Of the element type only the kind is read.
  auto element_type = Members::Of(type->Get("value_type"), "a column type");
  if (!element_type) return errors::Fail(element_type.error());
  if (Error err = element_type->Text("kind", r.element_kind)) return errors::Fail(err);

  auto ref = Members::Of(column->Get("dimension_table_reference"), "a dimension table reference");
  if (!ref) return errors::Fail(ref.error());
  if (Error err = ref->Text("dimension_table", r.dimension_table)) return errors::Fail(err);
  if (Error err = ref->Text("column", r.column)) return errors::Fail(err);
  if (Error err = ref->Bool("denormalized", r.denormalized)) return errors::Fail(err);
  return r;
}

}  // namespace

// Reads the columns text: a JSON array of column objects (null and [] give no
// columns). A list column takes the kind of its "value_type" and its
// delimiter; other kinds take the kind alone. A list without a value type has
// no element kind and fails like an unknown kind name.
errors::Result<v1::EventSchema::Schema> ParseSchemaColumns(std::string_view text) {
  auto fail = [](Error err) { return errors::Fail(errors::Wrap(std::move(err), "json.Unmarshal")); };
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(errors::New(ParseMessage(e)));
  }
  std::vector<ColumnRecord> records;
  if (!doc.is_null() && !doc.is_array()) {
    return fail(errors::New("json: cannot unmarshal {} into an array of columns", doc.type_name()));
  }
  if (doc.is_array()) {
    for (const Json& element : doc) {
      auto record = DecodeColumn(element);
      if (!record) return fail(record.error());
      records.push_back(std::move(*record));
    }
  }

  v1::EventSchema::Schema schema;
  for (const ColumnRecord& r : records) {
    v1::EventSchema::Schema::Column* column = schema.add_columns();
    column->set_name(r.name);
    column->set_bigquery_column_name(r.bigquery_column_name);
    auto kind = ParseColumnKind(r.kind);
    if (!kind) return errors::Fail(kind.error());
    ColumnType* type = column->mutable_type();
    type->set_kind(*kind);
    if (*kind == ColumnType::KIND_LIST) {
      auto element_kind = ParseColumnKind(r.element_kind);
      if (!element_kind) return errors::Fail(element_kind.error());
      type->mutable_value_type()->set_kind(*element_kind);
      type->set_delimiter(r.delimiter);
    }
    if (!r.dimension_table.empty()) {
      auto* ref = column->mutable_dimension_table_reference();
      ref->set_dimension_table(r.dimension_table);
      ref->set_column(r.column);
      ref->set_denormalized(r.denormalized);
    }
  }
  return schema;
}

}  // namespace corvane::cli::commands
