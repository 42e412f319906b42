#include "client/fabric/dataset/coltypes.h"

#include <fmt/format.h>

#include "lib/base/no_destructor.h"
#include "lib/idtype/idtype.h"
#include "lib/unicode/unicode.h"

namespace corvane::client::fabric::dataset {
namespace {

using arrow::Type;

std::string Normalize(std::string_view name) { return lib::unicode::ToLower(lib::unicode::TrimSpace(name)); }

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

errors::Error At(const errors::Error& cause, int column) {
  return errors::Error(std::make_shared<ParseError>(cause, column));
}

bool IsString(const arrow::DataType& t) { return t.id() == Type::STRING; }

bool IsTemporal(const arrow::DataType& t) {
  switch (t.id()) {
    case Type::DATE32:
    case Type::DATE64:
    case Type::TIMESTAMP:
      return true;
    case Type::TIME32:
    case Type::TIME64: {
      const auto* tt = dynamic_cast<const arrow::TemporalType*>(&t);
      if (tt == nullptr) return false;
      const bool coarse = tt->unit() == arrow::TimeUnit::kSecond || tt->unit() == arrow::TimeUnit::kMillisecond;
      return t.id() == Type::TIME32 ? coarse : !coarse;
    }
    default:
      return false;
  }
}

bool IsValueType(const arrow::DataType& t) {
  switch (t.id()) {
    case Type::BOOL:
    case Type::INT8:
    case Type::INT16:
    case Type::INT32:
    case Type::INT64:
    case Type::UINT8:
    case Type::UINT16:
    case Type::UINT32:
    case Type::UINT64:
    case Type::FLOAT32:
    case Type::FLOAT64:
    case Type::STRING:
    case Type::DECIMAL128:
      return true;
    default:
      return IsTemporal(t);
  }
}

bool IsTimestampType(const arrow::DataType& t) {
  switch (t.id()) {
    case Type::STRING:
    case Type::INT32:
    case Type::UINT32:
    case Type::INT64:
    case Type::UINT64:
      return true;
    default:
      return IsTemporal(t);
  }
}

bool KeyLengthOK(std::string_view key, size_t max_chars, size_t max_bytes, bool bytes) {
  if (bytes) return !key.empty() && key.size() <= max_bytes;
  const size_t chars = lib::unicode::RuneCount(key);
  return chars >= 1 && chars <= max_chars;
}

}  // namespace

const errors::Error& ErrEmptyHeader() { return lib::base::MadeOnce([] { return errors::New("empty header"); }); }
const errors::Error& ErrUnrecognizedHeader() { return lib::base::MadeOnce([] { return errors::New("unrecognized header"); }); }
const errors::Error& ErrEmptyTraitName() { return lib::base::MadeOnce([] { return errors::New("empty trait name"); }); }
const errors::Error& ErrEmptyPropertyName() { return lib::base::MadeOnce([] { return errors::New("empty property name"); }); }
const errors::Error& ErrDuplicateTraitHeader() { return lib::base::MadeOnce([] { return errors::New("duplicate trait header"); }); }
const errors::Error& ErrDuplicatePropertyHeader() { return lib::base::MadeOnce([] { return errors::New("duplicate property header"); }); }
const errors::Error& ErrDuplicateIDHeader() { return lib::base::MadeOnce([] { return errors::New("duplicate id header"); }); }
const errors::Error& ErrDuplicateEventTypeHeader() { return lib::base::MadeOnce([] { return errors::New("duplicate event type header"); }); }
const errors::Error& ErrDuplicateEventIDHeader() { return lib::base::MadeOnce([] { return errors::New("duplicate event id header"); }); }
const errors::Error& ErrDuplicateEventTimestampHeader() { return lib::base::MadeOnce([] { return errors::New("duplicate event timestamp header"); }); }
const errors::Error& ErrNoValidHeader() { return lib::base::MadeOnce([] { return errors::New("no valid header"); }); }
const errors::Error& ErrMissingEventTypeHeader() { return lib::base::MadeOnce([] { return errors::New("missing event type header"); }); }
const errors::Error& ErrMissingEventTimestampHeader() { return lib::base::MadeOnce([] { return errors::New("missing event timestamp header"); }); }
const errors::Error& ErrTraitKeyChars() { return lib::base::MadeOnce([] { return errors::New("profile trait key should have at least 1 character, at most 128"); }); }
const errors::Error& ErrTraitKeyBytes() { return lib::base::MadeOnce([] { return errors::New("profile trait key should have at least 1 byte, at most 256"); }); }
const errors::Error& ErrPropNameChars() { return lib::base::MadeOnce([] { return errors::New("event property name should have at least 1 character, at most 128"); }); }
const errors::Error& ErrPropNameBytes() { return lib::base::MadeOnce([] { return errors::New("event property name should have at least 1 byte, at most 256"); }); }
const errors::Error& ErrSchemaRequired() { return lib::base::MadeOnce([] { return errors::New("schema is required for ArrowProfileMetadata"); }); }

std::string ParseError::Message() const {
  std::string out = Err.Message();
  if (Column != 0) out += fmt::format(" at column {}", Column);
  if (Row != 0) out += fmt::format(" at line {}", Row);
  return out;
}

std::string InvalidHeadersError::Message() const {
  std::string out = "invalid headers: ";
  for (size_t i = 0; i < Errs.size(); ++i) {
    if (i) out += ", ";
    out += Errs[i].Message();
  }
  return out;
}

std::pair<std::string, bool> idPrefixFromIDColumnName(std::string_view name) {
  const std::string n = Normalize(name);
  for (const auto& kind : lib::idtype::DefaultRegistry().All()) {
    const std::string head = "id_" + kind.Prefix();
    if (n == head || StartsWith(n, head + "_")) return {kind.Prefix(), true};
  }
  return {"", n == "id" || StartsWith(n, "id_")};
}

ColType ColTypeFromFieldName(std::string_view name) {
  const std::string n = Normalize(name);
  if (n == "event_type") return ColTypeEventType;
  if (n == "event_id") return ColTypeEventID;
  if (n == "event_timestamp") return ColTypeEventTimestamp;
  if (StartsWith(n, "trait_") && n.size() >= 7) return ColTypeTrait;
  if (StartsWith(n, "prop_") && n.size() >= 6) return ColTypeProperty;
  if (n == "id" || StartsWith(n, "id_")) return ColTypeID;
  return ColTypeUnknown;
}

std::string TraitKeyFromFieldName(std::string_view name) {
  std::string n = Normalize(name);
  if (n.size() < 6 || !StartsWith(n, "trait_")) return "";
  return n.substr(6);
}

std::string PropNameFromFieldName(std::string_view name) {
  std::string n = Normalize(name);
  if (n.size() < 5 || !StartsWith(n, "prop_")) return "";
  return n.substr(5);
}

bool IsCompatibleWith(ColType kind, const arrow::DataType& type) {
  switch (kind) {
    case ColTypeUnknown:
      return true;
    case ColTypeID: {
      if (IsString(type)) return true;
      const auto* list = dynamic_cast<const arrow::ListType*>(&type);
      return list && type.id() == Type::LIST && list->value_type() && IsString(*list->value_type());
    }
    case ColTypeNeighbor:
    case ColTypeEventType:
    case ColTypeEventID:
      return IsString(type);
    case ColTypeTrait:
    case ColTypeProperty:
      return IsValueType(type);
    case ColTypeEventTimestamp:
      return IsTimestampType(type);
  }
  return false;
}

errors::Result<ColType> inferFieldColType(const arrow::Field& field) {
  const ColType kind = ColTypeFromFieldName(field.name);
  if (!field.type || !IsCompatibleWith(kind, *field.type)) {
    const std::string type_name(field.type ? arrow::TypeName(field.type->id()) : "NULL");
    return errors::Fail(errors::New("column {} can't be of type {}", lib::unicode::Quote(field.name),
                                    lib::unicode::Quote(type_name)));
  }
  return kind;
}

std::pair<std::vector<ColType>, std::vector<errors::Error>> inferProfileColTypes(std::vector<ColType> kinds,
                                                                               const arrow::Schema& schema) {
  std::vector<errors::Error> errs;
  bool has_id = false;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const int column = static_cast<int>(i) + 1;
    const arrow::Field& field = schema.field(static_cast<int>(i));
    switch (kinds[i]) {
      case ColTypeID:
        if (has_id) kinds[i] = ColTypeNeighbor;
        has_id = true;
        break;
      case ColTypeTrait: {
        const std::string key = TraitKeyFromFieldName(field.name);
        if (!KeyLengthOK(key, 128, 256, false)) errs.push_back(At(ErrTraitKeyChars(), column));
        if (!KeyLengthOK(key, 128, 256, true)) errs.push_back(At(ErrTraitKeyBytes(), column));
        if (schema.FieldIndices(field.name).size() > 1) {
          errs.push_back(At(ErrDuplicateTraitHeader(), column));
          kinds[i] = ColTypeUnknown;
        }
        break;
      }
      default:
        kinds[i] = ColTypeUnknown;
        break;
    }
  }
  if (!has_id) errs.push_back(At(ErrNoValidHeader(), 0));
  return {std::move(kinds), std::move(errs)};
}

std::pair<std::vector<ColType>, std::vector<errors::Error>> inferEventColTypes(std::vector<ColType> kinds,
                                                                             const arrow::Schema& schema) {
  std::vector<errors::Error> errs;
  bool has_id = false, has_type = false, has_event_id = false, has_ts = false;
  auto first = [&](bool& seen, const errors::Error& duplicate, size_t i) {
    if (seen) {
      errs.push_back(At(duplicate, static_cast<int>(i) + 1));
      kinds[i] = ColTypeUnknown;
    }
    seen = true;
  };
  for (size_t i = 0; i < kinds.size(); ++i) {
    const int column = static_cast<int>(i) + 1;
    const arrow::Field& field = schema.field(static_cast<int>(i));
    switch (kinds[i]) {
      case ColTypeID:
        first(has_id, ErrDuplicateIDHeader(), i);
        break;
      case ColTypeEventType:
        first(has_type, ErrDuplicateEventTypeHeader(), i);
        break;
      case ColTypeEventID:
        first(has_event_id, ErrDuplicateEventIDHeader(), i);
        break;
      case ColTypeEventTimestamp:
        first(has_ts, ErrDuplicateEventTimestampHeader(), i);
        break;
      case ColTypeProperty: {
        const std::string name = PropNameFromFieldName(field.name);
        if (!KeyLengthOK(name, 128, 256, false)) errs.push_back(At(ErrPropNameChars(), column));
        if (!KeyLengthOK(name, 128, 256, true)) errs.push_back(At(ErrPropNameBytes(), column));
        if (schema.FieldIndices(field.name).size() > 1) {
          errs.push_back(At(ErrDuplicatePropertyHeader(), column));
          kinds[i] = ColTypeUnknown;
        }
        break;
      }
      default:
        kinds[i] = ColTypeUnknown;
        break;
    }
  }
  if (!has_id) errs.push_back(At(ErrNoValidHeader(), 0));
  if (!has_type) errs.push_back(At(ErrMissingEventTypeHeader(), 0));
  if (!has_ts) errs.push_back(At(ErrMissingEventTimestampHeader(), 0));
  return {std::move(kinds), std::move(errs)};
}

std::pair<std::vector<ColType>, errors::Error> inferSchemaColTypes(const arrow::Schema& schema) {
  std::vector<ColType> kinds(static_cast<size_t>(schema.num_fields()), ColTypeUnknown);
  std::vector<errors::Error> errs;
  bool events = false;
  for (int i = 0; i < schema.num_fields(); ++i) {
    const arrow::Field& field = schema.field(i);
    auto kind = inferFieldColType(field);
    if (!kind) {
      errs.push_back(At(kind.error(), i + 1));
      continue;
    }
    kinds[static_cast<size_t>(i)] = *kind;
    if (*kind == ColTypeUnknown) {
      const errors::Error* cause = &ErrUnrecognizedHeader();
      if (field.name == "prop_") {
        cause = &ErrEmptyPropertyName();
      } else if (field.name == "trait_") {
        cause = &ErrEmptyTraitName();
      } else if (field.name.empty()) {
        cause = &ErrEmptyHeader();
      }
      errs.push_back(At(*cause, i + 1));
    }
    events = events || *kind == ColTypeEventType;
  }
  auto [final_kinds, more] = events ? inferEventColTypes(std::move(kinds), schema)
                                    : inferProfileColTypes(std::move(kinds), schema);
  errs.insert(errs.end(), more.begin(), more.end());
  errors::Error err;
  if (!errs.empty()) err = errors::Error(std::make_shared<InvalidHeadersError>(std::move(errs)));
  return {std::move(final_kinds), std::move(err)};
}

errors::Result<ArrowProfilesMetadata> NewArrowProfilesMetadata(arrow::SchemaPtr schema) {
  if (!schema) return errors::Fail(ErrSchemaRequired());
  auto [kinds, err] = inferSchemaColTypes(*schema);
  if (err) return errors::Fail(err);
  return ArrowProfilesMetadata{std::move(schema), std::move(kinds)};
}

}  // namespace corvane::client::fabric::dataset
