// The decode stage of a profile push: JSON Lines records (an e-mail
// identifier, one neighbour, three traits) cut into 1 MiB chunks, decoded,
// validated and batched by the framed scanner. The batches go to the push's
// own consumer (the stream pipeline and the stream writer, on a stream that
// encodes each message and drops it: no gzip, no network); the *Dropped
// runs give them to takers that drop them, the decode stage alone. Items
// per second are records per second.
//
//   build/bench/fabric/ingest_benchmark [--benchmark_filter=...] [--benchmark_repetitions=N
//       --benchmark_enable_random_interleaving=true]
//
// After the table it prints a summary (the medians, with repetitions):
// - the cost per record on one worker against the floor of the same bytes
//   (decode_floor.h), as wall time and as the CPU time of the whole process
//   (every thread of the scanner and its consumer) per record;
// - the floor on 15 threads against the same floor on 15 processes;
// - the scanner's rate on 15 workers as a multiple of its rate on one,
//   against the same multiple of the floor as 15 processes.
// bench/fabric/README.md gives the method and the figures.
//
// BM_Scan/<workers>: 0 workers means one per processor. The JSON Lines
// decoder does not hash raw addresses (identifier lines and CSV identifier
// columns do), so the JSON Lines records carry the e-mail kind's identifier,
// "e:" and the address's SHA-256; BM_ScanRawEmail measures records whose
// identifier is the raw address, which validation rejects, and
// BM_ScanIdLines raw addresses in identifier lines, which are hashed.
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/proto_buffer_reader.h>
#include <grpcpp/support/proto_buffer_writer.h>
#include <grpcpp/support/sync_stream.h>

#include "bench/fabric/decode_floor.h"
#include "bench/common/input.h"
#include "client/admin/streams.h"
#include "client/fabric/profile/stream.h"
#include "cmd/corvane-cli/cli/commands/source/push/profile_stream.h"
#include "cmd/corvane-cli/cli/commands/source/push/push.h"
#include "client/fabric/dataset/line_formats.h"
#include "client/fabric/dataset/scanner.h"
#include "lib/idtype/idtype.h"
#include "lib/io/io.h"

namespace {

namespace dataset = corvane::client::fabric::dataset;
namespace io = corvane::lib::io;
namespace context = corvane::lib::context;
namespace errors = corvane::lib::errors;
namespace push = corvane::cli::commands::push;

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

// The stream under the push's writer, without a network: the handle
// encodes each message on the sending thread, as it does on a real stream,
// and the stream drops it, counting its profiles from the wire form. Once
// the writer half-closes, the stream answers with the count of the profiles
// it was given, as the node does. The channel's gzip and the network are
// left out (bench/push measures them).
class DroppingTransport final : public corvane::client::admin::PushSourceStream::Transport {
 public:
  void WaitForInitialMetadata() override {}
  bool Write(const grpc::ByteBuffer& request, grpc::WriteOptions) override {
    const int64_t profiles = CountProfiles(request);
    if (profiles < 0) return false;
    std::lock_guard lock(mu_);
    profiles_ += profiles;
    return true;
  }
  bool WritesDone() override {
    std::lock_guard lock(mu_);
    done_ = true;
    cv_.notify_all();
    return true;
  }
  bool NextMessageSize(uint32_t* size) override {
    *size = UINT32_MAX;
    return true;
  }
  bool Read(grpc::ByteBuffer* response) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
    if (answered_) return false;
    answered_ = true;
    ::admin::StreamingPushSourceResponse stats;
    stats.mutable_stats()->set_accepted(static_cast<int32_t>(profiles_));
    bool own = false;
    return grpc::SerializationTraits<::admin::StreamingPushSourceResponse>::Serialize(stats, response, &own).ok();
  }
  grpc::Status Finish() override { return grpc::Status::OK; }

 private:
  // The profiles in the wire form of a StreamingPushSourceRequest, counted
  // without decoding them; -1 when it is no such message.
  static int64_t CountProfiles(const grpc::ByteBuffer& request) {
    using google::protobuf::internal::WireFormatLite;
    constexpr uint32_t kProfiles =
        WireFormatLite::MakeTag(2, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);  // PushSourceProfiles
    grpc::ByteBuffer bytes(request);  // the reader empties what it reads
    grpc::ProtoBufferReader reader(&bytes);
    google::protobuf::io::CodedInputStream in(&reader);
    int64_t count = 0;
    while (uint32_t tag = in.ReadTag()) {
      if (tag != kProfiles) {
        if (!WireFormatLite::SkipField(&in, tag)) return -1;
        continue;
      }
      int size = 0;
      if (!in.ReadVarintSizeAsInt(&size)) return -1;
      auto limit = in.PushLimit(size);
      while (uint32_t entry = in.ReadTag()) {
        if (WireFormatLite::GetTagFieldNumber(entry) == 1) ++count;  // a profile
        if (!WireFormatLite::SkipField(&in, entry)) return -1;
      }
      in.PopLimit(limit);
    }
    return count;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  int64_t profiles_ = 0;
  bool done_ = false;
  bool answered_ = false;
};

// What takes the scanner's batches:
// - kPush, the push's own consumer: the stream pipeline as the push runs it
//   (one task, which copies every batch into the writer and parses the
//   identifiers it wrote) and the push's stream writer, whose sender thread
//   puts each batch on the stream above;
// - kDrop, one taker (as the push has one pipeline task) that drops each
//   batch at once: the decode stage alone, with a consumer that costs
//   nothing.
enum class Consumer { kPush, kDrop };

// Moves every batch of the scanner to `consumer`: the records that the
// stream counted (kPush) or that were taken (kDrop), or the failure.
errors::Result<int64_t> Consume(dataset::ProfileScanner& scanner, Consumer consumer) {
  if (consumer == Consumer::kDrop) {
    int64_t taken = 0;
    while (auto batch = scanner.Profiles().Receive()) taken += static_cast<int64_t>(batch->size());
    return taken;
  }
  push::StreamOpener open = [] {
    auto stream = std::make_unique<corvane::client::admin::PushSourceStream>(std::make_unique<grpc::ClientContext>(),
                                                                             nullptr, nullptr);
    stream->set_transport(std::make_unique<DroppingTransport>());
    return errors::Result<std::unique_ptr<corvane::client::admin::PushSourceStream>>(std::move(stream));
  };
  dataset::ScannerProfilesReader reader(scanner, context::Background());
  push::ProfileStreamWriter writer(context::Background(), std::move(open), 1, push::PushOptions().refresh_interval,
                                   [](std::string_view) {});
  const corvane::client::fabric::profile::StreamPipeline pipeline;
  auto run = pipeline.Run(context::Background(), reader, writer);
  writer.Wait();
  if (run.err) return errors::Fail(run.err);
  if (errors::Error err = writer.Err()) return errors::Fail(err);
  return writer.accepted();
}

// The scanner reads the input once per worker, as the floor on many
// workers does, so that every worker decodes about as many records as one
// worker alone does and the start and the end of a scan weigh alike.
void Scan(benchmark::State& state, Shape shape, Consumer consumer) {
  const auto input = Input(shape);
  auto decoder = dataset::ValidateProfileDecoder(shape == Shape::kIdLines ? dataset::IDFormatDecoder()
                                                                          : dataset::InputProfileFormatDecoder());
  const auto workers = static_cast<int>(state.range(0));
  const dataset::ProfileScannerOptions opts{.NumWorkers = workers, .SkipDecodeError = true};
  const int passes = workers > 0 ? workers : static_cast<int>(std::thread::hardware_concurrency());
  int64_t parsed = 0;
  const double cpu_start = ProcessCPUNanos();
  for (auto _ : state) {
    auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<ViewReader>(input, passes));
    auto scanner = dataset::NewProfileScanner(context::Background(), decoder, std::move(chunks), &opts);
    auto taken = Consume(**scanner, consumer);
    if (!taken) {
      state.SkipWithError(taken.error().Message().c_str());
      break;
    }
    if (auto err = (*scanner)->Err()) {
      state.SkipWithError(err.Message().c_str());
      break;
    }
    parsed = (*scanner)->Stats().Parsed;
    if (*taken != parsed) {
      state.SkipWithError("the consumer was given another number of records than were parsed");
      break;
    }
  }
  const int64_t records = state.iterations() * passes * kRecords;
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(state.iterations() * passes * static_cast<int64_t>(input->size()));
  state.counters["parsed"] = static_cast<double>(parsed);
  state.counters["cpu_ns_per_record"] = (ProcessCPUNanos() - cpu_start) / static_cast<double>(records);
}

void BM_Scan(benchmark::State& state) { Scan(state, Shape::kHashedEmail, Consumer::kPush); }
void BM_ScanRawEmail(benchmark::State& state) { Scan(state, Shape::kRawEmail, Consumer::kPush); }
void BM_ScanIdLines(benchmark::State& state) { Scan(state, Shape::kIdLines, Consumer::kPush); }
void BM_ScanDropped(benchmark::State& state) { Scan(state, Shape::kHashedEmail, Consumer::kDrop); }
void BM_ScanIdLinesDropped(benchmark::State& state) { Scan(state, Shape::kIdLines, Consumer::kDrop); }

BENCHMARK(BM_Scan)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanRawEmail)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanIdLines)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanDropped)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanIdLinesDropped)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chunk reader alone, the one task that feeds every worker: each chunk
// is taken and dropped at once.
void BM_ReadChunks(benchmark::State& state) {
  const auto input = Input(Shape::kHashedEmail);
  for (auto _ : state) {
    auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<ViewReader>(input));
    while (auto chunk = chunks->NextChunk()) benchmark::DoNotOptimize(chunk->get());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
}
BENCHMARK(BM_ReadChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The floor on many workers at once, as threads of this process and as
// processes forked from it (decode_floor.h): the same pieces of the input
// (1 MiB, as the scanner's chunks), taken from one shared counter, and one
// clock. Each run reads the input <workers> times over, so that every
// worker reads about as much as the one-worker floor does. The process
// figure is the machine's ceiling at the moment: workers that share
// nothing. The thread figure shows what sharing one process costs the
// floor; the scanner's rates on 15 workers are held against the process
// figure.
void FloorSpread(benchmark::State& state, Shape shape, corvane::bench::SpreadMode mode) {
  const auto input = Input(shape);
  const auto pieces = corvane::bench::CutPieces(*input, io::kDefaultChunkSize);
  const auto workers = static_cast<int>(state.range(0));
  const auto floor_shape =
      shape == Shape::kIdLines ? corvane::bench::FloorShape::kIDLines : corvane::bench::FloorShape::kJSONLines;
  for (auto _ : state) {
    const auto run = corvane::bench::RunSpread(floor_shape, pieces, workers, workers, mode);
    if (!run.error.empty() || run.records != int64_t{workers} * kRecords) {
      state.SkipWithError(run.error.empty() ? "the floor read a different number of records" : run.error.c_str());
      break;
    }
    state.SetIterationTime(run.seconds);
  }
  state.SetItemsProcessed(state.iterations() * workers * kRecords);
}
void BM_FloorJSONLinesThreads(benchmark::State& state) {
  FloorSpread(state, Shape::kHashedEmail, corvane::bench::SpreadMode::kThreads);
}
void BM_FloorJSONLinesProcesses(benchmark::State& state) {
  FloorSpread(state, Shape::kHashedEmail, corvane::bench::SpreadMode::kProcesses);
}
void BM_FloorIdLinesThreads(benchmark::State& state) {
  FloorSpread(state, Shape::kIdLines, corvane::bench::SpreadMode::kThreads);
}
void BM_FloorIdLinesProcesses(benchmark::State& state) {
  FloorSpread(state, Shape::kIdLines, corvane::bench::SpreadMode::kProcesses);
}
BENCHMARK(BM_FloorJSONLinesThreads)->Arg(15)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FloorJSONLinesProcesses)->Arg(15)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FloorIdLinesThreads)->Arg(15)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FloorIdLinesProcesses)->Arg(15)->Unit(benchmark::kMillisecond)->UseManualTime();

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
      if (const auto it = run.counters.find("items_per_second"); it != run.counters.end() && it->second.value > 0) {
        ns_per_record[name] = 1e9 / it->second.value;
      }
      if (const auto it = run.counters.find("cpu_ns_per_record"); it != run.counters.end()) {
        cpu_ns_per_record[name] = it->second.value;
      }
    }
  }
  std::map<std::string, double> ns_per_record;
  std::map<std::string, double> cpu_ns_per_record;
};

void PrintSummary(const std::map<std::string, double>& ns, const std::map<std::string, double>& cpu) {
  auto get = [](const std::map<std::string, double>& m, const std::string& name) {
    const auto it = m.find(name);
    return it == m.end() ? 0.0 : it->second;
  };
  struct Format {
    const char* label;
    std::string scan;   // the scanner's runs, without the worker count
    std::string floor;  // the floor's runs, without "Threads"/"Processes"
  };
  const Format formats[] = {{"JSON Lines", "BM_Scan", "BM_FloorJSONLines"},
                            {"identifier lines", "BM_ScanIdLines", "BM_FloorIdLines"}};
  // The scanner's runs with the push's consumer, then the decode stage
  // alone.
  const std::pair<const char*, const char*> consumers[] = {{"", "with the push's consumer"},
                                                           {"Dropped", "the decode stage alone, batches dropped"}};
  std::printf("\nPer record on one worker, the scanner against the floor (goal: at most 2.5x)\n");
  for (const auto& [suffix, what] : consumers) {
    std::printf(" %s\n", what);
    for (const Format& f : formats) {
      const std::string scan_name = f.scan + suffix + "/1/real_time";
      const double scan = get(ns, scan_name), floor = get(ns, f.floor + "/real_time");
      if (scan <= 0 || floor <= 0) continue;
      const double scan_cpu = get(cpu, scan_name), floor_cpu = get(cpu, f.floor + "/real_time");
      std::printf("  %-17s wall %6.0f ns   floor %6.0f ns   %5.2fx\n", f.label, scan, floor, scan / floor);
      std::printf("  %-17s cpu  %6.0f ns   floor %6.0f ns   %5.2fx\n", "", scan_cpu, floor_cpu,
                  scan_cpu / floor_cpu);
    }
  }
  std::printf("The floor on 15 workers: threads against processes (goal: threads within 15%%)\n");
  for (const Format& f : formats) {
    const double one = get(ns, f.floor + "/real_time");
    const double threads = get(ns, f.floor + "Threads/15/manual_time");
    const double procs = get(ns, f.floor + "Processes/15/manual_time");
    if (threads <= 0 || procs <= 0) continue;
    std::printf("  %-17s threads %5.1f ns/record   processes %5.1f ns/record   threads at %4.0f%% of processes",
                f.label, threads, procs, 100 * procs / threads);
    if (one > 0) std::printf("   (%.1fx and %.1fx one worker)", one / threads, one / procs);
    std::printf("\n");
  }
  // Rates on 15 workers as multiples of the same code's rate on one: the
  // scanner's against the floor's as processes.
  std::printf("Rate on 15 workers against one: the scanner against the floor as 15 processes (goal: at least 90%%)\n");
  for (const auto& [suffix, what] : consumers) {
    std::printf(" %s\n", what);
    for (const Format& f : formats) {
      const double scan_one = get(ns, f.scan + suffix + "/1/real_time");
      const double scan = get(ns, f.scan + suffix + "/15/real_time");
      const double floor_one = get(ns, f.floor + "/real_time");
      const double procs = get(ns, f.floor + "Processes/15/manual_time");
      if (scan_one <= 0 || scan <= 0 || floor_one <= 0 || procs <= 0) continue;
      std::printf("  %-17s scanner %5.2fx   floor %5.2fx   scanner at %4.0f%% of the floor\n", f.label,
                  scan_one / scan, floor_one / procs, 100 * (scan_one / scan) / (floor_one / procs));
    }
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
