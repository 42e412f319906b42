// Fuzz target of how the executor reads the text the server sends for a
// column: any bytes are read as each type the records hold. What reads as
// bytes (hex or escape form) and as a time is written again and reads back
// the same; nothing crashes, whatever the bytes. The binary form of a text[]
// argument, written from the bytes, reads back as the same elements.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

  // Any bytes walked as a binary text array stay within them; the input cut
  // at its commas into elements is written in that form and walks back to
  // the same elements.
  std::size_t walked = 0;
  dbx::ForEachTextArrayElement(cell.text, [&](std::string_view t, bool) { walked += t.size(); });
  if (walked > cell.text.size()) std::abort();
  std::vector<std::string_view> elems;
  for (std::size_t at = 0;;) {
    const std::size_t comma = cell.text.find(',', at);
    elems.push_back(cell.text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  dbx::TextArrayWriter w(elems.size());
  for (std::string_view e : elems) w.Add(e);
  const dbx::Value arr = std::move(w).Finish();
  std::size_t i = 0;
  const bool whole = dbx::ForEachTextArrayElement(arr.data, [&](std::string_view t, bool null) {
    if (null || i >= elems.size() || t != elems[i]) std::abort();
    ++i;
  });
  if (!whole || i != elems.size()) std::abort();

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
