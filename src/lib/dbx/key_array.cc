#include "lib/dbx/key_array.h"

namespace corvane::lib::dbx::internal {

void AppendElement(std::string* out, const Value& v) {
  if (v.is_null()) {
    *out += "NULL";
    return;
  }
  if (v.kind != Value::Kind::kBinary) {
    AppendQuotedElement(out, v.data);
    return;
  }
  // bytea's hex form, its backslash escaped.
  constexpr char kHex[] = "0123456789abcdef";
  *out += "\"\\\\x";
  for (unsigned char ch : v.data) {
    *out += kHex[ch >> 4];
    *out += kHex[ch & 15];
  }
  *out += '"';
}

}  // namespace corvane::lib::dbx::internal
