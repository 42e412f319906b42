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

// Adds one key as an element: NULL as NULL, bytea in its hex form, anything
// else as its text.
void AddElement(TextArrayWriter* w, const Value& v);

// The array of `n` keys, `value(i)` giving the i-th: a text[] in the binary
// array form, each element the key's text form, which the statement's cast
// (`$2::timestamptz[]`) reads as the key column's type. A value that may not
// be sent refuses the array with its own reason; `secret` marks the array as
// the values of a secret column.
template <typename ValueAt>
Value KeyArray(std::size_t n, ValueAt&& value, bool secret) {
  TextArrayWriter w(n);
  std::string refused;
  for (std::size_t i = 0; i < n; ++i) {
    const Value& v = value(i);
    if (!v.refused.empty() && refused.empty()) refused = v.refused;
    AddElement(&w, v);
  }
  Value arr = std::move(w).Finish();
  arr.refused = std::move(refused);
  arr.secret = secret;
  return arr;
}

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_KEY_ARRAY_H_
