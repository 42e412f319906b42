// The whole profile push against a fake node on loopback, with gzip on, next
// to its two heaviest stages measured alone:
//   BM_Decode     the framed scanner: read, decode, validate and batch;
//   BM_Gzip       gzip of the same batches' encoded stream messages, on one
//                 thread, as the channel compresses each message it sends;
//   BM_PushEndToEnd/1  scanner, stream pipeline and stream writer over a real
//                 TLS gRPC channel with gzip to the fake node, which answers
//                 each batch with its stats (the accepted count is checked);
//                 /0 the same without gzip.
// Items per second are records per second.
//
// One stream carries the batches one message at a time, and the channel
// compresses each message on the sending thread: end to end is bounded by
// that thread's gzip and by the node's pace of taking messages (the fake
// node reads, decodes and answers one message at a time).
//
//   build/bench/push/push_benchmark [--benchmark_filter=...]
//
// Records are JSON Lines with an e-mail identifier, one neighbour and three
// traits. The JSON Lines decoder keeps identifiers as written and does not
// hash raw addresses (validation refuses them), so the identifier is the
// e-mail kind's form, "e:" and the SHA-256 of the address.
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "admin/v0/node_manager.rpc.h"
#include "bench/common/input.h"
#include "client/fabric/dataset/line_formats.h"
#include "client/fabric/dataset/scanner.h"
#include "cmd/corvane-cli/cli/commands/source/push/push.h"
#include "lib/idtype/idtype.h"
#include "tests/fakenode/fake_node.h"
#include "tests/fakenode/push_source.h"

namespace {

namespace dataset = corvane::client::fabric::dataset;
namespace io = corvane::lib::io;
namespace context = corvane::lib::context;
namespace push = corvane::cli::commands::push;
namespace errors = corvane::lib::errors;
using corvane::tests::fakenode::FakeNode;

constexpr int kRecords = 200000;

using corvane::bench::Sha256Hex;
using corvane::bench::ViewReader;

const std::shared_ptr<const std::string>& Input() {
  static const std::shared_ptr<const std::string> input = [] {
    auto out = std::make_shared<std::string>();
    for (int i = 0; i < kRecords; ++i) {
      const std::string email = "user" + std::to_string(i) + "@example.com";
      *out += R"({"id":"e:)" + Sha256Hex(email) + R"(","neighbors":[{"id":"c:)" + std::to_string(i) +
              R"("}],"traits":[{"key":"age","value":")" + std::to_string(20 + i % 50) +
              R"("},{"key":"city","value":"Berlin"},{"key":"tier","value":"gold"}]})" + "\n";
    }
    return out;
  }();
  return input;
}

std::unique_ptr<dataset::ProfileScanner> NewScanner() {
  auto decoder = dataset::ValidateProfileDecoder(dataset::InputProfileFormatDecoder());
  const dataset::ProfileScannerOptions opts{.SkipDecodeError = true};
  auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<ViewReader>(Input()));
  return std::move(*dataset::NewProfileScanner(context::Background(), decoder, std::move(chunks), &opts));
}

void BM_Decode(benchmark::State& state) {
  for (auto _ : state) {
    auto scanner = NewScanner();
    while (auto batch = scanner->Profiles().Receive()) benchmark::DoNotOptimize(batch->data());
    if (scanner->Stats().Parsed != kRecords) state.SkipWithError("not every record parsed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The encoded stream messages of every batch of the input.
const std::vector<std::string>& EncodedBatches() {
  static const std::vector<std::string> batches = [] {
    std::vector<std::string> out;
    auto scanner = NewScanner();
    while (auto batch = scanner->Profiles().Receive()) {
      ::admin::StreamingPushSourceRequest request;
      for (const auto& entry : *batch) *request.mutable_profiles()->add_profiles() = *entry.Profile;
      out.push_back(request.SerializeAsString());
    }
    return out;
  }();
  return batches;
}

void BM_Gzip(benchmark::State& state) {
  const std::vector<std::string>& batches = EncodedBatches();
  int64_t in_bytes = 0, out_bytes = 0;
  std::vector<unsigned char> out;
  for (auto _ : state) {
    in_bytes = out_bytes = 0;
    for (const std::string& batch : batches) {
      z_stream zs{};
      // The channel's gzip: default level, gzip wrapper.
      deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 | 16, 8, Z_DEFAULT_STRATEGY);
      out.resize(deflateBound(&zs, batch.size()));
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(batch.data()));
      zs.avail_in = static_cast<uInt>(batch.size());
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      deflate(&zs, Z_FINISH);
      in_bytes += static_cast<int64_t>(batch.size());
      out_bytes += static_cast<int64_t>(zs.total_out);
      deflateEnd(&zs);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["ratio"] = in_bytes > 0 ? static_cast<double>(out_bytes) / static_cast<double>(in_bytes) : 0;
}

void BM_PushEndToEnd(benchmark::State& state) {
  auto node = FakeNode::Start();
  if (!node) {
    state.SkipWithError(node.error().Message().c_str());
    return;
  }
  auto script = corvane::tests::fakenode::StatsPerBatch();
  script.record_requests = false;
  (*node)->SetStreamDefault(corvane::tests::fakenode::kPushSourceStream, script);
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = (*node)->cert_pem();
  grpc::ChannelArguments args;
  if (state.range(0) != 0) args.SetCompressionAlgorithm(GRPC_COMPRESS_GZIP);
  auto channel = grpc::CreateCustomChannel((*node)->grpc_target(), grpc::SslCredentials(tls), args);
  corvane::client::admin::ServiceClients clients(channel);

  const push::PushOptions options{.source_id = 1};
  const push::PushOutput output{.out = [](std::string_view) { return errors::Error(); },
                                .err = [](std::string_view) {}};
  for (auto _ : state) {
    push::StreamOpener open = [&] {
      return corvane::client::admin::OpenStream(context::Background(), clients,
                                                corvane::client::admin::rpc::v0::PushSourceStream);
    };
    push::PushReport report;
    errors::Error err = push::Push(context::Background(), std::make_unique<ViewReader>(Input()), std::move(open),
                                   options, output, &report);
    if (err) {
      state.SkipWithError(err.Message().c_str());
      break;
    }
    if (report.accepted != kRecords) state.SkipWithError("the node did not accept every record");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gzip)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arg: 1 with gzip (the program's channel), 0 without (to tell what bounds it).
BENCHMARK(BM_PushEndToEnd)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
