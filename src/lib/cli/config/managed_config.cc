#include "lib/cli/config/managed_config.h"

#include "lib/unicode/unicode.h"

namespace corvane::lib::cli::config {

const nlohmann::json* FindMember(const nlohmann::json& object, std::string_view name) {
  auto exact = object.find(std::string(name));
  if (exact != object.end()) return &*exact;
  const std::string folded = unicode::ToLowerASCII(name);
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key().size() == folded.size() && unicode::ToLowerASCII(it.key()) == folded) return &*it;
  }
  return nullptr;
}

std::string QuoteName(std::string_view name) { return unicode::Quote(name); }

errors::Error CheckContextName(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    const unicode::Decoded d = unicode::DecodeRune(name.substr(i));
    if (d.rune == unicode::kRuneError && d.width == 1) {
      return errors::New("context name must be valid UTF-8 but got {}", QuoteName(name));
    }
    i += d.width;
  }
  return errors::Error();
}

}  // namespace corvane::lib::cli::config
