#include "lib/arrow/type.h"

#include <array>

#include "lib/base/no_destructor.h"

namespace corvane::lib::arrow {
namespace {

constexpr std::array<std::string_view, 43> kTypeNames = {
    "NULL",       "BOOL",        "UINT8",       "INT8",
    "UINT16",     "INT16",       "UINT32",      "INT32",
    "UINT64",     "INT64",       "FLOAT16",     "FLOAT32",
    "FLOAT64",    "STRING",      "BINARY",      "FIXED_SIZE_BINARY",
    "DATE32",     "DATE64",      "TIMESTAMP",   "TIME32",
    "TIME64",     "INTERVAL_MONTHS", "INTERVAL_DAY_TIME", "DECIMAL128",
    "DECIMAL256", "LIST",        "STRUCT",      "SPARSE_UNION",
    "DENSE_UNION", "DICTIONARY", "MAP",         "EXTENSION",
    "FIXED_SIZE_LIST", "DURATION", "LARGE_STRING", "LARGE_BINARY",
    "LARGE_LIST", "INTERVAL_MONTH_DAY_NANO", "RUN_END_ENCODED", "STRING_VIEW",
    "BINARY_VIEW", "LIST_VIEW",  "LARGE_LIST_VIEW",
};

// Lower-case text forms of the parameterless kinds.
std::string_view PlainName(Type id) {
  switch (id) {
    case Type::NA: return "null";
    case Type::BOOL: return "bool";
    case Type::UINT8: return "uint8";
    case Type::INT8: return "int8";
    case Type::UINT16: return "uint16";
    case Type::INT16: return "int16";
    case Type::UINT32: return "uint32";
    case Type::INT32: return "int32";
    case Type::UINT64: return "uint64";
    case Type::INT64: return "int64";
    case Type::FLOAT16: return "float16";
    case Type::FLOAT32: return "float32";
    case Type::FLOAT64: return "float64";
    case Type::STRING: return "utf8";
    case Type::BINARY: return "binary";
    case Type::DATE32: return "date32";
    case Type::DATE64: return "date64";
    case Type::LARGE_STRING: return "large_utf8";
    case Type::LARGE_BINARY: return "large_binary";
    case Type::STRING_VIEW: return "string_view";
    case Type::BINARY_VIEW: return "binary_view";
    case Type::INTERVAL_MONTHS: return "month_interval";
    case Type::INTERVAL_DAY_TIME: return "day_time_interval";
    case Type::INTERVAL_MONTH_DAY_NANO: return "month_day_nano_interval";
    default: return {};
  }
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

DataTypePtr Shared(Type id) { return std::make_shared<const DataType>(id); }

}  // namespace

std::string_view TypeName(Type id) {
  const auto i = static_cast<size_t>(id);
  return i < kTypeNames.size() ? kTypeNames[i] : std::string_view("UNKNOWN");
}

std::string_view TimeUnitSuffix(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::kSecond: return "s";
    case TimeUnit::kMillisecond: return "ms";
    case TimeUnit::kMicrosecond: return "us";
    case TimeUnit::kNanosecond: return "ns";
  }
  return "?";
}

std::string DataType::ToString() const {
  const std::string_view plain = PlainName(id_);
  return plain.empty() ? Lower(TypeName(id_)) : std::string(plain);
}

std::string TemporalType::ToString() const {
  std::string out = Lower(TypeName(id())) + "[" + std::string(TimeUnitSuffix(unit_));
  if (!timezone_.empty()) out += ", tz=" + timezone_;
  return out + "]";
}

bool TemporalType::Equals(const DataType& other) const {
  const auto* o = dynamic_cast<const TemporalType*>(&other);
  return o && o->id() == id() && o->unit_ == unit_ && o->timezone_ == timezone_;
}

std::string DecimalType::ToString() const {
  const std::string kind = id() == Type::DECIMAL128 ? "decimal" : "decimal256";
  return kind + "(" + std::to_string(precision_) + ", " + std::to_string(scale_) + ")";
}

bool DecimalType::Equals(const DataType& other) const {
  const auto* o = dynamic_cast<const DecimalType*>(&other);
  return o && o->id() == id() && o->precision_ == precision_ && o->scale_ == scale_;
}

std::string FixedSizeBinaryType::ToString() const {
  return "fixed_size_binary[" + std::to_string(byte_width_) + "]";
}

bool FixedSizeBinaryType::Equals(const DataType& other) const {
  const auto* o = dynamic_cast<const FixedSizeBinaryType*>(&other);
  return o && o->byte_width_ == byte_width_;
}

bool Field::Equals(const Field& other) const {
  if (name != other.name || nullable != other.nullable) return false;
  if (!type || !other.type) return type == other.type;
  return type->Equals(*other.type);
}

std::string Field::ToString() const {
  return name + ": " + (type ? type->ToString() : "<none>") + (nullable ? ", nullable" : "");
}

std::string ListType::ToString() const {
  return std::string(id() == Type::LIST ? "list" : "large_list") + "<" + value_field_.ToString() + ">";
}

bool ListType::Equals(const DataType& other) const {
  const auto* o = dynamic_cast<const ListType*>(&other);
  return o && o->id() == id() && o->value_field_.Equals(value_field_);
}

DataTypePtr null() { return base::MadeOnce([] { return Shared(Type::NA); }); }
DataTypePtr boolean() { return base::MadeOnce([] { return Shared(Type::BOOL); }); }
DataTypePtr int8() { return base::MadeOnce([] { return Shared(Type::INT8); }); }
DataTypePtr int16() { return base::MadeOnce([] { return Shared(Type::INT16); }); }
DataTypePtr int32() { return base::MadeOnce([] { return Shared(Type::INT32); }); }
DataTypePtr int64() { return base::MadeOnce([] { return Shared(Type::INT64); }); }
DataTypePtr uint8() { return base::MadeOnce([] { return Shared(Type::UINT8); }); }
DataTypePtr uint16() { return base::MadeOnce([] { return Shared(Type::UINT16); }); }
DataTypePtr uint32() { return base::MadeOnce([] { return Shared(Type::UINT32); }); }
DataTypePtr uint64() { return base::MadeOnce([] { return Shared(Type::UINT64); }); }
DataTypePtr float16() { return base::MadeOnce([] { return Shared(Type::FLOAT16); }); }
DataTypePtr float32() { return base::MadeOnce([] { return Shared(Type::FLOAT32); }); }
DataTypePtr float64() { return base::MadeOnce([] { return Shared(Type::FLOAT64); }); }
DataTypePtr utf8() { return base::MadeOnce([] { return Shared(Type::STRING); }); }
DataTypePtr binary() { return base::MadeOnce([] { return Shared(Type::BINARY); }); }
DataTypePtr large_utf8() { return base::MadeOnce([] { return Shared(Type::LARGE_STRING); }); }
DataTypePtr large_binary() { return base::MadeOnce([] { return Shared(Type::LARGE_BINARY); }); }
DataTypePtr date32() { return base::MadeOnce([] { return Shared(Type::DATE32); }); }
DataTypePtr date64() { return base::MadeOnce([] { return Shared(Type::DATE64); }); }

DataTypePtr timestamp(TimeUnit unit, std::string timezone) {
  return std::make_shared<const TemporalType>(Type::TIMESTAMP, unit, std::move(timezone));
}
DataTypePtr time32(TimeUnit unit) { return std::make_shared<const TemporalType>(Type::TIME32, unit); }
DataTypePtr time64(TimeUnit unit) { return std::make_shared<const TemporalType>(Type::TIME64, unit); }
DataTypePtr duration(TimeUnit unit) { return std::make_shared<const TemporalType>(Type::DURATION, unit); }

DataTypePtr decimal128(int32_t precision, int32_t scale) {
  return std::make_shared<const DecimalType>(Type::DECIMAL128, precision, scale);
}
DataTypePtr decimal256(int32_t precision, int32_t scale) {
  return std::make_shared<const DecimalType>(Type::DECIMAL256, precision, scale);
}
DataTypePtr fixed_size_binary(int32_t byte_width) { return std::make_shared<const FixedSizeBinaryType>(byte_width); }

DataTypePtr list(DataTypePtr value_type) {
  return std::make_shared<const ListType>(Type::LIST, Field{"item", std::move(value_type), true});
}
DataTypePtr large_list(DataTypePtr value_type) {
  return std::make_shared<const ListType>(Type::LARGE_LIST, Field{"item", std::move(value_type), true});
}

DataTypePtr opaque(Type id) { return Shared(id); }

std::vector<int> Schema::FieldIndices(std::string_view name) const {
  std::vector<int> out;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name == name) out.push_back(static_cast<int>(i));
  }
  return out;
}

bool Schema::Equals(const Schema& other) const {
  if (fields_.size() != other.fields_.size()) return false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!fields_[i].Equals(other.fields_[i])) return false;
  }
  return true;
}

}  // namespace corvane::lib::arrow
