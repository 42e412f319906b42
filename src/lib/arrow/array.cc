#include "lib/arrow/array.h"

#include <algorithm>

namespace corvane::lib::arrow {

Array::Array(DataTypePtr type, int64_t length, Validity validity)
    : type_(std::move(type)), length_(length), validity_(std::move(validity)) {
  if (!validity_.empty()) {
    validity_.resize(static_cast<size_t>(length_), 1);
    null_count_ = std::count(validity_.begin(), validity_.end(), uint8_t{0});
    if (null_count_ == 0) validity_.clear();
  }
}

BooleanArray::BooleanArray(std::vector<uint8_t> values, Validity validity)
    : Array(boolean(), static_cast<int64_t>(values.size()), std::move(validity)), values_(std::move(values)) {}

Decimal128Array::Decimal128Array(DataTypePtr type, std::vector<__int128> values, Validity validity)
    : Array(std::move(type), static_cast<int64_t>(values.size()), std::move(validity)),
      values_(std::move(values)) {}

StringArray::StringArray(DataTypePtr type, std::vector<int32_t> offsets, std::string data, Validity validity)
    : Array(std::move(type), offsets.empty() ? 0 : static_cast<int64_t>(offsets.size()) - 1, std::move(validity)),
      offsets_(std::move(offsets)),
      data_(std::move(data)) {
  if (offsets_.empty()) offsets_.push_back(0);
}

namespace {
int32_t WidthOf(const DataTypePtr& type) {
  const auto* fsb = dynamic_cast<const FixedSizeBinaryType*>(type.get());
  return fsb ? fsb->byte_width() : 0;
}
int64_t CountOf(const DataTypePtr& type, const std::string& data) {
  const int32_t width = WidthOf(type);
  return width > 0 ? static_cast<int64_t>(data.size()) / width : 0;
}
}  // namespace

FixedSizeBinaryArray::FixedSizeBinaryArray(DataTypePtr type, std::string data, Validity validity)
    : Array(type, CountOf(type, data), std::move(validity)), width_(WidthOf(type)), data_(std::move(data)) {}

ListArray::ListArray(DataTypePtr type, std::vector<int32_t> offsets, ArrayPtr values, Validity validity)
    : Array(std::move(type), offsets.empty() ? 0 : static_cast<int64_t>(offsets.size()) - 1, std::move(validity)),
      offsets_(std::move(offsets)),
      values_(std::move(values)) {
  if (offsets_.empty()) offsets_.push_back(0);
}

void StringBuilder::Append(std::string_view value) {
  data_.append(value);
  offsets_.push_back(static_cast<int32_t>(data_.size()));
  validity_.push_back(1);
}

void StringBuilder::AppendNull() {
  offsets_.push_back(static_cast<int32_t>(data_.size()));
  validity_.push_back(0);
  any_null_ = true;
}

std::shared_ptr<StringArray> StringBuilder::Finish() {
  Validity validity;
  if (any_null_) validity = std::move(validity_);
  auto array = std::make_shared<StringArray>(utf8(), std::move(offsets_), std::move(data_), std::move(validity));
  offsets_ = {0};
  data_.clear();
  validity_.clear();
  any_null_ = false;
  return array;
}

std::shared_ptr<StringArray> MakeStringArray(const std::vector<std::optional<std::string>>& values) {
  StringBuilder b;
  for (const auto& v : values) {
    if (v) {
      b.Append(*v);
    } else {
      b.AppendNull();
    }
  }
  return b.Finish();
}

}  // namespace corvane::lib::arrow
