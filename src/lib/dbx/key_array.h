// The array arguments that carry a long list of keys in one statement,
// `"id" IN (SELECT * FROM unnest($2::text[]))`: the list operations of
// table.cc and the many-to-many removal and eager loader of relation.cc
// build them alike. Internal to the runtime.
#ifndef CORVANE_LIB_DBX_KEY_ARRAY_H_
#define CORVANE_LIB_DBX_KEY_ARRAY_H_

#include <cstddef>
#include <string>
#include <utility>

#include "lib/dbx/value.h"

namespace corvane::lib::dbx::internal {

// One element of an array literal: NULL bare, anything else quoted, bytea in
// its hex form.
void AppendElement(std::string* out, const Value& v);

// The array literal of `n` values, `value(i)` giving the i-th. A value that
// may not be sent refuses the array with its own reason; `secret` marks the
// array as the values of a secret column.
template <typename ValueAt>
Value KeyArray(std::size_t n, ValueAt&& value, bool secret) {
  Value arr = Value::Text("{");
  std::string refused;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) arr.data += ',';
    const Value& v = value(i);
    if (!v.refused.empty() && refused.empty()) refused = v.refused;
    AppendElement(&arr.data, v);
  }
  arr.data += '}';
  arr.refused = std::move(refused);
  arr.secret = secret;
  return arr;
}

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_KEY_ARRAY_H_
