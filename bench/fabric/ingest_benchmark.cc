// The decode stage of a profile push: JSON Lines records (an e-mail
// identifier, one neighbour, three traits) cut into 1 MiB chunks, decoded,
// validated and batched by the framed scanner, with the batches taken and
// dropped by the caller. Items per second are records per second.
//
//   build/bench/fabric/ingest_benchmark [--benchmark_filter=...]
//
// BM_Scan/<workers>: 0 workers means one per processor. The JSON Lines
// decoder does not hash raw addresses (identifier lines and CSV identifier
// columns do), so the JSON Lines records carry the e-mail kind's identifier,
// "e:" and the address's SHA-256; BM_ScanRawEmail measures records whose
// identifier is the raw address, which validation rejects, and
// BM_ScanIdLines raw addresses in identifier lines, which are hashed.
#include <cstring>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include "client/fabric/dataset/line_formats.h"
#include "client/fabric/dataset/scanner.h"
#include "lib/idtype/idtype.h"
#include "lib/io/io.h"

namespace {

namespace dataset = corvane::client::fabric::dataset;
namespace io = corvane::lib::io;
namespace context = corvane::lib::context;

constexpr int kRecords = 1000000;

// The bytes of a shared input, without copying it.
class ViewReader final : public io::Reader {
 public:
  explicit ViewReader(std::shared_ptr<const std::string> data) : data_(std::move(data)) {}
  corvane::lib::errors::Result<size_t> Read(std::span<char> buf) override {
    if (pos_ >= data_->size()) return corvane::lib::errors::Fail(io::ErrEOF());
    const size_t n = std::min(buf.size(), data_->size() - pos_);
    std::memcpy(buf.data(), data_->data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::shared_ptr<const std::string> data_;
  size_t pos_ = 0;
};

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

enum class Shape { kHashedEmail, kRawEmail, kIdLines };

std::shared_ptr<const std::string> Input(Shape shape) {
  auto out = std::make_shared<std::string>();
  for (int i = 0; i < kRecords; ++i) {
    const std::string email = "user" + std::to_string(i) + "@example.com";
    if (shape == Shape::kIdLines) {
      *out += email + "\n";
      continue;
    }
    const std::string id = shape == Shape::kHashedEmail ? "e:" + Sha256Hex(email) : email;
    *out += R"({"id":")" + id + R"(","neighbors":[{"id":"c:)" + std::to_string(i) +
            R"("}],"traits":[{"key":"age","value":")" + std::to_string(20 + i % 50) +
            R"("},{"key":"city","value":"Berlin"},{"key":"tier","value":"gold"}]})" + "\n";
  }
  return out;
}

void Scan(benchmark::State& state, Shape shape) {
  corvane::lib::idtype::Setup();
  dataset::SetUpProfileDecoders();
  const auto input = Input(shape);
  auto decoder = dataset::ValidateProfileDecoder(shape == Shape::kIdLines ? dataset::IDFormatDecoder()
                                                                          : dataset::InputProfileFormatDecoder());
  const dataset::ProfileScannerOptions opts{.NumWorkers = static_cast<int>(state.range(0)),
                                            .SkipDecodeError = true};
  int64_t parsed = 0;
  for (auto _ : state) {
    auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<ViewReader>(input));
    auto scanner = dataset::NewProfileScanner(context::Background(), decoder, std::move(chunks), &opts);
    // The batches are dropped here, as the pipeline drops them once written.
    while (auto batch = (*scanner)->Profiles().Receive()) benchmark::DoNotOptimize(batch->data());
    if (auto err = (*scanner)->Err()) {
      state.SkipWithError(err.Message().c_str());
      break;
    }
    parsed = (*scanner)->Stats().Parsed;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
  state.counters["parsed"] = static_cast<double>(parsed);
}

void BM_Scan(benchmark::State& state) { Scan(state, Shape::kHashedEmail); }
void BM_ScanRawEmail(benchmark::State& state) { Scan(state, Shape::kRawEmail); }
void BM_ScanIdLines(benchmark::State& state) { Scan(state, Shape::kIdLines); }

BENCHMARK(BM_Scan)->Arg(1)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanRawEmail)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanIdLines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One record through the decoder and validation on the calling thread.
void BM_DecodeOneRecord(benchmark::State& state) {
  corvane::lib::idtype::Setup();
  dataset::SetUpProfileDecoders();
  const std::string line =
      R"({"id":"e:)" + Sha256Hex("john@example.com") +
      R"(","neighbors":[{"id":"c:1"}],"traits":[{"key":"age","value":"42"},{"key":"city","value":"Berlin"},)"
      R"({"key":"tier","value":"gold"}]})";
  auto decoder = dataset::ValidateProfileDecoder(dataset::InputProfileFormatDecoder());
  for (auto _ : state) {
    ::fabric::Profile p;
    if (auto err = decoder->Decode(line, p)) {
      state.SkipWithError(err.Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeOneRecord);

}  // namespace

BENCHMARK_MAIN();
