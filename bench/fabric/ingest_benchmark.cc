// The decode stage of a profile push: JSON Lines records (an e-mail
// identifier, one neighbour, three traits) cut into 1 MiB chunks, decoded,
// validated and batched by the framed scanner, with the batches taken and
// dropped by the caller. Items per second are records per second.
//
//   build/bench/fabric/ingest_benchmark [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// After the table it prints a summary: the cost per record on one worker
// against the floor of the same bytes (decode_floor.h, measured in the same
// run), and the rate on 15 workers against one worker's. The cost is given
// twice: wall time, and the CPU time of the whole process (every thread of
// the scanner) per record, which a busy machine disturbs less.
//
// BM_Scan/<workers>: 0 workers means one per processor. The JSON Lines
// decoder does not hash raw addresses (identifier lines and CSV identifier
// columns do), so the JSON Lines records carry the e-mail kind's identifier,
// "e:" and the address's SHA-256; BM_ScanRawEmail measures records whose
// identifier is the raw address, which validation rejects, and
// BM_ScanIdLines raw addresses in identifier lines, which are hashed.
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/fabric/decode_floor.h"
#include "bench/common/input.h"
#include "client/fabric/dataset/line_formats.h"
#include "client/fabric/dataset/scanner.h"
#include "lib/idtype/idtype.h"
#include "lib/io/io.h"

namespace {

namespace dataset = corvane::client::fabric::dataset;
namespace io = corvane::lib::io;
namespace context = corvane::lib::context;

constexpr int kRecords = 1000000;

using corvane::bench::Sha256Hex;
using corvane::bench::ViewReader;

enum class Shape { kHashedEmail, kRawEmail, kIdLines };

// CPU time of the whole process, every thread, in nanoseconds.
double ProcessCPUNanos() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ns = [](const timeval& t) { return t.tv_sec * 1e9 + t.tv_usec * 1e3; };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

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

// One taker per worker (the processors when the workers are).
int Takers(const benchmark::State& state) {
  const auto workers = static_cast<int>(state.range(0));
  return workers > 0 ? workers : static_cast<int>(std::thread::hardware_concurrency());
}

void Scan(benchmark::State& state, Shape shape) {
  const auto input = Input(shape);
  auto decoder = dataset::ValidateProfileDecoder(shape == Shape::kIdLines ? dataset::IDFormatDecoder()
                                                                          : dataset::InputProfileFormatDecoder());
  const dataset::ProfileScannerOptions opts{.NumWorkers = static_cast<int>(state.range(0)),
                                            .SkipDecodeError = true};
  int64_t parsed = 0;
  const double cpu_start = ProcessCPUNanos();
  for (auto _ : state) {
    auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<ViewReader>(input));
    auto scanner = dataset::NewProfileScanner(context::Background(), decoder, std::move(chunks), &opts);
    // The batches are taken by as many takers as there are workers, as the
    // push pipeline's workers take them, and dropped, as the pipeline drops
    // them once written.
    {
      std::vector<std::jthread> takers;
      for (int i = 0; i < Takers(state); ++i) {
        takers.emplace_back([&] {
          while (auto batch = (*scanner)->Profiles().Receive()) benchmark::DoNotOptimize(batch->data());
        });
      }
    }
    if (auto err = (*scanner)->Err()) {
      state.SkipWithError(err.Message().c_str());
      break;
    }
    parsed = (*scanner)->Stats().Parsed;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
  state.counters["parsed"] = static_cast<double>(parsed);
  state.counters["cpu_ns_per_record"] =
      (ProcessCPUNanos() - cpu_start) / static_cast<double>(state.iterations() * kRecords);
}

void BM_Scan(benchmark::State& state) { Scan(state, Shape::kHashedEmail); }
void BM_ScanRawEmail(benchmark::State& state) { Scan(state, Shape::kRawEmail); }
void BM_ScanIdLines(benchmark::State& state) { Scan(state, Shape::kIdLines); }

BENCHMARK(BM_Scan)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanRawEmail)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanIdLines)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes, read at the least cost, on the calling thread.
void Floor(benchmark::State& state, Shape shape) {
  const auto input = Input(shape);
  uint64_t sink = 0;
  int64_t records = 0;
  const double cpu_start = ProcessCPUNanos();
  for (auto _ : state) {
    records = shape == Shape::kIdLines ? corvane::bench::FloorIDLines(*input, sink)
                                       : corvane::bench::FloorJSONLines(*input, sink);
    benchmark::DoNotOptimize(sink);
  }
  if (records != kRecords) state.SkipWithError("the floor read a different number of records");
  state.counters["cpu_ns_per_record"] =
      (ProcessCPUNanos() - cpu_start) / static_cast<double>(state.iterations() * kRecords);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
}
void BM_FloorJSONLines(benchmark::State& state) { Floor(state, Shape::kHashedEmail); }
void BM_FloorIdLines(benchmark::State& state) { Floor(state, Shape::kIdLines); }
BENCHMARK(BM_FloorJSONLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorIdLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The machine's own ceiling at the moment: the JSON Lines floor on <n>
// threads, each over its own slice of the input, with nothing shared. A
// shared machine that is busy elsewhere gives less than n here, and the
// scanner cannot scale beyond it.
void BM_FloorJSONLinesThreads(benchmark::State& state) {
  const auto input = Input(Shape::kHashedEmail);
  const auto threads = static_cast<size_t>(state.range(0));
  std::vector<std::string_view> slices;
  std::string_view rest = *input;
  for (size_t i = threads; i > 1; --i) {
    size_t cut = rest.find('\n', rest.size() / i);
    cut = cut == std::string_view::npos ? rest.size() : cut + 1;
    slices.push_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
  }
  slices.push_back(rest);
  for (auto _ : state) {
    std::vector<std::jthread> workers;
    for (std::string_view slice : slices) {
      workers.emplace_back([slice] {
        uint64_t sink = 0;
        corvane::bench::FloorJSONLines(slice, sink);
        benchmark::DoNotOptimize(sink);
      });
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FloorJSONLinesThreads)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// One record through the decoder and validation on the calling thread.
void BM_DecodeOneRecord(benchmark::State& state) {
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

// The console table, and each run's nanoseconds per record by name.
class SummaryReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // With --benchmark_repetitions the median stands for the runs.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string name = run.run_name.str();
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      ns_per_record[name] = seconds * 1e9 / kRecords;
      if (const auto it = run.counters.find("cpu_ns_per_record"); it != run.counters.end()) {
        cpu_ns_per_record[name] = it->second.value;
      }
    }
  }
  std::map<std::string, double> ns_per_record;
  std::map<std::string, double> cpu_ns_per_record;
};

void PrintSummary(const std::map<std::string, double>& ns, const std::map<std::string, double>& cpu) {
  auto get = [&](const char* name) {
    const auto it = ns.find(name);
    return it == ns.end() ? 0.0 : it->second;
  };
  auto get_cpu = [&](const char* name) {
    const auto it = cpu.find(name);
    return it == cpu.end() ? 0.0 : it->second;
  };
  std::printf("\nPer record on one worker (goal: at most 3x the floor)\n");
  const std::pair<const char*, const char*> pairs[] = {{"BM_Scan/1/real_time", "BM_FloorJSONLines/real_time"},
                                                       {"BM_ScanIdLines/1/real_time", "BM_FloorIdLines/real_time"}};
  for (const auto& [scan, floor] : pairs) {
    if (get(scan) > 0 && get(floor) > 0) {
      std::printf("  %-28s wall %6.0f ns   floor %6.0f ns   %5.2fx\n", scan, get(scan), get(floor),
                  get(scan) / get(floor));
      std::printf("  %-28s cpu  %6.0f ns   floor %6.0f ns   %5.2fx\n", "", get_cpu(scan), get_cpu(floor),
                  get_cpu(scan) / get_cpu(floor));
    }
  }
  std::printf("Rate on 15 workers against one (goal: at least 11x)\n");
  if (get("BM_FloorJSONLinesThreads/15/real_time") > 0 && get("BM_FloorJSONLines/real_time") > 0) {
    std::printf("  %-28s %5.2fx   (the machine's ceiling now: the floor on 15 threads)\n", "floor",
                get("BM_FloorJSONLines/real_time") / get("BM_FloorJSONLinesThreads/15/real_time"));
  }
  const std::pair<const char*, const char*> scaling[] = {{"BM_Scan/15/real_time", "BM_Scan/1/real_time"},
                                                         {"BM_ScanIdLines/15/real_time", "BM_ScanIdLines/1/real_time"}};
  for (const auto& [many, one] : scaling) {
    if (get(many) > 0 && get(one) > 0) std::printf("  %-28s %5.2fx\n", many, get(one) / get(many));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintSummary(reporter.ns_per_record, reporter.cpu_ns_per_record);
  return 0;
}
