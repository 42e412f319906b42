// Fuzz target of the JSON Lines scanner: the input, after one control byte
// (chunk size and whether failures are skipped), is cut into chunks, decoded,
// validated and batched; each line is also decoded on its own, and a record
// that decodes must decode the same way again from its canonical JSON form
// (when it has one).
#include <cstdint>
#include <string>

#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include "scanner_fuzz.h"

namespace dataset = corvane::client::fabric::dataset;
namespace io = corvane::lib::io;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const bool skip = (control & 1) != 0;
  const size_t chunk_size = 8 + static_cast<size_t>(control >> 1) * 8;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Line by line.
  auto lines = io::NewNewlineDelimitedFrameReader(std::make_unique<io::StringReader>(input), true);
  while (auto line = lines->Read()) {
    ::fabric::Profile p;
    if (dataset::parseInputProfile(*line, p)) {
      corvane::fuzz::Check(p.ByteSizeLong() == 0);
      continue;
    }
    std::string json;
    // Timestamps outside the JSON form's range have no canonical form.
    if (!google::protobuf::util::MessageToJsonString(p, &json).ok()) continue;
    ::fabric::Profile again;
    corvane::fuzz::Check(!dataset::ProtoJSONDecoder()->Decode(json, again));
    corvane::fuzz::Check(google::protobuf::util::MessageDifferencer::Equals(p, again));
  }

  const dataset::ProfileScannerOptions opts{.NumWorkers = 2, .MaxBatchSize = 3, .SkipDecodeError = skip};
  auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<io::StringReader>(input), chunk_size);
  auto scanner = dataset::NewProfileScanner(corvane::lib::context::Background(),
                                            dataset::ValidateProfileDecoder(dataset::InputProfileFormatDecoder()),
                                            std::move(chunks), &opts);
  corvane::fuzz::Drain(**scanner, skip);
  return 0;
}
