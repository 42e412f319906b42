// Decoding of record batches of tabular profile files into enriched profiles.
//
// One record per row: identifier columns are normalised on the way (raw
// e-mail addresses and phone numbers hashed, the header's kind prefix put in
// front), and each record's mapping ties its field paths ("identifier",
// "trait[0]", ...) to the source columns.
#ifndef CORVANE_CLIENT_FABRIC_DATASET_ARROW_DECODER_H_
#define CORVANE_CLIENT_FABRIC_DATASET_ARROW_DECODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/fabric/dataset/coltypes.h"
#include "client/fabric/profile/stream.h"
#include "fabric/profile.pb.h"
#include "lib/arrow/array.h"

namespace corvane::client::fabric::dataset {

// Fills one field of a record from one cell of its column.
class ColDecoder {
 public:
  virtual ~ColDecoder() = default;
  virtual void Decode(int64_t row, const arrow::Array& column, ::fabric::Profile& record) const = 0;
};

class idColDecoder final : public ColDecoder {
 public:
  explicit idColDecoder(std::string prefix) : Prefix(std::move(prefix)) {}
  void Decode(int64_t row, const arrow::Array& column, ::fabric::Profile& record) const override;
  std::string Prefix;
};

class neighborColDecoder final : public ColDecoder {
 public:
  explicit neighborColDecoder(std::string prefix) : Prefix(std::move(prefix)) {}
  void Decode(int64_t row, const arrow::Array& column, ::fabric::Profile& record) const override;
  std::string Prefix;
};

class traitColDecoder final : public ColDecoder {
 public:
  explicit traitColDecoder(std::string key) : key(std::move(key)) {}
  void Decode(int64_t row, const arrow::Array& column, ::fabric::Profile& record) const override;
  std::string key;
};

class propColDecoder final : public ColDecoder {
 public:
  explicit propColDecoder(std::string name) : name(std::move(name)) {}
  void Decode(int64_t row, const arrow::Array& column, ::fabric::Profile& record) const override;
  std::string name;
};

class eventTypeColDecoder final : public ColDecoder {
 public:
  void Decode(int64_t row, const arrow::Array& column, ::fabric::Profile& record) const override;
};

class eventIDColDecoder final : public ColDecoder {
 public:
  void Decode(int64_t row, const arrow::Array& column, ::fabric::Profile& record) const override;
};

class eventTimestampColDecoder final : public ColDecoder {
 public:
  void Decode(int64_t row, const arrow::Array& column, ::fabric::Profile& record) const override;
};

class ArrowProfilesDecoder {
 public:
  // One record per row, in row order. Fails with "invalid
  // arrow.RecordBatch's schema" for a batch of another schema.
  errors::Result<profile::ProfileBatch> Decode(const arrow::RecordBatch& batch) const;

  ArrowProfilesMetadata Metadata;
  std::vector<std::unique_ptr<ColDecoder>> ColDecoders;  // none for an ignored column
  profile::ColumnMappingPtr mapping;                     // shared by all records
};

// Fails as NewArrowProfilesMetadata does; also when the identifier column
// is a list (only neighbour columns decode lists).
errors::Result<std::unique_ptr<ArrowProfilesDecoder>> NewArrowProfilesDecoder(arrow::SchemaPtr schema);

// A non-empty value as an identifier of the column's prefix: raw e-mail
// addresses (prefix empty or "e") and phone numbers (prefix empty or "p")
// without a registered prefix are hashed; otherwise a non-empty prefix is
// put in front; else the value stays as it is.
std::string maybePrefixID(std::string_view prefix, std::string_view value);

struct Instant {
  int64_t seconds = 0;
  int32_t nanos = 0;
  friend bool operator==(const Instant&, const Instant&) = default;
};

// `value` counted in unit 0 to 3 (seconds to nanoseconds) since the epoch;
// any other unit gives the epoch.
Instant timeFromArrowTime(int64_t value, int unit);

// "invalid arrow.RecordBatch's schema".
const errors::Error& ErrInvalidBatchSchema();

}  // namespace corvane::client::fabric::dataset

#endif  // CORVANE_CLIENT_FABRIC_DATASET_ARROW_DECODER_H_
