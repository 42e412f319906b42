// Typed arrays with validity, and record batches.
//
// Arrays are immutable once made; they and the batches that hold them are
// shared through shared_ptr, which is the batch's hold: a holder releases
// it by dropping its pointer.
#ifndef CORVANE_LIB_ARROW_ARRAY_H_
#define CORVANE_LIB_ARROW_ARRAY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/arrow/type.h"

namespace corvane::lib::arrow {

// One value validity flag per element: 1 valid, 0 null. Empty: all valid.
using Validity = std::vector<uint8_t>;

class Array {
 public:
  Array(DataTypePtr type, int64_t length, Validity validity);
  virtual ~Array() = default;

  const DataTypePtr& type() const { return type_; }
  Type type_id() const { return type_->id(); }
  int64_t length() const { return length_; }
  int64_t null_count() const { return null_count_; }
  bool IsValid(int64_t i) const { return validity_.empty() || validity_[static_cast<size_t>(i)] != 0; }
  bool IsNull(int64_t i) const { return !IsValid(i); }
  const Validity& validity() const { return validity_; }

 private:
  DataTypePtr type_;
  int64_t length_;
  Validity validity_;
  int64_t null_count_ = 0;
};

using ArrayPtr = std::shared_ptr<const Array>;

class BooleanArray final : public Array {
 public:
  BooleanArray(std::vector<uint8_t> values, Validity validity = {});
  bool Value(int64_t i) const { return values_[static_cast<size_t>(i)] != 0; }

 private:
  std::vector<uint8_t> values_;
};

// Integers, floats and the integer-backed temporal kinds (date32, date64,
// timestamp, time32, time64, duration): the type says how to read T.
template <typename T>
class NumericArray final : public Array {
 public:
  NumericArray(DataTypePtr type, std::vector<T> values, Validity validity = {})
      : Array(std::move(type), static_cast<int64_t>(values.size()), std::move(validity)),
        values_(std::move(values)) {}
  T Value(int64_t i) const { return values_[static_cast<size_t>(i)]; }
  const std::vector<T>& values() const { return values_; }

 private:
  std::vector<T> values_;
};

using Int8Array = NumericArray<int8_t>;
using Int16Array = NumericArray<int16_t>;
using Int32Array = NumericArray<int32_t>;
using Int64Array = NumericArray<int64_t>;
using UInt8Array = NumericArray<uint8_t>;
using UInt16Array = NumericArray<uint16_t>;
using UInt32Array = NumericArray<uint32_t>;
using UInt64Array = NumericArray<uint64_t>;
using FloatArray = NumericArray<float>;
using DoubleArray = NumericArray<double>;

// 128-bit decimals as their unscaled integers.
class Decimal128Array final : public Array {
 public:
  Decimal128Array(DataTypePtr type, std::vector<__int128> values, Validity validity = {});
  __int128 Value(int64_t i) const { return values_[static_cast<size_t>(i)]; }

 private:
  std::vector<__int128> values_;
};

// STRING and BINARY: 32-bit offsets into one data buffer.
class StringArray final : public Array {
 public:
  StringArray(DataTypePtr type, std::vector<int32_t> offsets, std::string data, Validity validity = {});
  std::string_view Value(int64_t i) const {
    const auto k = static_cast<size_t>(i);
    return std::string_view(data_).substr(static_cast<size_t>(offsets_[k]),
                                          static_cast<size_t>(offsets_[k + 1] - offsets_[k]));
  }

 private:
  std::vector<int32_t> offsets_;
  std::string data_;
};

class FixedSizeBinaryArray final : public Array {
 public:
  FixedSizeBinaryArray(DataTypePtr type, std::string data, Validity validity = {});
  int32_t byte_width() const { return width_; }
  std::string_view Value(int64_t i) const {
    return std::string_view(data_).substr(static_cast<size_t>(i) * static_cast<size_t>(width_),
                                          static_cast<size_t>(width_));
  }

 private:
  int32_t width_;
  std::string data_;
};

// LIST: element i holds values [offsets[i], offsets[i+1]) of the child array.
class ListArray final : public Array {
 public:
  ListArray(DataTypePtr type, std::vector<int32_t> offsets, ArrayPtr values, Validity validity = {});
  const ArrayPtr& values() const { return values_; }
  int64_t value_offset(int64_t i) const { return offsets_[static_cast<size_t>(i)]; }
  int64_t value_length(int64_t i) const {
    return offsets_[static_cast<size_t>(i) + 1] - offsets_[static_cast<size_t>(i)];
  }

 private:
  std::vector<int32_t> offsets_;
  ArrayPtr values_;
};

// Builds a STRING array.
class StringBuilder {
 public:
  StringBuilder() { offsets_.push_back(0); }
  void Reserve(size_t rows) {
    offsets_.reserve(rows + 1);
    validity_.reserve(rows);
  }
  void Append(std::string_view value);
  void AppendNull();
  int64_t length() const { return static_cast<int64_t>(validity_.size()); }
  // The array; the builder starts over empty.
  std::shared_ptr<StringArray> Finish();

 private:
  std::vector<int32_t> offsets_;
  std::string data_;
  Validity validity_;
  bool any_null_ = false;
};

// A STRING array of the given values; nullopt elements are null.
std::shared_ptr<StringArray> MakeStringArray(const std::vector<std::optional<std::string>>& values);

class RecordBatch {
 public:
  RecordBatch(SchemaPtr schema, int64_t num_rows, std::vector<ArrayPtr> columns)
      : schema_(std::move(schema)), num_rows_(num_rows), columns_(std::move(columns)) {}

  const SchemaPtr& schema() const { return schema_; }
  int64_t num_rows() const { return num_rows_; }
  int num_columns() const { return static_cast<int>(columns_.size()); }
  const ArrayPtr& column(int i) const { return columns_[static_cast<size_t>(i)]; }

 private:
  SchemaPtr schema_;
  int64_t num_rows_;
  std::vector<ArrayPtr> columns_;
};

using RecordBatchPtr = std::shared_ptr<const RecordBatch>;

}  // namespace corvane::lib::arrow

#endif  // CORVANE_LIB_ARROW_ARRAY_H_
