#include "service/admin/v0/protox/trait_schema.h"

#include <memory>
#include <string_view>
#include <utility>

#include "lib/base/no_destructor.h"
#include "lib/protojson/print.h"
#include "lib/resource/resource.h"

namespace corvane::service::admin::v0::protox {
namespace {

namespace errors = lib::errors;
using Type = ::admin::TraitSchema::Type;


// Appends the stored form of `type`. The members follow the declaration
// order of admin.TraitSchema.Type, which is also its field-number order.
bool AppendType(const Type& type, std::string& out) {
  out += '{';
  bool first = true;
  auto member = [&](std::string_view json_name) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += json_name;
    out += "\":";
  };
  if (type.kind() != 0) {
    member("kind");
    out += std::to_string(type.kind());
  }
  if (type.has_list_value()) {
    member("listValue");
    if (!AppendType(type.list_value(), out)) return false;
  }
  if (!type.delimiter().empty()) {
    member("delimiter");
    if (!lib::protojson::AppendJsonString(type.delimiter(), out)) return false;
  }
  if (type.merge_policy() != 0) {
    member("mergePolicy");
    out += std::to_string(type.merge_policy());
  }
  out += '}';
  return true;
}

// The id part of connector names nodes/<node>/connectors/<connector>: a slug
// of 1 to 63 characters or a lower-case version-4 or -5 UUID.
// TODO: use the admin resource-name package's check once it exists.
constexpr char kConnectorIDPattern[] =
    "([a-z]([a-z0-9-]{0,61}[a-z0-9])?|"
    "[0-9a-f]{8}-[0-9a-f]{4}-[45][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})";

std::string MustParseConnectorID(std::string_view id) {
  auto connectors = lib::resource::v2::NameTemplate::Must("connectors", kConnectorIDPattern);
  auto parsed = connectors->ParseID(id);
  if (!parsed) errors::Panic(parsed.error());
  return *parsed;
}

struct Constants {
  std::shared_ptr<const RE2> validation_prefix;
  std::string legacy_instance_connector_id;
  std::string string_type, bool_type, int64_type, float64_type;
  std::string string_list, bool_list, int64_list, float64_list;
  std::string int64_list_merge;
};

Type Scalar(Type::Kind kind) {
  Type t;
  t.set_kind(kind);
  return t;
}

Type List(Type::Kind element, Type::MergePolicy policy = Type::MERGE_POLICY_UNSPECIFIED) {
  Type t;
  t.set_kind(Type::KIND_LIST);
  t.mutable_list_value()->set_kind(element);
  t.set_delimiter(",");
  t.set_merge_policy(policy);
  return t;
}

Constants Build() {
  Constants c;
  c.validation_prefix = lib::resource::MustCompile("^validation_");
  c.legacy_instance_connector_id = MustParseConnectorID("instance-legacy");
  const std::pair<std::string*, Type> standard[] = {
      {&c.string_type, Scalar(Type::KIND_STRING)},
      {&c.bool_type, Scalar(Type::KIND_BOOL)},
      {&c.int64_type, Scalar(Type::KIND_INT64)},
      {&c.float64_type, Scalar(Type::KIND_FLOAT64)},
      {&c.string_list, List(Type::KIND_STRING)},
      {&c.bool_list, List(Type::KIND_BOOL)},
      {&c.int64_list, List(Type::KIND_INT64)},
      {&c.float64_list, List(Type::KIND_FLOAT64)},
      {&c.int64_list_merge, List(Type::KIND_INT64, Type::MERGE_POLICY_MERGE)},
  };
  for (const auto& [target, type] : standard) {
    auto text = TraitSchemaSchemaToDB(&type);
    if (!text) errors::Panic(errors::New("should never fail"));
    *target = std::move(*text);
  }
  return c;
}

const Constants& Get() {
  static const lib::base::NoDestructor<Constants> constants(Build());
  return *constants;
}

}  // namespace

errors::Result<std::string> TraitSchemaSchemaToDB(const Type* type) {
  std::string out;
  if (!AppendType(type != nullptr ? *type : Type::default_instance(), out)) {
    return errors::Fail(
        errors::Wrap(errors::New("invalid UTF-8 in string field admin.TraitSchema.Type.delimiter"),
                     "protoTraitSchemaSchemaMarshalOptions.Marshal"));
  }
  return out;
}

void Setup() { Get(); }

const std::string& StoredTraitTypeString() { return Get().string_type; }
const std::string& StoredTraitTypeBool() { return Get().bool_type; }
const std::string& StoredTraitTypeInt64() { return Get().int64_type; }
const std::string& StoredTraitTypeFloat64() { return Get().float64_type; }
const std::string& StoredTraitTypeStringList() { return Get().string_list; }
const std::string& StoredTraitTypeBoolList() { return Get().bool_list; }
const std::string& StoredTraitTypeInt64List() { return Get().int64_list; }
const std::string& StoredTraitTypeFloat64List() { return Get().float64_list; }
const std::string& StoredTraitTypeInt64ListMerge() { return Get().int64_list_merge; }
const RE2& ValidationPrefixPattern() { return *Get().validation_prefix; }
const std::string& LegacyInstanceConnectorID() { return Get().legacy_instance_connector_id; }

}  // namespace corvane::service::admin::v0::protox
