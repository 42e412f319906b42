// Durations in the notation of the command line: "1h2m3.5s", "300ms", "-5s".
#ifndef CORVANE_LIB_TIMEX_DURATION_H_
#define CORVANE_LIB_TIMEX_DURATION_H_

#include <chrono>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::timex {

using Duration = std::chrono::nanoseconds;

// Parses a signed sequence of decimal numbers, each with an optional
// fraction and a unit: ns, us (or µs), ms, s, m, h. "0" alone needs no unit.
// Failures read `time: invalid duration "5x"`-like texts.
errors::Result<Duration> ParseDuration(std::string_view text);

// The shortest exact form: "1h0m0s", "1m30s", "1.5s", "300ms", "2µs", "0s".
std::string FormatDuration(Duration d);

namespace internal {
// Double-quotes `s`, escaping '"' and '\', and every byte that is not
// printable ASCII as \xNN (how time values are quoted in error texts).
std::string QuoteTime(std::string_view s);
}  // namespace internal

}  // namespace corvane::lib::timex

#endif  // CORVANE_LIB_TIMEX_DURATION_H_
