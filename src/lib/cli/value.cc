#include "lib/cli/value.h"

#include <charconv>
#include <cmath>

#include "lib/timex/duration.h"
#include "lib/unicode/unicode.h"

namespace corvane::lib::cli {
namespace {

template <typename T>
errors::Result<T> ParseInteger(std::string_view text, const char* type) {
  T value{};
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec == std::errc::invalid_argument || ptr != digits.data() + digits.size()) {
    return errors::Fail(errors::New("expected a valid {} but got {}", type, unicode::Quote(text)));
  }
  if (ec == std::errc::result_out_of_range) {
    return errors::Fail(errors::New("value {} is out of range for {}", unicode::Quote(text), type));
  }
  return value;
}

}  // namespace

errors::Result<KeyValues> ParseKeyValues(const std::vector<std::string>& texts) {
  KeyValues out;
  for (const std::string& text : texts) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      std::string entry = text.substr(start, end - start);
      start = end + 1;
      if (entry.empty()) continue;
      size_t eq = entry.find('=');
      if (eq == std::string::npos) {
        return errors::Fail(errors::New("expected <key>=<value> but got {}", unicode::Quote(entry)));
      }
      out.entries[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  return out;
}

template <>
errors::Result<std::string> ParseValue<std::string>(std::string_view text) {
  return std::string(text);
}

template <>
errors::Result<bool> ParseValue<bool>(std::string_view text) {
  std::string v = unicode::ToLowerASCII(text);
  if (v == "true" || v == "1" || v == "yes") return true;
  if (v == "false" || v == "0" || v == "no") return false;
  return errors::Fail(errors::New("bool value must be true, 1, yes, false, 0 or no but got {}", unicode::Quote(v)));
}

template <>
errors::Result<int32_t> ParseValue<int32_t>(std::string_view text) {
  return ParseInteger<int32_t>(text, "int32");
}
template <>
errors::Result<int64_t> ParseValue<int64_t>(std::string_view text) {
  return ParseInteger<int64_t>(text, "int64");
}
template <>
errors::Result<uint32_t> ParseValue<uint32_t>(std::string_view text) {
  return ParseInteger<uint32_t>(text, "uint32");
}
template <>
errors::Result<uint64_t> ParseValue<uint64_t>(std::string_view text) {
  return ParseInteger<uint64_t>(text, "uint64");
}

template <>
errors::Result<double> ParseValue<double>(std::string_view text) {
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
    return errors::Fail(errors::New("expected a valid float64 but got {}", unicode::Quote(text)));
  }
  return value;
}

template <>
errors::Result<float> ParseValue<float>(std::string_view text) {
  float value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
    return errors::Fail(errors::New("expected a valid float32 but got {}", unicode::Quote(text)));
  }
  return value;
}

template <>
errors::Result<Duration> ParseValue<Duration>(std::string_view text) {
  return timex::ParseDuration(text);
}

}  // namespace corvane::lib::cli
