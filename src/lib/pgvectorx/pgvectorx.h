// NullVector: the nullable embedding-vector column type (PostgreSQL's vector
// type, a list of 32-bit floats, or NULL).
#ifndef CORVANE_LIB_PGVECTORX_PGVECTORX_H_
#define CORVANE_LIB_PGVECTORX_PGVECTORX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/dbx/value.h"
#include "lib/errors/errors.h"

namespace corvane::lib::pgvectorx {

using errors::Error;
using errors::Result;

// A value handed over by the database interface: NULL, text, bytes, or (for
// other column types) a number or a boolean.
using DatabaseValue = std::variant<std::monostate, std::string, std::vector<std::uint8_t>,
                                   std::int64_t, double, bool>;

struct NullVector {
  std::vector<float> Vec;  // counts only while Valid
  bool Valid = false;

  // True when the value is NULL.
  bool IsZero() const { return !Valid; }
  // Reads a database value: NULL, or the text "[1,2.5,-3]" ("[]" is the empty
  // vector). On failure the value is left not valid.
  Error Scan(const DatabaseValue& v);
  // The text form to bind, or NULL when not valid.
  dbx::Value Value() const;
  Result<std::string> MarshalJSON() const;
  Error UnmarshalJSON(std::string_view json);

  friend bool operator==(const NullVector&, const NullVector&) = default;
};

// "[", the numbers joined by "," in plain decimal notation with the fewest
// digits that read back as the same float, "]".
std::string FormatVector(const std::vector<float>& v);
Result<std::vector<float>> ParseVector(std::string_view text);

// The runtime's value hooks (found by argument-dependent lookup).
inline dbx::Value Encode(const NullVector& v) { return v.Value(); }
Error Scan(const dbx::Cell& c, NullVector* out);
inline bool IsZero(const NullVector& v) { return v.IsZero(); }

}  // namespace corvane::lib::pgvectorx

#endif  // CORVANE_LIB_PGVECTORX_PGVECTORX_H_
