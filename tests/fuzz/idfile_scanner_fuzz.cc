// Fuzz target of the identifier-file scanner: the input, after one control
// byte (chunk size and whether failures are skipped), is read one identifier
// a line. An identifier that a line yields is already normal: parsing it
// again gives it back unchanged.
#include <cstdint>
#include <string>

#include "scanner_fuzz.h"

namespace dataset = corvane::client::fabric::dataset;
namespace io = corvane::lib::io;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const bool skip = (control & 1) != 0;
  const size_t chunk_size = 8 + static_cast<size_t>(control >> 1) * 8;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto lines = io::NewNewlineDelimitedFrameReader(std::make_unique<io::StringReader>(input), true);
  while (auto line = lines->Read()) {
    ::fabric::Profile p;
    if (dataset::IDFormatDecoder()->Decode(*line, p)) continue;
    const auto again = corvane::lib::idtype::DefaultRegistry().Parse(p.id());
    corvane::fuzz::Check(again.has_value() && again->String() == p.id());
  }

  const dataset::ProfileScannerOptions opts{.NumWorkers = 2, .MaxBatchSize = 2, .SkipDecodeError = skip};
  auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<io::StringReader>(input), chunk_size);
  auto scanner = dataset::NewProfileScanner(corvane::lib::context::Background(),
                                            dataset::ValidateProfileDecoder(dataset::IDFormatDecoder()),
                                            std::move(chunks), &opts);
  corvane::fuzz::Drain(**scanner, skip);
  return 0;
}
