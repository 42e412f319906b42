#include "lib/deltasharing/profile.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "lib/io/whole_file.h"
#include "lib/jsonw/reader.h"

namespace corvane::lib::deltasharing {
namespace {

using nlohmann::json;

// Member names compare without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The JSON type of a value as decoding failures name it.
std::string TypeName(const json& v) {
  if (v.is_number()) return "number " + v.dump();
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

errors::Error Mismatch(const json& v, std::string_view field, std::string_view type) {
  return errors::New("json.Unmarshal: cannot unmarshal {} into field {} of type {}", TypeName(v), field, type);
}

errors::Error DecodeVersion(const json& v, int64_t* out) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Mismatch(v, "shareCredentialsVersion", "int64");
    }
    *out = static_cast<int64_t>(n);
    return errors::Error();
  }
  if (v.is_number_integer()) {
    *out = v.get<int64_t>();
    return errors::Error();
  }
  return Mismatch(v, "shareCredentialsVersion", "int64");
}

errors::Error DecodeText(const json& v, std::string_view field, std::string* out) {
  if (!v.is_string()) return Mismatch(v, field, "string");
  *out = v.get<std::string>();
  return errors::Error();
}

}  // namespace

errors::Result<std::string> ReadProfileFile(std::FILE* file, std::string_view path) {
  return io::ReadWholeFile(file, "profile file", path, kMaxProfileFileSize);
}

errors::Error Profile::CheckVersion() const {
  if (share_credentials_version == kSupportedShareCredentialsVersion) return errors::Error();
  return errors::New("unsupported share credentials version: {} (supported: {})", share_credentials_version,
                     kSupportedShareCredentialsVersion);
}

errors::Result<Profile> NewProfile(std::string_view text) {
  auto doc = jsonw::Parse(text);
  if (!doc) return errors::Fail(errors::Wrap(doc.error(), "json.Unmarshal"));
  Profile profile;
  if (doc->is_null()) return profile;
  if (!doc->is_object()) {
    return errors::Fail(errors::New("json.Unmarshal: cannot unmarshal {} into a profile object", TypeName(*doc)));
  }
  for (const auto& [key, value] : doc->items()) {
    if (value.is_null()) continue;
    errors::Error err;
    if (SameName(key, "shareCredentialsVersion")) {
      err = DecodeVersion(value, &profile.share_credentials_version);
    } else if (SameName(key, "endpoint")) {
      err = DecodeText(value, "endpoint", &profile.endpoint);
    } else if (SameName(key, "bearerToken")) {
      err = DecodeText(value, "bearerToken", &profile.bearer_token);
    } else if (SameName(key, "expirationTime")) {
      err = DecodeText(value, "expirationTime", &profile.expiration_time);
    }
    if (err) return errors::Fail(err);
  }
  return profile;
}

}  // namespace corvane::lib::deltasharing
