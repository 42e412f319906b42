// End-to-end tests of `source push`: the real binary streams its standard
// input to the fake node's PushSourceStream.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "admin/v0/sources.pb.h"
#include "tests/e2e/group_test_harness.h"
#include "tests/fakenode/push_source.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::FakeNode;
using fakenode::RecordedCall;
using fakenode::StreamScript;

// A JSON Lines record with a hashed e-mail identifier (64 hex digits made
// from `n`), one neighbour and three traits.
std::string Record(int n) {
  std::string hex = std::to_string(n);
  hex = std::string(64 - hex.size(), 'a') + hex;
  return R"({"id":"e:)" + hex + R"(","neighbors":[{"id":"c:)" + std::to_string(n) +
         R"("}],"traits":[{"key":"age","value":"42"},{"key":"city","value":"Berlin"},{"key":"tier","value":"gold"}]})" +
         "\n";
}

std::string Records(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += Record(i);
  return out;
}

// The node answers every batch with its stats (rejecting what `reject` picks).
Script Streams(std::function<bool(const fabric::Profile&)> reject = {}) {
  return OnNode([reject](FakeNode& node) {
    node.SetStreamDefault(fakenode::kPushSourceStream, fakenode::StatsPerBatch(reject));
  });
}

// The requests of one stream: a sourceID for `id`, then batches of these sizes.
void ExpectStream(const RecordedCall& call, int32_t id, const std::vector<int>& batches) {
  ASSERT_EQ(call.requests.size(), batches.size() + 1);
  const auto* first = call.Request<admin::StreamingPushSourceRequest>(0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->has_sourceid());
  EXPECT_EQ(first->sourceid().id(), id);
  EXPECT_GT(first->sourceid().update_at().seconds(), 0);
  for (size_t i = 0; i < batches.size(); ++i) {
    const auto* batch = call.Request<admin::StreamingPushSourceRequest>(i + 1);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->profiles().profiles_size(), batches[i]) << "batch " << i;
  }
  EXPECT_EQ(call.client_end, fakenode::ClientEnd::kHalfClosed);
}

const std::string kBadLine = "{\"id\": <nope>\n";

TEST(SourcePushE2ETest, Push) {
  RunGroupCases({
      {.name = "empty input opens no stream",
       .args = {"source", "push", "7"},
       .script = {Streams()},
       .out = "{\"read\":0,\"parsed\":0,\"accepted\":0}\n"},
      {.name = "a CSV file with only its header opens no stream",
       .args = {"source", "push", "7", "--format", "csv", "--file", "in.csv"},
       .script = {Streams()},
       .out = "{\"read\":0,\"parsed\":0,\"accepted\":0}\n",
       .files = {{"in.csv", "id,trait_age\n"}}},
      {.name = "records go in one stream after the source id",
       .args = {"source", "push", "7"},
       .script = {Streams()},
       .sent = {{V0("PushSourceStream"), std::nullopt}},
       .out = "{\"read\":3,\"parsed\":3,\"accepted\":3}\n",
       .input = Records(0, 3),
       .check = [](const GroupRun& run) { ExpectStream(run.calls[0], 7, {3}); }},
      {.name = "identifier lines from a file",
       .args = {"source", "push", "7", "--format", "id", "--file", "ids.txt"},
       .script = {Streams()},
       .sent = {{V0("PushSourceStream"), std::nullopt}},
       .out = "{\"read\":2,\"parsed\":2,\"accepted\":2}\n",
       .files = {{"ids.txt", "ann@example.com\nbob@example.com\n"}},
       .check =
           [](const GroupRun& run) {
             ExpectStream(run.calls[0], 7, {2});
             const auto* batch = run.calls[0].Request<admin::StreamingPushSourceRequest>(1);
             ASSERT_NE(batch, nullptr);
             EXPECT_TRUE(batch->profiles().profiles(0).id().starts_with("e:"));
           }},
      {.name = "a bad line is reported on stderr and the rest is pushed",
       .args = {"source", "push", "7"},
       .script = {Streams()},
       .sent = {{V0("PushSourceStream"), std::nullopt}},
       .out = "{\"read\":3,\"parsed\":2,\"accepted\":2}\nSent 2 records which is less than total 3\n",
       .err = std::nullopt,
       .input = Record(1) + kBadLine + Record(2),
       .check =
           [](const GroupRun& run) {
             ExpectStream(run.calls[0], 7, {2});
             const std::string& err = run.result.err;
             EXPECT_TRUE(err.starts_with(R"({"error":"decode json: )")) << err;
             EXPECT_TRUE(err.ends_with(R"(","record":"{\"id\": \u003cnope\u003e"})" "\n")) << err;
             EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
           }},
      {.name = "rejected records come back as error lines before the summary",
       .args = {"source", "push", "7"},
       .script = {Streams([](const fabric::Profile& p) { return p.neighbors(0).id() != "c:1"; })},
       .sent = {{V0("PushSourceStream"), std::nullopt}},
       .out = std::nullopt,
       .input = Records(0, 3),
       .check =
           [](const GroupRun& run) {
             const std::string& out = run.result.out;
             EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
             EXPECT_TRUE(out.starts_with(R"({"error":{"code":)")) << out;
             EXPECT_NE(out.find(R"("offset":2,"profile":{"id":"e:)"), std::string::npos) << out;
             EXPECT_TRUE(out.ends_with("{\"read\":3,\"parsed\":3,\"accepted\":1}\n")) << out;
           }},
      {.name = "with --fail-fast a bad line stops the push, which fails after its summary",
       .args = {"source", "push", "7", "--fail-fast"},
       .script = {Streams()},
       .sent = std::vector<Sent>{},
       .out = "{\"read\":2,\"parsed\":1,\"accepted\":0}\nSent 0 records which is less than total 2\n",
       .status = 1,
       .err = std::nullopt,
       .input = Record(1) + kBadLine + Record(2),
       .check =
           [](const GroupRun& run) {
             const std::string& err = run.result.err;
             EXPECT_TRUE(err.starts_with(R"({"error":"decode json: )")) << err;
             EXPECT_NE(err.find("\ncorvane-cli: error: scan profiles: decode json: "), std::string::npos) << err;
           }},
      {.name = "--n-requests below 1 reads and sends nothing",
       .args = {"source", "push", "7", "--n-requests", "0"},
       .script = {Streams()},
       .status = 1,
       .err = "corvane-cli: error: NRequests cannot be lower than 1\n",
       .input = Records(0, 3)},
      // The parser refuses the interval.
      {.name = "a refresh interval that is not positive is refused",
       .args = {"source", "push", "7", "--refresh-interval", "0s"},
       .script = {Streams()},
       .status = 80,
       .err = "corvane-cli: error: RefreshInterval must be greater than 0\n",
       .input = Records(0, 3)},
      {.name = "an empty CSV file has no header",
       .args = {"source", "push", "7", "--format", "csv", "--file", "in.csv"},
       .script = {Streams()},
       .status = 1,
       .err = std::nullopt,
       .files = {{"in.csv", ""}},
       .check =
           [](const GroupRun& run) {
             EXPECT_TRUE(run.result.err.starts_with("corvane-cli: error: create tabular reader: ")) << run.result.err;
           }},
      {.name = "a CSV file without line ends stops at the bound of a record, in bounded memory",
       .args = {"source", "push", "7", "--format", "csv", "--file", "/dev/zero"},
       .script = {Streams()},
       .status = 1,
       .err = "corvane-cli: error: create tabular reader: csvReader.Read: record on line 1: record too long\n",
       .check = [](const GroupRun& run) { EXPECT_LT(run.result.max_rss_kib, 100 * 1024); }},
      {.name = "a stream the node ends with an error fails the push without its summary",
       .args = {"source", "push", "7"},
       .script = {OnNode([](FakeNode& node) {
         StreamScript script;
         script.end_after = 1;
         script.status = grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no pushing here");
         node.PushStream(fakenode::kPushSourceStream, script);
       })},
       .sent = {{V0("PushSourceStream"), std::nullopt}},
       .out = "",
       .status = 1,
       // Whether the node ended the stream before or after the batch went
       // out, the node's status ends the push.
       .err = "corvane-cli: error: PermissionDenied: batch writer: writer: stream.Recv: rpc error: code = "
              "PermissionDenied desc = no pushing here\n",
       .input = Records(0, 3)},
  });
}

// A node that ends the stream with OK after the first batch, before taking
// the rest: the push is reported short by what the node counted, the same
// way every time, however far the sends had got when the end arrived.
TEST(SourcePushE2ETest, ANodeThatEndsTheStreamEarlyIsReportedTheSameEveryTime) {
  std::vector<GroupCase> runs;
  for (int i = 0; i < 20; ++i) {
    runs.push_back({.name = "run " + std::to_string(i),
                    .args = {"source", "push", "7"},
                    .script = {OnNode([](FakeNode& node) {
                      StreamScript early = fakenode::StatsPerBatch();
                      early.end_after = 2;  // the source id and one batch
                      node.SetStreamDefault(fakenode::kPushSourceStream, early);
                    })},
                    .sent = {{V0("PushSourceStream"), std::nullopt}},
                    .out = "{\"read\":3000,\"parsed\":3000,\"accepted\":1024}\n"
                           "Sent 1024 records which is less than total 3000\n",
                    .status = 1,
                    .err = "corvane-cli: error: batch writer: the node ended the stream before taking every record\n",
                    .input = Records(0, 3000)});
  }
  RunGroupCases(runs);
}

// A node that reads one batch and ends the stream with OK, counting
// nothing: the sends that meet its end are no failure, and with nothing
// counted what was put on the stream counts as taken. Every run ends with
// its summary, and the shortfall line only where records failed to decode.
TEST(SourcePushE2ETest, ANodeThatEndsWithoutStatsAfterOneBatchGetsTheSummaryEveryTime) {
  std::vector<GroupCase> runs;
  for (int i = 0; i < 20; ++i) {
    const bool bad_line = i % 2 == 1;
    runs.push_back({.name = "run " + std::to_string(i) + (bad_line ? ", with a bad line" : ""),
                    .args = {"source", "push", "7"},
                    .script = {OnNode([](FakeNode& node) {
                      StreamScript early;
                      early.end_after = 2;  // the source id and one batch
                      node.SetStreamDefault(fakenode::kPushSourceStream, early);
                    })},
                    .sent = {{V0("PushSourceStream"), std::nullopt}},
                    .out = bad_line ? "{\"read\":3001,\"parsed\":3000,\"accepted\":0}\n"
                                      "Sent 3000 records which is less than total 3001\n"
                                    : "{\"read\":3000,\"parsed\":3000,\"accepted\":0}\n",
                    .err = std::nullopt,
                    .input = bad_line ? Records(0, 1500) + kBadLine + Records(1500, 3000) : Records(0, 3000),
                    .check =
                        [bad_line](const GroupRun& run) {
                          const std::string& err = run.result.err;
                          if (!bad_line) {
                            EXPECT_EQ(err, "");
                            return;
                          }
                          EXPECT_TRUE(err.starts_with(R"({"error":"decode json: )")) << err;
                          EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
                        }});
  }
  RunGroupCases(runs);
}

// A push started with standard input closed fails at once, with the text of
// any other command that reads "-" from it, and sends nothing.
TEST(SourcePushE2ETest, AClosedStandardInputFailsAtOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"source", "push", "7"}, "corvane-cli: error: read -: bad file descriptor\n"},
      {{"source", "push", "7", "--format", "id", "--file", "-"}, "corvane-cli: error: read -: bad file descriptor\n"},
      {{"source", "push", "7", "--format", "csv"}, "corvane-cli: error: read -: bad file descriptor\n"},
      // Another command that reads "-", for its text.
      {{"trait-schema", "batch-create", "-"}, "corvane-cli: error: read file: read -: bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto node = FakeNode::Start();
    ASSERT_TRUE(node) << node.error().Message();
    (*node)->SetStreamDefault(fakenode::kPushSourceStream, fakenode::StatsPerBatch());
    fakenode::CliRunner cli;
    // A push that waits on its input is killed here, long before a signal
    // would end it.
    cli.set_timeout(std::chrono::seconds(20));
    GroupRun run = RunAgainst(**node, cli, c.args, fakenode::RunOptions{.close_stdin = true});
    EXPECT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, c.err);
    EXPECT_TRUE(run.calls.empty());
  }
}

// The checks of the flags' values read nothing from standard input (a pipe
// whose records are all still in it afterwards) and send nothing. The count
// of requests is the command's own check, made when it runs (status 1, the
// configuration loaded and written back); the interval is refused by the
// parser (status 80), before the configuration is loaded, so it comes first.
TEST(SourcePushE2ETest, FlagChecksReadAndSendNothing) {
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--n-requests", "0"}, 1, "corvane-cli: error: NRequests cannot be lower than 1\n"},
      {{"--n-requests", "-3", "--format", "csv"}, 1, "corvane-cli: error: NRequests cannot be lower than 1\n"},
      {{"--n-requests", "-3", "--refresh-interval", "0s"}, 80,
       "corvane-cli: error: RefreshInterval must be greater than 0\n"},
      {{"--refresh-interval", "0s"}, 80, "corvane-cli: error: RefreshInterval must be greater than 0\n"},
      {{"--refresh-interval", "-1s"}, 80, "corvane-cli: error: RefreshInterval must be greater than 0\n"},
      {{"--format", "csv", "--refresh-interval", "-1ns"}, 80,
       "corvane-cli: error: RefreshInterval must be greater than 0\n"},
  };
  const std::string records = Records(0, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    auto node = FakeNode::Start();
    ASSERT_TRUE(node) << node.error().Message();
    (*node)->SetStreamDefault(fakenode::kPushSourceStream, fakenode::StatsPerBatch());
    fakenode::CliRunner cli;
    // A push that waits on its input is killed here.
    cli.set_timeout(std::chrono::seconds(20));
    // The test holds the pipe's writing end, so a reader would find the
    // records and then wait.
    const std::filesystem::path fifo = cli.home() / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::write(held, records.data(), records.size()), static_cast<ssize_t>(records.size()));

    std::vector<std::string> args = {"source", "push", "7"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    GroupRun run = RunAgainst(**node, cli, args, fakenode::RunOptions{.stdin_path = fifo.string()});
    EXPECT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.status, c.status);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, c.err);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_EQ(std::filesystem::exists(cli.config_file()), c.status != 80);

    std::string left(records.size() + 1, '\0');
    const ssize_t n = ::read(held, left.data(), left.size());
    ::close(held);
    EXPECT_EQ(n, static_cast<ssize_t>(records.size()));
    left.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(left, records);
  }
}

// With a refresh interval shorter than a batch takes, every batch after the
// first opens a new stream; the node is slow to end each one, and no batch
// goes out on a stream before the previous stream has ended.
TEST(SourcePushE2ETest, RefreshOpensStreamsInTurn) {
  auto node = FakeNode::Start();
  ASSERT_TRUE(node) << node.error().Message();
  StreamScript slow = fakenode::StatsPerBatch();
  slow.end_delay = std::chrono::milliseconds(300);
  (*node)->SetStreamDefault(fakenode::kPushSourceStream, slow);
  fakenode::CliRunner cli;
  GroupRun run = RunAgainst(**node, cli, {"source", "push", "9", "--refresh-interval", "1ns"}, Records(0, 2500));
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, "{\"read\":2500,\"parsed\":2500,\"accepted\":2500}\n");
  ASSERT_TRUE((*node)->WaitForCalls([](const std::vector<RecordedCall>& calls) {
    return std::all_of(calls.begin(), calls.end(), [](const RecordedCall& c) { return c.done; });
  }));
  // In the order the node ended them (the order it saw them open in may
  // differ).
  std::vector<RecordedCall> calls = (*node)->Calls();
  std::sort(calls.begin(), calls.end(),
            [](const RecordedCall& a, const RecordedCall& b) { return a.end_stamp < b.end_stamp; });
  ASSERT_EQ(calls.size(), 3u);
  ExpectStream(calls[0], 9, {1024});
  ExpectStream(calls[1], 9, {1024});
  ExpectStream(calls[2], 9, {452});
  for (size_t k = 1; k < calls.size(); ++k) {
    ASSERT_EQ(calls[k].request_stamps.size(), 2u);
    EXPECT_GT(calls[k].request_stamps[1], calls[k - 1].end_stamp) << "stream " << k;
  }
}

}  // namespace
}  // namespace corvane::tests::e2e
