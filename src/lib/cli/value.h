// Conversion of command-line text to the typed fields of command records.
#ifndef CORVANE_LIB_CLI_VALUE_H_
#define CORVANE_LIB_CLI_VALUE_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace corvane::lib::cli {

// A span of time written in the duration notation ("5s", "1m30s").
using Duration = std::chrono::nanoseconds;

// A flag whose value is the number of times it was given (-vv gives 2).
struct Counter {
  int value = 0;
};

// The value of a map flag: entries key=value separated by ";", the flag
// repeatable ("--rename-map 'a=b;c=d'"). Commas are no separators here (a
// value may hold them); an empty entry is skipped, and a later entry of the
// same key wins.
struct KeyValues {
  std::map<std::string, std::string> entries;
};

// The entries of the texts given for a map flag, in order. An entry without
// "=" fails with "expected <key>=<value> but got <entry>" (the entry quoted).
errors::Result<KeyValues> ParseKeyValues(const std::vector<std::string>& texts);

// Parses one value of type T; the specialisations below are the field types
// the command records use.
template <typename T>
errors::Result<T> ParseValue(std::string_view text);

template <>
errors::Result<std::string> ParseValue<std::string>(std::string_view text);
template <>
errors::Result<bool> ParseValue<bool>(std::string_view text);
template <>
errors::Result<int32_t> ParseValue<int32_t>(std::string_view text);
template <>
errors::Result<int64_t> ParseValue<int64_t>(std::string_view text);
template <>
errors::Result<uint32_t> ParseValue<uint32_t>(std::string_view text);
template <>
errors::Result<uint64_t> ParseValue<uint64_t>(std::string_view text);
template <>
errors::Result<double> ParseValue<double>(std::string_view text);
template <>
errors::Result<float> ParseValue<float>(std::string_view text);
template <>
errors::Result<Duration> ParseValue<Duration>(std::string_view text);

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace corvane::lib::cli

#endif  // CORVANE_LIB_CLI_VALUE_H_
