#include "cmd/corvane-cli/cli/commands/trait_schema/build.h"

#include <limits>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <nlohmann/json.hpp>

#include "cmd/corvane-cli/cli/commands/trait_schema/kind_names.h"
#include "lib/base/no_destructor.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
using Json = nlohmann::ordered_json;

// The parser's message without its "[json.exception.parse_error.101] " tag.
std::string ParseMessage(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with('[')) {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Deeper JSON is refused before it is parsed: what reads and rewrites it here
// recurses once per level.
constexpr int kMaxDepth = 1000;

// Whether the arrays and objects of `json` nest deeper than kMaxDepth.
bool TooDeep(std::string_view json) {
  int depth = 0;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      for (++i; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] == '\\') ++i;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Parses `text`, refusing nesting beyond kMaxDepth.
errors::Result<Json> ParseJson(std::string_view text) {
  if (TooDeep(text)) return errors::Fail(errors::New("exceeded max depth"));
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return errors::Fail(errors::New(ParseMessage(e)));
  }
}

errors::Error Mismatch(const Json& value, std::string_view member, std::string_view want) {
  return errors::New("json: cannot unmarshal {} into member {} of type {}", value.type_name(),
                     lib::unicode::Quote(member), want);
}

errors::Error ReadText(const Json& value, std::string_view member, std::string& out) {
  if (value.is_null()) return errors::Error();
  if (!value.is_string()) return Mismatch(value, member, "string");
  out = value.get<std::string>();
  return errors::Error();
}

errors::Error ReadLabels(const Json& value, std::vector<int32_t>& out) {
  out.clear();
  if (value.is_null()) return errors::Error();
  if (!value.is_array()) return Mismatch(value, "labels", "array of int32");
  for (const Json& id : value) {
    bool fits = false;
    if (id.is_number_unsigned()) {
      fits = id.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    } else if (id.is_number_integer()) {
      const int64_t v = id.get<int64_t>();
      fits = v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
    }
    if (!fits) return Mismatch(id, "labels", "int32");
    out.push_back(static_cast<int32_t>(id.get<int64_t>()));
  }
  return errors::Error();
}

errors::Result<TraitDefinition> DecodeDefinition(const Json& entry) {
  TraitDefinition def;
  if (entry.is_null()) return def;
  if (!entry.is_object()) {
    return errors::Fail(errors::New("json: cannot unmarshal {} into a trait definition object", entry.type_name()));
  }
  for (const auto& [name, value] : entry.items()) {
    const std::string member = lib::unicode::ToLower(name);
    errors::Error err;
    if (member == "key") {
      err = ReadText(value, "key", def.key);
    } else if (member == "schema_type") {
      def.schema_type = value.dump();
    } else if (member == "bigquery_column_name") {
      err = ReadText(value, "bigquery_column_name", def.bigquery_column_name);
    } else if (member == "name" || member == "description") {
      std::optional<std::string>& field = member == "name" ? def.name : def.description;
      field.reset();
      if (!value.is_null()) {
        std::string text;
        err = ReadText(value, member, text);
        field = std::move(text);
      }
    } else if (member == "labels") {
      err = ReadLabels(value, def.labels);
    }
    if (err) return errors::Fail(err);
  }
  return def;
}

// Drops the members of `doc` that name no field of `type` (by its declared or
// its JSON name), at every depth of nested messages, so that the strict
// reading below still rejects values that do not fit, such as unknown kind
// names. (The parser's own leniency would also drop those.)
void DropUnknownMembers(Json& doc, const google::protobuf::Descriptor* type) {
  if (!doc.is_object()) return;
  for (auto it = doc.begin(); it != doc.end();) {
    const google::protobuf::FieldDescriptor* field = type->FindFieldByName(it.key());
    for (int i = 0; field == nullptr && i < type->field_count(); ++i) {
      if (type->field(i)->json_name() == it.key()) field = type->field(i);
    }
    if (field == nullptr) {
      it = doc.erase(it);
      continue;
    }
    if (field->message_type() != nullptr && !field->is_map()) {
      if (field->is_repeated() && it.value().is_array()) {
        for (Json& element : it.value()) DropUnknownMembers(element, field->message_type());
      } else {
        DropUnknownMembers(it.value(), field->message_type());
      }
    }
    ++it;
  }
}

}  // namespace

const RE2& TraitKeyPattern() {
  static const lib::base::NoDestructor<RE2> pattern("^[a-z_][a-z_0-9]{0,255}$");
  return *pattern;
}

errors::Result<::admin::TraitSchema::Type> ParseTraitType(std::string_view text) {
  constexpr std::string_view kContext = "schemaTypeUnmarshalOptions.Unmarshal";
  auto parsed = ParseJson(text);
  if (!parsed) return errors::Fail(errors::Wrap(parsed.error(), std::string(kContext)));
  Json& doc = *parsed;
  KindLongNames(doc);
  ::admin::TraitSchema::Type type;
  DropUnknownMembers(doc, type.GetDescriptor());
  const auto status = google::protobuf::util::JsonStringToMessage(doc.dump(), &type);
  if (!status.ok()) {
    return errors::Fail(errors::Wrap(errors::New(std::string(status.message())), std::string(kContext)));
  }
  return type;
}

errors::Result<::admin::TraitSchema> BuildTraitSchema(const std::string& key, std::string_view schema_type,
                                                      const std::string& column,
                                                      const std::optional<std::string>& name,
                                                      const std::optional<std::string>& description,
                                                      const std::optional<std::vector<int32_t>>& labels) {
  if (!RE2::FullMatch(column, TraitKeyPattern())) {
    return errors::Fail(errors::New("big-query-column-name must match {}", TraitKeyPattern().pattern()));
  }
  auto type = ParseTraitType(schema_type);
  if (!type) return errors::Fail(type.error());
  ::admin::TraitSchema schema;
  schema.set_key(key);
  schema.mutable_bigquery_trait_info()->set_bigquery_column_name(column);
  *schema.mutable_type() = std::move(*type);
  if (name) schema.set_name(*name);
  if (description) schema.set_description(*description);
  if (labels) {
    for (int32_t id : *labels) schema.add_labels()->set_id(id);
  }
  return schema;
}

errors::Result<std::vector<TraitDefinition>> DecodeTraitDefinitions(std::string_view text) {
  auto fail = [](errors::Error err) { return errors::Fail(errors::Wrap(std::move(err), "json.Unmarshal")); };
  auto parsed = ParseJson(text);
  if (!parsed) return fail(parsed.error());
  const Json& doc = *parsed;
  std::vector<TraitDefinition> defs;
  if (doc.is_null()) return defs;
  if (!doc.is_array()) {
    return fail(errors::New("json: cannot unmarshal {} into an array of trait definitions", doc.type_name()));
  }
  for (const Json& entry : doc) {
    auto def = DecodeDefinition(entry);
    if (!def) return fail(def.error());
    defs.push_back(std::move(*def));
  }
  return defs;
}

}  // namespace corvane::cli::commands
