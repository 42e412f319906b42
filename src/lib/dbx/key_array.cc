#include "lib/dbx/key_array.h"

namespace corvane::lib::dbx::internal {

void AddElement(TextArrayWriter* w, const Value& v) {
  if (v.is_null()) {
    w->AddNull();
    return;
  }
  if (v.kind != Value::Kind::kBinary) {
    w->Add(v.data);
    return;
  }
  // bytea's hex form, which the cast to bytea[] reads.
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex = "\\x";
  hex.reserve(2 + 2 * v.data.size());
  for (unsigned char ch : v.data) {
    hex += kHex[ch >> 4];
    hex += kHex[ch & 15];
  }
  w->Add(hex);
}

}  // namespace corvane::lib::dbx::internal
