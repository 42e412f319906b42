// A small columnar layer in the Arrow model: data types, fields and schemas.
//
// Only what the profile files need is here: the primitive, temporal,
// decimal, string, binary, list and fixed-size-binary types with arrays
// (array.h), record batches, extension types (extension.h) and a CSV reader
// of string columns (csv.h). Every other Arrow type exists as a type only,
// so that a schema can name it and a header check can refuse it.
#ifndef CORVANE_LIB_ARROW_TYPE_H_
#define CORVANE_LIB_ARROW_TYPE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::lib::arrow {

// Type identifiers, in Arrow's order; TypeName gives their upper-case names.
enum class Type : int {
  NA,
  BOOL,
  UINT8,
  INT8,
  UINT16,
  INT16,
  UINT32,
  INT32,
  UINT64,
  INT64,
  FLOAT16,
  FLOAT32,
  FLOAT64,
  STRING,
  BINARY,
  FIXED_SIZE_BINARY,
  DATE32,
  DATE64,
  TIMESTAMP,
  TIME32,
  TIME64,
  INTERVAL_MONTHS,
  INTERVAL_DAY_TIME,
  DECIMAL128,
  DECIMAL256,
  LIST,
  STRUCT,
  SPARSE_UNION,
  DENSE_UNION,
  DICTIONARY,
  MAP,
  EXTENSION,
  FIXED_SIZE_LIST,
  DURATION,
  LARGE_STRING,
  LARGE_BINARY,
  LARGE_LIST,
  INTERVAL_MONTH_DAY_NANO,
  RUN_END_ENCODED,
  STRING_VIEW,
  BINARY_VIEW,
  LIST_VIEW,
  LARGE_LIST_VIEW,
};

// "BOOL", "INT64", "STRING", "BINARY", ...
std::string_view TypeName(Type id);

// Units of timestamps, times and durations; the numbers are Arrow's.
enum class TimeUnit : int { kSecond = 0, kMillisecond = 1, kMicrosecond = 2, kNanosecond = 3 };

// "s", "ms", "us", "ns".
std::string_view TimeUnitSuffix(TimeUnit unit);

class DataType;
using DataTypePtr = std::shared_ptr<const DataType>;

class DataType {
 public:
  explicit DataType(Type id) : id_(id) {}
  virtual ~DataType() = default;

  Type id() const { return id_; }
  // The text form: "utf8", "timestamp[ms]", "fixed_size_binary[16]", ...
  virtual std::string ToString() const;
  // Same kind and same parameters.
  virtual bool Equals(const DataType& other) const { return id_ == other.id_; }

 private:
  Type id_;
};

inline bool TypeEquals(const DataType& a, const DataType& b) { return a.Equals(b); }

// TIMESTAMP, TIME32, TIME64 and DURATION.
class TemporalType final : public DataType {
 public:
  TemporalType(Type id, TimeUnit unit, std::string timezone = "")
      : DataType(id), unit_(unit), timezone_(std::move(timezone)) {}
  TimeUnit unit() const { return unit_; }
  const std::string& timezone() const { return timezone_; }
  std::string ToString() const override;
  bool Equals(const DataType& other) const override;

 private:
  TimeUnit unit_;
  std::string timezone_;
};

// DECIMAL128 and DECIMAL256.
class DecimalType final : public DataType {
 public:
  DecimalType(Type id, int32_t precision, int32_t scale) : DataType(id), precision_(precision), scale_(scale) {}
  int32_t precision() const { return precision_; }
  int32_t scale() const { return scale_; }
  std::string ToString() const override;
  bool Equals(const DataType& other) const override;

 private:
  int32_t precision_;
  int32_t scale_;
};

class FixedSizeBinaryType final : public DataType {
 public:
  explicit FixedSizeBinaryType(int32_t byte_width) : DataType(Type::FIXED_SIZE_BINARY), byte_width_(byte_width) {}
  int32_t byte_width() const { return byte_width_; }
  std::string ToString() const override;
  bool Equals(const DataType& other) const override;

 private:
  int32_t byte_width_;
};

struct Field {
  std::string name;
  DataTypePtr type;
  bool nullable = true;

  bool Equals(const Field& other) const;
  // "name: type", with ", nullable" for a nullable field.
  std::string ToString() const;
};

// LIST and LARGE_LIST.
class ListType final : public DataType {
 public:
  ListType(Type id, Field value_field) : DataType(id), value_field_(std::move(value_field)) {}
  const Field& value_field() const { return value_field_; }
  const DataTypePtr& value_type() const { return value_field_.type; }
  std::string ToString() const override;
  bool Equals(const DataType& other) const override;

 private:
  Field value_field_;
};

// The types. Parameterless ones are shared instances.
DataTypePtr null();
DataTypePtr boolean();
DataTypePtr int8();
DataTypePtr int16();
DataTypePtr int32();
DataTypePtr int64();
DataTypePtr uint8();
DataTypePtr uint16();
DataTypePtr uint32();
DataTypePtr uint64();
DataTypePtr float16();
DataTypePtr float32();
DataTypePtr float64();
DataTypePtr utf8();
DataTypePtr binary();
DataTypePtr large_utf8();
DataTypePtr large_binary();
DataTypePtr date32();
DataTypePtr date64();
DataTypePtr timestamp(TimeUnit unit, std::string timezone = "");
DataTypePtr time32(TimeUnit unit);
DataTypePtr time64(TimeUnit unit);
DataTypePtr duration(TimeUnit unit);
DataTypePtr decimal128(int32_t precision, int32_t scale);
DataTypePtr decimal256(int32_t precision, int32_t scale);
DataTypePtr fixed_size_binary(int32_t byte_width);
// A list of nullable "item" values.
DataTypePtr list(DataTypePtr value_type);
DataTypePtr large_list(DataTypePtr value_type);
// A type of any other kind, known only by its identifier (structs, maps,
// dictionaries, intervals, views, ...).
DataTypePtr opaque(Type id);

class Schema {
 public:
  explicit Schema(std::vector<Field> fields) : fields_(std::move(fields)) {}

  const std::vector<Field>& fields() const { return fields_; }
  int num_fields() const { return static_cast<int>(fields_.size()); }
  const Field& field(int i) const { return fields_[static_cast<size_t>(i)]; }
  // Positions of the fields with exactly this name, in order.
  std::vector<int> FieldIndices(std::string_view name) const;
  bool Equals(const Schema& other) const;

 private:
  std::vector<Field> fields_;
};

using SchemaPtr = std::shared_ptr<const Schema>;

}  // namespace corvane::lib::arrow

#endif  // CORVANE_LIB_ARROW_TYPE_H_
