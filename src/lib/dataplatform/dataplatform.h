// Spark SQL helpers of the data platform: literal quoting, the Spark schema
// JSON form, the insert statement template text and the package's errors.
#ifndef CORVANE_LIB_DATAPLATFORM_DATAPLATFORM_H_
#define CORVANE_LIB_DATAPLATFORM_DATAPLATFORM_H_

#include <map>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/errors/errors.h"

namespace corvane::lib::dataplatform {

// A Spark SQL string literal: the text between single quotes, with "\"
// doubled, "'" escaped by a backslash and NUL written as \u0000.
std::string QuoteLiteral(std::string_view text);

// Each element quoted with QuoteLiteral, joined by ", "; empty for no elements.
template <std::ranges::input_range R>
  requires std::convertible_to<std::ranges::range_reference_t<R>, std::string_view>
std::string QuoteLiterals(R&& texts) {
  std::string out;
  bool first = true;
  for (auto&& t : texts) {
    if (!first) out += ", ";
    out += QuoteLiteral(std::string_view(t));
    first = false;
  }
  return out;
}

struct StructureType;
struct ArrayType;

// A Spark data type: a type name such as "string" or "long", or a nested type.
using DataType =
    std::variant<std::string, std::shared_ptr<const StructureType>, std::shared_ptr<const ArrayType>>;

struct StructureField {
  std::string name;  // left out of the JSON when empty
  DataType type;
  bool nullable = false;
  std::map<std::string, std::string> metadata;
};

struct ArrayType {
  std::string type = "array";
  DataType element_type;
  bool contains_null = false;
};

struct StructureType {
  std::string type = "struct";
  std::vector<StructureField> fields;

  // The compact JSON of the schema (keys type, fields; name, type, nullable,
  // metadata; type, elementType, containsNull), metadata keys sorted.
  errors::Result<std::string> JSON() const;
};

// The text of the insert statement template "insert_into_sql_template";
// fields Table and ValueSQLExpressions.
inline constexpr std::string_view kInsertIntoSQLTemplateName = "insert_into_sql_template";
inline constexpr std::string_view kInsertIntoSQLTemplate =
    "INSERT INTO {{.Table}} VALUES {{.ValueSQLExpressions}}";

const errors::Error& ErrScanOneNoRows();         // "dataplatform: ScanOne query returned no rows"
const errors::Error& ErrScanOneManyRows();       // "dataplatform: ScanOne query returned more than one row"
const errors::Error& ErrBigQueryNotConfigured();  // "bigquery engine is not configured"

}  // namespace corvane::lib::dataplatform

#endif  // CORVANE_LIB_DATAPLATFORM_DATAPLATFORM_H_
