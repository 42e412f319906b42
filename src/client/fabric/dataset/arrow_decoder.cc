#include "client/fabric/dataset/arrow_decoder.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "lib/base/no_destructor.h"
#include "lib/idtype/idtype.h"

namespace corvane::client::fabric::dataset {
namespace {

using arrow::Type;

constexpr int64_t kSecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 to year, month, day (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& y, unsigned& m, unsigned& d) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::string DateText(int64_t days) {
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string ClockText(int64_t seconds) {
  const int64_t s = seconds - FloorDiv(seconds, kSecondsPerDay) * kSecondsPerDay;
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string InstantText(const Instant& t) {
  return DateText(FloorDiv(t.seconds, kSecondsPerDay)) + " " + ClockText(t.seconds) + "+00";
}

int UnitOf(const arrow::DataType& type) {
  const auto* t = dynamic_cast<const arrow::TemporalType*>(&type);
  return t ? static_cast<int>(t->unit()) : -1;
}

template <typename F>
std::string FloatText(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string Int128Text(__int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string out;
  while (u > 0) {
    out += static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  }
  if (negative) out += '-';
  return std::string(out.rbegin(), out.rend());
}

template <typename T>
const arrow::NumericArray<T>& Num(const arrow::Array& a) {
  return static_cast<const arrow::NumericArray<T>&>(a);
}

const arrow::StringArray& Str(const arrow::Array& a) { return static_cast<const arrow::StringArray&>(a); }

// The value text of a trait or property cell.
std::string ValueText(const arrow::Array& col, int64_t row) {
  const arrow::DataType& type = *col.type();
  switch (type.id()) {
    case Type::BOOL: return static_cast<const arrow::BooleanArray&>(col).Value(row) ? "true" : "false";
    case Type::INT8: return std::to_string(Num<int8_t>(col).Value(row));
    case Type::INT16: return std::to_string(Num<int16_t>(col).Value(row));
    case Type::INT32: return std::to_string(Num<int32_t>(col).Value(row));
    case Type::INT64: return std::to_string(Num<int64_t>(col).Value(row));
    case Type::UINT8: return std::to_string(Num<uint8_t>(col).Value(row));
    case Type::UINT16: return std::to_string(Num<uint16_t>(col).Value(row));
    case Type::UINT32: return std::to_string(Num<uint32_t>(col).Value(row));
    case Type::UINT64: return std::to_string(Num<uint64_t>(col).Value(row));
    case Type::FLOAT32: return FloatText(Num<float>(col).Value(row));
    case Type::FLOAT64: return FloatText(Num<double>(col).Value(row));
    case Type::STRING: return std::string(Str(col).Value(row));
    case Type::DATE32: return DateText(Num<int32_t>(col).Value(row));
    case Type::DATE64: return InstantText(timeFromArrowTime(Num<int64_t>(col).Value(row), 1));
    case Type::TIMESTAMP: return InstantText(timeFromArrowTime(Num<int64_t>(col).Value(row), UnitOf(type)));
    case Type::TIME32: return ClockText(timeFromArrowTime(Num<int32_t>(col).Value(row), UnitOf(type)).seconds);
    case Type::TIME64: return ClockText(timeFromArrowTime(Num<int64_t>(col).Value(row), UnitOf(type)).seconds);
    case Type::DECIMAL128: return Int128Text(static_cast<const arrow::Decimal128Array&>(col).Value(row));
    default: return "";
  }
}

// Whether an array is of the class its type calls for, so that the cell
// readers above may cast without checking.
bool ArrayFitsType(const arrow::Array& col) {
  switch (col.type_id()) {
    case Type::BOOL: return dynamic_cast<const arrow::BooleanArray*>(&col) != nullptr;
    case Type::INT8: return dynamic_cast<const arrow::NumericArray<int8_t>*>(&col) != nullptr;
    case Type::INT16: return dynamic_cast<const arrow::NumericArray<int16_t>*>(&col) != nullptr;
    case Type::INT32:
    case Type::DATE32:
    case Type::TIME32: return dynamic_cast<const arrow::NumericArray<int32_t>*>(&col) != nullptr;
    case Type::INT64:
    case Type::DATE64:
    case Type::TIMESTAMP:
    case Type::TIME64: return dynamic_cast<const arrow::NumericArray<int64_t>*>(&col) != nullptr;
    case Type::UINT8: return dynamic_cast<const arrow::NumericArray<uint8_t>*>(&col) != nullptr;
    case Type::UINT16: return dynamic_cast<const arrow::NumericArray<uint16_t>*>(&col) != nullptr;
    case Type::UINT32: return dynamic_cast<const arrow::NumericArray<uint32_t>*>(&col) != nullptr;
    case Type::UINT64: return dynamic_cast<const arrow::NumericArray<uint64_t>*>(&col) != nullptr;
    case Type::FLOAT32: return dynamic_cast<const arrow::NumericArray<float>*>(&col) != nullptr;
    case Type::FLOAT64: return dynamic_cast<const arrow::NumericArray<double>*>(&col) != nullptr;
    case Type::STRING: return dynamic_cast<const arrow::StringArray*>(&col) != nullptr;
    case Type::DECIMAL128: return dynamic_cast<const arrow::Decimal128Array*>(&col) != nullptr;
    case Type::LIST: {
      const auto* list = dynamic_cast<const arrow::ListArray*>(&col);
      return list != nullptr && list->values() != nullptr && ArrayFitsType(*list->values());
    }
    default: return true;  // read as nothing
  }
}

// A base-10 signed 64-bit integer, the whole text.
bool ParseInt64(std::string_view s, int64_t& out) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  }
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, 10);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string Label(const arrow::Field& field, size_t position) { return fmt::format("{}_{}", field.name, position); }

}  // namespace

const errors::Error& ErrInvalidBatchSchema() {
  return lib::base::MadeOnce([] { return errors::New("invalid arrow.RecordBatch's schema"); });
}

Instant timeFromArrowTime(int64_t value, int unit) {
  int64_t per_second;
  switch (unit) {
    case 0: return Instant{value, 0};
    case 1: per_second = 1000; break;
    case 2: per_second = 1000000; break;
    case 3: per_second = 1000000000; break;
    default: return Instant{};
  }
  const int64_t seconds = FloorDiv(value, per_second);
  const int64_t rest = value - seconds * per_second;
  return Instant{seconds, static_cast<int32_t>(rest * (1000000000 / per_second))};
}

std::string maybePrefixID(std::string_view prefix, std::string_view value) {
  if (!lib::idtype::DefaultRegistry().IsPrefixed(value)) {
    if (prefix.empty() || prefix == "e") {
      if (auto id = lib::idtype::FromEmail(value)) return id->String();
    }
    if (prefix.empty() || prefix == "p") {
      if (auto id = lib::idtype::FromPhone(value)) return id->String();
    }
  }
  if (!prefix.empty()) return std::string(prefix) + ":" + std::string(value);
  return std::string(value);
}

void idColDecoder::Decode(int64_t row, const arrow::Array& col, ::fabric::Profile& record) const {
  if (col.IsNull(row) || col.type_id() != Type::STRING) return;
  const std::string_view text = Str(col).Value(row);
  if (text.empty()) return;
  record.set_id(maybePrefixID(Prefix, text));
}

void neighborColDecoder::Decode(int64_t row, const arrow::Array& col, ::fabric::Profile& record) const {
  if (col.IsNull(row)) {
    record.add_neighbors();
    return;
  }
  auto add = [&](std::string_view text) {
    ::fabric::Neighbor* n = record.add_neighbors();
    if (!text.empty()) n->set_id(maybePrefixID(Prefix, text));
  };
  if (col.type_id() == Type::STRING) {
    add(Str(col).Value(row));
    return;
  }
  if (col.type_id() != Type::LIST) return;
  const auto& list = static_cast<const arrow::ListArray&>(col);
  const arrow::Array& values = *list.values();
  if (values.type_id() != Type::STRING) return;
  const int64_t begin = list.value_offset(row);
  for (int64_t i = begin; i < begin + list.value_length(row); ++i) {
    add(values.IsNull(i) ? std::string_view() : Str(values).Value(i));
  }
}

void traitColDecoder::Decode(int64_t row, const arrow::Array& col, ::fabric::Profile& record) const {
  ::fabric::Trait* t = record.add_traits();
  if (col.IsNull(row)) return;
  t->set_key(key);
  t->set_value(ValueText(col, row));
}

void propColDecoder::Decode(int64_t row, const arrow::Array& col, ::fabric::Profile& record) const {
  ::fabric::Property* p = record.add_properties();
  if (col.IsNull(row)) return;
  p->set_name(name);
  p->set_value(ValueText(col, row));
}

void eventTypeColDecoder::Decode(int64_t row, const arrow::Array& col, ::fabric::Profile& record) const {
  if (col.IsNull(row) || col.type_id() != Type::STRING) {
    record.clear_event_type();
    return;
  }
  record.set_event_type(std::string(Str(col).Value(row)));
}

void eventIDColDecoder::Decode(int64_t row, const arrow::Array& col, ::fabric::Profile& record) const {
  if (col.IsNull(row) || col.type_id() != Type::STRING) return;
  record.set_event_id(std::string(Str(col).Value(row)));
}

void eventTimestampColDecoder::Decode(int64_t row, const arrow::Array& col, ::fabric::Profile& record) const {
  if (col.IsNull(row)) return;
  const arrow::DataType& type = *col.type();
  std::optional<Instant> t;
  switch (type.id()) {
    case Type::INT32: t = Instant{Num<int32_t>(col).Value(row), 0}; break;
    case Type::UINT32: t = Instant{Num<uint32_t>(col).Value(row), 0}; break;
    case Type::INT64: t = Instant{Num<int64_t>(col).Value(row), 0}; break;
    case Type::UINT64: t = Instant{static_cast<int64_t>(Num<uint64_t>(col).Value(row)), 0}; break;
    case Type::STRING: {
      int64_t seconds;
      if (ParseInt64(Str(col).Value(row), seconds)) t = Instant{seconds, 0};
      break;
    }
    case Type::DATE32: t = Instant{int64_t{Num<int32_t>(col).Value(row)} * kSecondsPerDay, 0}; break;
    case Type::DATE64: t = timeFromArrowTime(Num<int64_t>(col).Value(row), 1); break;
    case Type::TIMESTAMP:
    case Type::TIME64: t = timeFromArrowTime(Num<int64_t>(col).Value(row), UnitOf(type)); break;
    case Type::TIME32: t = timeFromArrowTime(Num<int32_t>(col).Value(row), UnitOf(type)); break;
    default: break;
  }
  if (!t) return;
  record.mutable_timestamp()->set_seconds(t->seconds);
  record.mutable_timestamp()->set_nanos(t->nanos);
}

errors::Result<profile::ProfileBatch> ArrowProfilesDecoder::Decode(const arrow::RecordBatch& batch) const {
  const arrow::Schema& schema = *Metadata.Schema;
  if (!batch.schema() || !batch.schema()->Equals(schema) || batch.num_columns() != schema.num_fields()) {
    return errors::Fail(ErrInvalidBatchSchema());
  }
  const int64_t rows = batch.num_rows();
  for (int c = 0; c < batch.num_columns(); ++c) {
    const arrow::ArrayPtr& col = batch.column(c);
    if (!col || col->length() < rows || !col->type()->Equals(*schema.field(c).type) || !ArrayFitsType(*col)) {
      return errors::Fail(ErrInvalidBatchSchema());
    }
  }
  profile::ProfileBatch out;
  out.reserve(static_cast<size_t>(rows));
  const auto arena = profile::NewBatchArena();
  for (int64_t row = 0; row < rows; ++row) out.push_back(profile::EnrichedProfile::OnArena(arena, mapping));
  // Column by column: a record's lists still fill in column order.
  for (size_t c = 0; c < ColDecoders.size(); ++c) {
    const ColDecoder* decoder = ColDecoders[c].get();
    if (decoder == nullptr) continue;
    const arrow::Array& col = *batch.column(static_cast<int>(c));
    for (int64_t row = 0; row < rows; ++row) decoder->Decode(row, col, *out[static_cast<size_t>(row)].Profile);
  }
  return out;
}

errors::Result<std::unique_ptr<ArrowProfilesDecoder>> NewArrowProfilesDecoder(arrow::SchemaPtr schema) {
  auto metadata = NewArrowProfilesMetadata(std::move(schema));
  if (!metadata) return errors::Fail(metadata.error());
  auto decoder = std::make_unique<ArrowProfilesDecoder>();
  decoder->Metadata = std::move(*metadata);
  const arrow::Schema& s = *decoder->Metadata.Schema;
  auto mapping = std::make_shared<profile::ColumnMapping>();
  int neighbors = 0, traits = 0, props = 0;
  for (size_t i = 0; i < decoder->Metadata.ColTypes.size(); ++i) {
    const arrow::Field& field = s.field(static_cast<int>(i));
    std::unique_ptr<ColDecoder> col;
    std::string path;
    switch (decoder->Metadata.ColTypes[i]) {
      case ColTypeID:
        if (field.type->id() != Type::STRING) {
          static const lib::base::NoDestructor<errors::Error> list_id(
              errors::New("identifier column can't be a list"));
          std::vector<errors::Error> errs = {errors::Error(std::make_shared<ParseError>(*list_id, static_cast<int>(i) + 1))};
          return errors::Fail(errors::Error(std::make_shared<InvalidHeadersError>(std::move(errs))));
        }
        col = std::make_unique<idColDecoder>(idPrefixFromIDColumnName(field.name).first);
        path = "identifier";
        break;
      case ColTypeNeighbor:
        col = std::make_unique<neighborColDecoder>(idPrefixFromIDColumnName(field.name).first);
        path = fmt::format("neighbor[{}]", neighbors++);
        break;
      case ColTypeTrait:
        col = std::make_unique<traitColDecoder>(TraitKeyFromFieldName(field.name));
        path = fmt::format("trait[{}]", traits++);
        break;
      case ColTypeEventType:
        col = std::make_unique<eventTypeColDecoder>();
        path = "event_type";
        break;
      case ColTypeEventID:
        col = std::make_unique<eventIDColDecoder>();
        path = "event_id";
        break;
      case ColTypeEventTimestamp:
        col = std::make_unique<eventTimestampColDecoder>();
        path = "event_timestamp";
        break;
      case ColTypeProperty:
        col = std::make_unique<propColDecoder>(PropNameFromFieldName(field.name));
        path = fmt::format("property[{}]", props++);
        break;
      case ColTypeUnknown:
        break;
    }
    if (col) (*mapping)[path] = Label(field, i);
    decoder->ColDecoders.push_back(std::move(col));
  }
  decoder->mapping = std::move(mapping);
  return decoder;
}

}  // namespace corvane::client::fabric::dataset
