// Column kinds of tabular profile files, and the header check.
//
// Every column of a profile file gets a kind from its header name (matched
// lower-cased and trimmed of white space); the file is an event file when it
// has an event-type column, else a profile file. All header problems are
// reported together, before any row is read.
#ifndef CORVANE_CLIENT_FABRIC_DATASET_COLTYPES_H_
#define CORVANE_CLIENT_FABRIC_DATASET_COLTYPES_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/arrow/type.h"
#include "lib/errors/errors.h"

namespace corvane::client::fabric::dataset {

namespace arrow = corvane::lib::arrow;
namespace errors = corvane::lib::errors;

enum ColType : int {
  ColTypeUnknown = 0,         // not recognised, or set aside: ignored
  ColTypeID = 1,              // "id", or a name beginning "id_"
  ColTypeNeighbor = 2,        // later identifier columns of a profile file
  ColTypeTrait = 3,           // "trait_" and a key
  ColTypeEventType = 4,       // "event_type"
  ColTypeEventID = 5,         // "event_id"
  ColTypeEventTimestamp = 6,  // "event_timestamp"
  ColTypeProperty = 7,        // "prop_" and a name
};

struct ArrowProfilesMetadata {
  arrow::SchemaPtr Schema;
  std::vector<ColType> ColTypes;  // one per field, in field order
};

// One header (or row) problem. Its text is the cause's, then " at column %d"
// when Column is not 0, then " at line %d" when Row is not 0.
class ParseError final : public errors::ErrorNode {
 public:
  ParseError(errors::Error err, int column, int row = 0) : Err(std::move(err)), Column(column), Row(row) {}
  std::string Message() const override;
  std::vector<errors::Error> Causes() const override { return {Err}; }

  errors::Error Err;
  int Column;  // 1-based; 0: no column
  int Row;     // 0: no row
};

// "invalid headers: " and the problems joined by ", ".
class InvalidHeadersError final : public errors::ErrorNode {
 public:
  explicit InvalidHeadersError(std::vector<errors::Error> errs) : Errs(std::move(errs)) {}
  std::string Message() const override;
  std::vector<errors::Error> Causes() const override { return Errs; }

  std::vector<errors::Error> Errs;  // each a ParseError
};

ColType ColTypeFromFieldName(std::string_view name);
// The normalised name without "trait_" (empty when it does not start so or
// has nothing after it).
std::string TraitKeyFromFieldName(std::string_view name);
// The normalised name without "prop_".
std::string PropNameFromFieldName(std::string_view name);
// (the column's identifier-kind prefix, possibly empty; whether the name is
// an identifier header). "id_<p>" and "id_<p>_..." carry prefix p.
std::pair<std::string, bool> idPrefixFromIDColumnName(std::string_view name);
// Whether a column of this kind may have this type.
bool IsCompatibleWith(ColType kind, const arrow::DataType& type);

errors::Result<ColType> inferFieldColType(const arrow::Field& field);
// The whole header check; on failure an InvalidHeadersError, with the kinds
// still returned beside it.
std::pair<std::vector<ColType>, errors::Error> inferSchemaColTypes(const arrow::Schema& schema);
std::pair<std::vector<ColType>, std::vector<errors::Error>> inferProfileColTypes(std::vector<ColType> kinds,
                                                                               const arrow::Schema& schema);
std::pair<std::vector<ColType>, std::vector<errors::Error>> inferEventColTypes(std::vector<ColType> kinds,
                                                                             const arrow::Schema& schema);

// No schema: "schema is required for ArrowProfileMetadata"; a header
// failure comes back unchanged.
errors::Result<ArrowProfilesMetadata> NewArrowProfilesMetadata(arrow::SchemaPtr schema);

// The causes of header problems, made once and compared by identity.
const errors::Error& ErrEmptyHeader();                 // "empty header"
const errors::Error& ErrUnrecognizedHeader();          // "unrecognized header"
const errors::Error& ErrEmptyTraitName();              // "empty trait name"
const errors::Error& ErrEmptyPropertyName();           // "empty property name"
const errors::Error& ErrDuplicateTraitHeader();        // "duplicate trait header"
const errors::Error& ErrDuplicatePropertyHeader();     // "duplicate property header"
const errors::Error& ErrDuplicateIDHeader();           // "duplicate id header"
const errors::Error& ErrDuplicateEventTypeHeader();    // "duplicate event type header"
const errors::Error& ErrDuplicateEventIDHeader();      // "duplicate event id header"
const errors::Error& ErrDuplicateEventTimestampHeader();  // "duplicate event timestamp header"
const errors::Error& ErrNoValidHeader();               // "no valid header"
const errors::Error& ErrMissingEventTypeHeader();      // "missing event type header"
const errors::Error& ErrMissingEventTimestampHeader();  // "missing event timestamp header"
const errors::Error& ErrTraitKeyChars();   // "profile trait key should have at least 1 character, at most 128"
const errors::Error& ErrTraitKeyBytes();   // "profile trait key should have at least 1 byte, at most 256"
const errors::Error& ErrPropNameChars();   // "event property name should have at least 1 character, at most 128"
const errors::Error& ErrPropNameBytes();   // "event property name should have at least 1 byte, at most 256"

}  // namespace corvane::client::fabric::dataset

#endif  // CORVANE_CLIENT_FABRIC_DATASET_COLTYPES_H_
