// Fuzz target of the CSV scanner: the input, after one control byte
// (delimiter, rows a batch and whether failures are skipped), is read as
// CSV into string batches, header-checked, decoded and batched.
#include <cstdint>
#include <string>

#include "client/fabric/dataset/arrow_decoder.h"
#include "lib/arrow/csv.h"
#include "scanner_fuzz.h"

namespace dataset = corvane::client::fabric::dataset;
namespace io = corvane::lib::io;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const bool skip = (control & 1) != 0;
  static constexpr char kDelimiters[] = {',', ';', '\t', '|'};
  const char delimiter = kDelimiters[(control >> 1) & 3];
  const int rows = 1 + (control >> 3);
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto reader = corvane::lib::arrow::NewArrowCSVReader(std::make_unique<io::StringReader>(input), rows, delimiter);
  if (!reader) return 0;
  const auto schema = (*reader)->Schema();
  const dataset::ProfileScannerOptions opts{.NumWorkers = 2, .SkipDecodeError = skip};
  auto scanner = dataset::NewArrowProfileScanner(corvane::lib::context::Background(), std::move(*reader), &opts);
  corvane::fuzz::Drain(**scanner, skip);
  // A file whose header passes the check decodes; one that does not says so.
  auto decoder = dataset::NewArrowProfilesDecoder(schema);
  if (!decoder) corvane::fuzz::Check(static_cast<bool>((*scanner)->Err()));
  return 0;
}
