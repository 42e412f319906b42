// Text helpers of the filter library: the quoted form of texts and the
// RFC 3339 times of timestamp literals.
#ifndef CORVANE_LIB_FILTERING_TEXT_H_
#define CORVANE_LIB_FILTERING_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::filtering {

// The text in double quotes with backslash escapes for '"', '\', control
// characters and invalid UTF-8 bytes (\a \b \f \n \r \t \v, \xNN, \uNNNN);
// printable characters, non-ASCII ones included, stay as they are.
std::string Quote(std::string_view text);

// An instant together with the zone offset it was written with.
struct TimeValue {
  int64_t unix_seconds = 0;  // seconds since 1970-01-01T00:00:00Z
  int32_t nanos = 0;         // 0 to 999999999
  int32_t offset_seconds = 0;

  friend bool operator==(const TimeValue&, const TimeValue&) = default;
};

// Parses an RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS", an optional fraction
// of a second (up to nine digits are kept), then "Z" or "+HH:MM" / "-HH:MM".
errors::Result<TimeValue> ParseRFC3339(std::string_view text);

// RFC 3339 in the value's own offset, with up to nine fractional digits
// (trailing zeros and a zero fraction dropped) and "Z" for offset zero.
std::string FormatRFC3339(const TimeValue& t);

}  // namespace corvane::lib::filtering

#endif  // CORVANE_LIB_FILTERING_TEXT_H_
