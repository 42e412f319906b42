// Fuzz target of how the executor reads the text the server sends for a
// column: any bytes are read as each type the records hold. What reads as
// bytes (hex or escape form) and as a time is written again and reads back
// the same; nothing crashes, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/dbx/value.h"

namespace {

namespace dbx = corvane::lib::dbx;

template <typename T>
void ScanAs(const dbx::Cell& cell) {
  T out{};
  dbx::Error e = dbx::Scan(cell, &out);
  if (e && e.Message().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const dbx::Cell cell{std::string_view(reinterpret_cast<const char*>(data), size), false};
  ScanAs<std::string>(cell);
  ScanAs<std::int16_t>(cell);
  ScanAs<std::int32_t>(cell);
  ScanAs<std::int64_t>(cell);
  ScanAs<bool>(cell);
  ScanAs<float>(cell);
  ScanAs<double>(cell);
  ScanAs<dbx::Decimal>(cell);
  ScanAs<dbx::JSON>(cell);
  ScanAs<dbx::StringArray>(cell);
  ScanAs<dbx::Int64Array>(cell);

  dbx::Bytes bytes;
  if (!dbx::Scan(cell, &bytes)) {
    // Written in hex form, it reads back as the same bytes.
    const std::string hex = dbx::TraceText(dbx::Encode(bytes));
    dbx::Bytes again;
    if (dbx::Scan(dbx::Cell{hex, false}, &again) || again != bytes) std::abort();
  }
  dbx::Time t;
  if (!dbx::Scan(cell, &t)) {
    dbx::Time again;
    if (dbx::Scan(dbx::Cell{t.String(), false}, &again) || again != t) std::abort();
  }
  return 0;
}
