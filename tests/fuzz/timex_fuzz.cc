// Fuzz target of the time and duration readers: any text is read as an RFC
// 3339 time and as a duration. What reads, written again, reads back to the
// same value and is written the same way; a failure's text shows every byte
// that does not print as \xNN.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/timex/duration.h"
#include "lib/timex/rfc3339.h"

namespace {

namespace timex = corvane::lib::timex;

// A failure's text: not empty, with the reader's prefix, printable ASCII.
void CheckFailure(const std::string& message, std::string_view prefix) {
  if (!message.starts_with(prefix)) std::abort();
  for (char c : message) {
    if (c < ' ' || c > '~') std::abort();
  }
}

void CheckTime(std::string_view text) {
  auto nano = timex::ParseRFC3339Nano(text);
  auto whole = timex::ParseRFC3339(text);
  if (nano.has_value() != whole.has_value()) std::abort();
  if (!nano) {
    CheckFailure(nano.error().Message(), "parsing time ");
    CheckFailure(whole.error().Message(), "parsing time ");
    return;
  }
  const timex::Time t = *nano;
  if (!(*whole == t) || whole->offset_seconds != t.offset_seconds) std::abort();
  if (t.nanos < 0 || t.nanos > 999999999) std::abort();

  const std::string written = timex::FormatRFC3339Nano(t);
  auto back = timex::ParseRFC3339Nano(written);
  if (!back || !(*back == t)) std::abort();
  if (timex::FormatRFC3339Nano(*back) != written) std::abort();
  // An offset that RFC 3339 can carry is kept.
  if (t.offset_seconds > -86400 && t.offset_seconds < 86400 && back->offset_seconds != t.offset_seconds) {
    std::abort();
  }

  auto seconds = timex::ParseRFC3339(timex::FormatRFC3339(t));
  if (!seconds || seconds->unix_seconds != t.unix_seconds || seconds->nanos != 0) std::abort();
}

void CheckDuration(std::string_view text) {
  auto d = timex::ParseDuration(text);
  if (!d) {
    CheckFailure(d.error().Message(), "time: ");
    return;
  }
  const std::string written = timex::FormatDuration(*d);
  auto back = timex::ParseDuration(written);
  if (!back || *back != *d) std::abort();
  if (timex::FormatDuration(*back) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckTime(text);
  CheckDuration(text);
  return 0;
}
