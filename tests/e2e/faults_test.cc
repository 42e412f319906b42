// A misbehaving peer or neighbour, end to end: answers that never end or
// nest without bound, files named on the command line that never end,
// targets that never answer or are not there, a pipe whose writer stays, a
// bundler that hangs, a lock held by another process. The binary ends with a
// clear error in bounded memory, and SIGINT and SIGTERM end every wait.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <google/longrunning/operations.pb.h>
#include <google/protobuf/struct.pb.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/v0/file_uploads.pb.h"
#include "lib/oauth2/oauth2.h"
#include "lib/profiling/profiling.h"
#include "tests/e2e/group_test_harness.h"
#include "tests/fakenode/push_source.h"

namespace corvane::tests::e2e {
namespace {

namespace fs = std::filesystem;
using fakenode::CliResult;
using fakenode::CliRunner;
using fakenode::FakeNode;
using fakenode::HttpFault;

// The peak memory a run may reach, as the kernel accounts it.
constexpr int64_t kMemoryBoundKiB = 100 * 1024;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The node hands out an upload address on its HTTPS side.
void ClaimOnHttps(FakeNode& node) {
  node.Push(V0("GetSource"), fakenode::Reply::Of(*FromText("admin.Source", "id: 7 kind: SOURCE_KIND_FILE")));
  admin::ClaimUploadUrlResponse reply;
  reply.mutable_temporary_url()->set_url(node.https_url() + "/upload/t1");
  reply.set_token("tok1");
  node.Push(V0("ClaimUploadUrl"), fakenode::Reply::Of(reply));
}

const std::vector<std::string> kIngest = {"source", "ingest", "file", "7", "data.csv"};

// The wire form of an Any that packs an Any, `levels` deep, around an empty
// one. Made inside out from the lengths alone, so it costs its size once.
std::string AnyChainBytes(int levels) {
  const std::string url = "type.googleapis.com/google.protobuf.Any";
  auto varint = [](std::string& out, size_t n) {
    for (; n >= 0x80; n >>= 7) out += static_cast<char>(n | 0x80);
    out += static_cast<char>(n);
  };
  std::vector<std::string> heads(levels);  // heads[0] is the outermost
  size_t inner = 0;
  for (int i = levels - 1; i >= 0; --i) {
    std::string& head = heads[i];
    head += '\x0a';  // type_url
    varint(head, url.size());
    head += url;
    head += '\x12';  // value
    varint(head, inner);
    inner += head.size();
  }
  std::string out;
  out.reserve(inner);
  for (const std::string& head : heads) out += head;
  return out;
}

// An ad product whose custom metadata nests Structs until the printer counts
// `depth` levels (the product at 0, each Struct and each Value one more): a
// Value holding "x" at an even depth, an empty Struct at an odd one.
fakenode::MessagePtr MetadataChain(int depth) {
  std::shared_ptr<google::protobuf::Message> product(FromText("corvane.admin.v1alpha.AdProduct", "")->New());
  auto* at = static_cast<google::protobuf::Struct*>(product->GetReflection()->MutableMessage(
      product.get(), product->GetDescriptor()->FindFieldByName("custom_metadata")));
  for (int level = 2; level <= depth; level += 2) {
    google::protobuf::Value& value = (*at->mutable_fields())["a"];
    if (level == depth) {
      value.set_string_value("x");
      break;
    }
    at = value.mutable_struct_value();
  }
  return product;
}

// What `alpha ad-product get` prints of MetadataChain(depth).
std::string MetadataJson(int depth) {
  const int members = depth / 2;  // of the Structs that hold one
  std::string out = "{\n  \"custom_metadata\": ";
  for (int i = 0; i < members; ++i) out += "{\n" + std::string(2 * (i + 2), ' ') + "\"a\": ";
  out += depth % 2 == 0 ? "\"x\"" : "{}";
  for (int i = members - 1; i >= 0; --i) out += "\n" + std::string(2 * (i + 1), ' ') + "}";
  return out + "\n}\n";
}

TEST(FaultsE2ETest, AnswersWithoutEndOrBoundEndClearlyInBoundedMemory) {
  struct Case {
    std::string name;
    std::function<void(FakeNode&)> setup;
    std::function<std::vector<std::string>(FakeNode&)> args;
    std::string err_begins;
    std::optional<std::string> err_ends = std::nullopt;  // none: the error is exactly err_begins
    int status = 1;
    std::string out = {};
    std::string input = {};  // standard input
    std::string err_holds = {};  // a text the error holds besides its beginning and end
  };
  auto get_product = [](FakeNode&) { return std::vector<std::string>{"alpha", "ad-product", "get", "p"}; };
  auto metadata = [](int depth) {
    return [depth](FakeNode& node) { node.Push(V1("GetAdProduct"), fakenode::Reply::Of(*MetadataChain(depth))); };
  };
  auto account_answers = [](std::string wire) {
    return [wire](FakeNode& node) { node.Push(V0("GetCurrentAccount"), fakenode::Reply::Wire(wire)); };
  };
  auto current = [](FakeNode&) { return std::vector<std::string>{"account", "current"}; };
  const std::string invalid =
      "corvane-cli: error: Internal: grpc: failed to unmarshal the received message: proto: cannot parse invalid "
      "wire-format data\n";
  auto prints_metadata = [&](int depth) {
    return Case{.name = "custom metadata that the printer counts " + std::to_string(depth) + " levels deep",
                .setup = metadata(depth),
                .args = get_product,
                .err_begins = "",
                .status = 0,
                .out = MetadataJson(depth)};
  };
  const std::vector<Case> cases = {
      {"a failed upload's answer",
       [](FakeNode& node) {
         ClaimOnHttps(node);
         node.SetUploadReply(500, "");
         node.SetUploadFault(HttpFault::kEndless);
       },
       [](FakeNode&) { return kIngest; },
       "corvane-cli: error: pkgcli.Upload: didn't get a 200 response (500): xxxxxxxx", "xxxx [cut]\n"},
      {"the node's configuration",
       [](FakeNode& node) { node.SetConfigurationFault(HttpFault::kEndless); },
       [](FakeNode& node) { return std::vector<std::string>{"login", node.https_url() + "/admin/api"}; },
       "corvane-cli: error: discover authentication configuration: answer larger than 1048576 bytes\n", ""},
      {"an operation whose metadata nests Anys 20000 deep",
       [](FakeNode& node) {
         google::longrunning::Operation op;
         op.set_name("operations/o1");
         ASSERT_TRUE(op.mutable_metadata()->ParseFromString(AnyChainBytes(20000)));
         node.Push(V1("AttachDimensionTableAsset"), fakenode::Reply::Of(op));
       },
       [](FakeNode&) {
         return std::vector<std::string>{"dimension-table", "attach-asset", "nodes/n/dimensionTables/d"};
       },
       "corvane-cli: error: protojson: exceeded maximum nesting depth of 100\n",
       "corvane-cli: error: protojson: exceeded maximum nesting depth of 100\n"},
      {"an answer that is no message",
       [](FakeNode& node) { node.Push(V1("GetAdProduct"), fakenode::Reply::Wire("\xff\xff\xff\xff")); },
       get_product,
       "corvane-cli: error: Internal: grpc: failed to unmarshal the received message: proto: cannot parse invalid "
       "wire-format data\n"},
      prints_metadata(68),
      prints_metadata(80),
      prints_metadata(100),
      {"custom metadata one level past the printer's bound", metadata(101), get_product,
       "corvane-cli: error: protojson: exceeded maximum nesting depth of 100\n"},
      {"custom metadata past what an answer the printer accepts can nest", metadata(140), get_product,
       "corvane-cli: error: Internal: grpc: failed to unmarshal the received message: proto: exceeded maximum "
       "recursion depth\n"},
      // A field number of 0 is no field: an end of group of it closes no
      // level, and a group of it opens none.
      {"an account that is two ends of a group of field 0", account_answers("\x04\x04"), current, invalid},
      {"an account that is one end of a group of field 0", account_answers("\x04"), current, invalid},
      {"an account whose details open a group of field 0, then nest past the bound",
       account_answers("\x5a\x01\x03" + std::string(300, '\x2b')), current, invalid},
      {.name = "a push answered with two ends of a group of field 0",
       .setup =
           [](FakeNode& node) {
             fakenode::StreamScript script;
             script.wire_first = {"\x04\x04"};
             node.PushStream(fakenode::kPushSourceStream, std::move(script));
           },
       .args = [](FakeNode&) { return std::vector<std::string>{"source", "push", "7", "--format", "id"}; },
       .err_begins = "corvane-cli: error: Internal: batch writer: writer: stream.Recv: rpc error: code = Internal desc = "
                     "grpc: failed to unmarshal the received message: proto: cannot parse invalid wire-format data\n",
       .input = "ann@example.com\n"},
      // protobuf's own diagnostics are no line of the program's: the
      // run's logger shows them from -v on.
      {"an account whose name is not UTF-8", account_answers("\x1a\x02\xff\xfe"), current, invalid},
      {.name = "an account whose name is not UTF-8, with -v",
       .setup = account_answers("\x1a\x02\xff\xfe"),
       .args = [](FakeNode&) { return std::vector<std::string>{"-v", "account", "current"}; },
       .err_begins = "",
       .err_ends = invalid,
       .err_holds = " INF String field 'admin.Account.name' contains invalid UTF-8 data when parsing a protocol buffer. "
                    "Use the 'bytes' type if you intend to send raw bytes. cli=corvane-cli library=protobuf "
                    "source=google/protobuf/wire_format_lite.cc:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = FakeNode::Start();
    ASSERT_TRUE(node) << node.error().Message();
    c.setup(**node);
    CliRunner cli;
    cli.set_timeout(std::chrono::seconds(30));
    WriteText(cli.home() / "data.csv", "a,b\n1,2\n");
    GroupRun run = RunAgainst(**node, cli, c.args(**node), c.input);
    EXPECT_EQ(run.result.status, c.status);
    EXPECT_EQ(run.result.out, c.out);
    if (c.err_ends) {
      EXPECT_TRUE(run.result.err.starts_with(c.err_begins)) << run.result.err.substr(0, 200);
      EXPECT_TRUE(run.result.err.ends_with(*c.err_ends)) << run.result.err.substr(0, 200);
      EXPECT_NE(run.result.err.find(c.err_holds), std::string::npos) << run.result.err.substr(0, 400);
    } else {
      EXPECT_EQ(run.result.err, c.err_begins);
    }
    EXPECT_LT(run.result.err.size(), 16384u);
    EXPECT_LT(run.result.max_rss_kib, kMemoryBoundKiB);
  }
}

// The configuration file's text: the contexts `records` (name to the
// record's lines at its depth), in the file's order.
std::string ConfText(const std::map<std::string, std::string>& records) {
  std::string out = "{\n  \"contexts\": {";
  const char* sep = "\n";
  for (const auto& [name, record] : records) {
    out += sep + std::string("    \"") + name + "\": {\n" + record + "\n    }";
    sep = ",\n";
  }
  return out + "\n  }\n}";
}

const std::pair<std::string, std::string> kContextQ = {"q", "      \"url\": \"https://q.example.com/admin/api\""};

// The record of the session that "--url" and "--token" give a run against
// `node` (RunAgainst gives them).
std::string GivenSession(const FakeNode& node) {
  return "      \"url\": \"https://127.0.0.1:" + std::to_string(node.grpc_port()) +
         "/api\",\n"
         "      \"session\": {\n"
         "        \"accessToken\": \"t\",\n"
         "        \"refreshToken\": \"\",\n"
         "        \"expiresAt\": \"0001-01-01T00:00:00Z\",\n"
         "        \"tokenEndpoint\": \"\",\n"
         "        \"clientID\": \"\"\n"
         "      }";
}

// `text` with the date and time that begin a profile's lines (as
// "2006/01/02 15:04:05 ") written "<time> ".
std::string WithoutTimes(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    const bool stamped = line.size() > 20 && line[4] == '/' && line[7] == '/' && line[10] == ' ' &&
                         line[13] == ':' && line[16] == ':' && line[19] == ' ';
    out += stamped ? "<time> " + line.substr(20) : line;
    at = end;
  }
  return out;
}

const std::string kCpuEnabled = "<time> profile: cpu profiling enabled, cpu.pprof\n";
const std::string kCaught = "<time> profile: caught interrupt, stopping profiles\n";
const std::string kCpuDisabled = "<time> profile: cpu profiling disabled, cpu.pprof\n";

// A CPU profile written to its end: the header's first words (0, 3, 0),
// and after the samples the trailer (0, 1, 0) and the program's memory map,
// which names the binary and ends with a line break.
::testing::AssertionResult IsWholeCpuProfile(const fs::path& path) {
  const std::string bytes = ReadText(path);
  auto word = [&](size_t i) {
    uint64_t w = 0;
    if ((i + 1) * 8 <= bytes.size()) std::memcpy(&w, bytes.data() + i * 8, 8);
    return w;
  };
  if (bytes.size() < 5 * 8 || word(0) != 0 || word(1) != 3 || word(2) != 0) {
    return ::testing::AssertionFailure() << path << " has no profile header (" << bytes.size() << " bytes)";
  }
  for (size_t i = 5; (i + 3) * 8 <= bytes.size(); ++i) {
    if (word(i) != 0 || word(i + 1) != 1 || word(i + 2) != 0) continue;
    const std::string maps = bytes.substr((i + 3) * 8);
    if (maps.find("corvane-cli") != std::string::npos && maps.ends_with("\n")) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << path << " ends before its memory map (" << bytes.size() << " bytes)";
}

TEST(FaultsE2ETest, AnOversizedConfigurationFileFailsClearlyInBoundedMemory) {
  struct Case {
    std::string name;
    std::function<void(const CliRunner&)> make;  // what stands at the configuration's path
  };
  auto sparse = [](const fs::path& path, off_t size) {
    WriteText(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
  };
  const std::vector<Case> cases = {
      {"a file of 3 GiB", [&](const CliRunner& cli) { sparse(cli.config_file(), off_t{3} << 30); }},
      {"a link to a file of 3 GiB",
       [&](const CliRunner& cli) {
         sparse(cli.home() / "big.conf", off_t{3} << 30);
         fs::create_symlink(cli.home() / "big.conf", cli.config_file());
       }},
      {"a file one byte over the limit",
       [&](const CliRunner& cli) { sparse(cli.config_file(), (off_t{16} << 20) + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRunner cli;
    cli.set_timeout(std::chrono::seconds(30));
    fs::create_directories(cli.config_file().parent_path());
    c.make(cli);
    const uintmax_t size = fs::file_size(cli.config_file());
    auto r = cli.Run({"--skip-version-check", "version"});
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status, 1);
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(r->err, "corvane-cli: error: failed to load config: io.ReadAll: read " + cli.config_file().string() +
                          ": file is over the 16777216 byte limit\n");
    EXPECT_LT(r->max_rss_kib, kMemoryBoundKiB);
    EXPECT_EQ(fs::file_size(cli.config_file()), size);
  }
}

TEST(FaultsE2ETest, AnInterruptedRunStillWritesBackWhatItLearned) {
  // A call to a node that never answers, ended by a signal: the session given
  // on the command line is stored under the run's context all the same. Under
  // --profiling cpu an interrupt ends the run with the profile's lines and
  // status 0; the profile watches for no other signal.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string context;  // where the session is stored
    bool profiled = false;
    bool twice = false;  // a second signal follows the first at once
  };
  const std::vector<std::string> kProfiled = {"--profiling", "cpu", "source", "get", "1"};
  const std::vector<Case> cases = {
      {"the default context", {"source", "get", "1"}, "default"},
      {"a context named on the command line", {"--context", "work", "source", "get", "1"}, "work"},
      {"under --profiling cpu", kProfiled, "default", true},
      {"under --profiling cpu, signalled twice", kProfiled, "default", true, true},
  };
  for (const Case& c : cases) {
    for (int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(c.name + (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
      auto node = FakeNode::Start();
      ASSERT_TRUE(node) << node.error().Message();
      (*node)->Push(V0("GetSource"), fakenode::Reply::Hang());
      CliRunner cli;
      cli.set_timeout(std::chrono::seconds(30));
      WriteText(cli.config_file(), ConfText({kContextQ}));
      GroupRun run = RunAgainst(**node, cli, c.args,
                                fakenode::RunOptions{.signal = signal, .signal_when = [&](pid_t pid, const CliResult&) {
                                                       if ((*node)->Calls(V0("GetSource")).empty()) return false;
                                                       if (c.twice) ::kill(pid, signal);
                                                       return true;
                                                     }});
      EXPECT_FALSE(run.result.timed_out);
      if (c.profiled && signal == SIGINT) {
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(WithoutTimes(run.result.err), kCpuEnabled + kCaught + kCpuDisabled);
      } else {
        EXPECT_EQ(run.result.status, 1);
        const std::string lines = c.profiled ? kCpuEnabled + kCpuDisabled : "";
        EXPECT_TRUE(WithoutTimes(run.result.err).starts_with(lines + "corvane-cli: error: Canceled: "))
            << run.result.err;
      }
      if (c.profiled) {
        EXPECT_TRUE(IsWholeCpuProfile(cli.home() / "cpu.pprof"));
      }
      EXPECT_EQ(ReadText(cli.config_file()), ConfText({kContextQ, {c.context, GivenSession(**node)}}));
    }
  }
}

// The profile's stop, held by the test hook until an interrupt has come
// while the profiler's notes are kept off standard error: the command had
// already failed (its --timeout ran out), so the run keeps its error and
// status, writes back, and no line of the run or of the profile is lost.
TEST(FaultsE2ETest, AnInterruptDuringTheProfilesStopLeavesTheOutcomeOfTheCommand) {
  auto node = FakeNode::Start();
  ASSERT_TRUE(node) << node.error().Message();
  (*node)->Push(V0("GetSource"), fakenode::Reply::Hang());
  CliRunner cli;
  cli.set_timeout(std::chrono::seconds(30));
  WriteText(cli.config_file(), ConfText({kContextQ}));
  const fs::path holding = cli.home() / "holding";
  cli.SetEnv(lib::profiling::kHoldStopEnvVar, holding.string());
  GroupRun run =
      RunAgainst(**node, cli, {"--timeout", "300ms", "--profiling", "cpu", "source", "get", "1"},
                 fakenode::RunOptions{.signal = SIGINT,
                                      .signal_when = [&](pid_t, const CliResult&) { return fs::exists(holding); }});
  EXPECT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(WithoutTimes(run.result.err),
            kCpuEnabled + kCaught + kCpuDisabled + "corvane-cli: error: DeadlineExceeded: context deadline exceeded\n");
  EXPECT_TRUE(IsWholeCpuProfile(cli.home() / "cpu.pprof"));
  EXPECT_EQ(ReadText(cli.config_file()), ConfText({kContextQ, {"default", GivenSession(**node)}}));
}

// A named pipe whose writer never stops: it waits for a reader, then writes
// `head` and `body` again and again (zeros unless given) until the reader
// goes.
class EndlessFifo {
 public:
  explicit EndlessFifo(const fs::path& path, std::string head = {}, std::string body = {})
      : path_(path), head_(std::move(head)), body_(body.empty() ? std::string(65536, '\0') : std::move(body)) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    ::signal(SIGPIPE, SIG_IGN);  // the reader's end shows as EPIPE
    writer_ = std::thread([this] {
      int fd = -1;
      while (fd < 0 && !stop_) {
        fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until a reader opens it
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (fd < 0) return;
      ::fcntl(fd, F_SETFL, 0);
      // The body repeated to about 64 KiB a write.
      std::string chunk = body_;
      while (chunk.size() < 65536) chunk += body_;
      if (::write(fd, head_.data(), head_.size()) == static_cast<ssize_t>(head_.size())) {
        while (!stop_ && ::write(fd, chunk.data(), chunk.size()) > 0) {
        }
      }
      ::close(fd);
    });
  }
  ~EndlessFifo() {
    stop_ = true;
    writer_.join();
  }
  EndlessFifo(const EndlessFifo&) = delete;
  EndlessFifo& operator=(const EndlessFifo&) = delete;

 private:
  fs::path path_;
  std::string head_, body_;
  std::atomic<bool> stop_ = false;
  std::thread writer_;
};

// Files named on the command line that never end: each is read up to the
// bound of its kind, or record by record up to the bound of a record, and the
// command fails there.
TEST(FaultsE2ETest, FilesWithoutEndFailClearlyInBoundedMemory) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // "endless.fifo" is a named pipe in the working directory
    std::string err;
    std::vector<Script> script = {};
    std::string fifo_head = {}, fifo_body = {};  // what the pipe gives; zeros unless set
    std::string stdin_path = {};
    std::string out = {};
  };
  const std::string key_limit = " is over the 1048576 byte limit\n";
  const std::vector<Case> cases = {
      {"a service-account key from a device",
       {"activate-service-account", "/dev/zero"},
       "corvane-cli: error: read input config: key file /dev/zero" + key_limit},
      {"a service-account key from a pipe",
       {"activate-service-account", "endless.fifo"},
       "corvane-cli: error: read input config: key file endless.fifo" + key_limit},
      {"trait definitions to create",
       {"trait-schema", "batch-create", "/dev/zero"},
       "corvane-cli: error: read file: definitions file /dev/zero is over the 16777216 byte limit\n"},
      {"trait definitions to delete",
       {"trait-schema", "batch-delete", "--from-file", "/dev/zero"},
       "corvane-cli: error: read file: definitions file /dev/zero is over the 16777216 byte limit\n"},
      {"a Databricks profile of a new source",
       {"source", "create", "databricks", "dl", "sh", "sc", "tb", "/dev/zero"},
       "corvane-cli: error: profile file /dev/zero" + key_limit},
      {"a Databricks profile of a source to update",
       {"source", "update", "databricks", "7", "--profile", "/dev/zero"},
       "corvane-cli: error: profile file /dev/zero" + key_limit},
      {"a GCP connector's key",
       {"alpha", "connector", "create", "gcp", "G", "--service-account-key-file-path", "/dev/zero"},
       "corvane-cli: error: key file /dev/zero" + key_limit},
      {"GCS credentials",
       {"destination", "update", "gcs", "7", "--credentials-path", "/dev/zero"},
       "corvane-cli: error: read GCS credentials: credentials file /dev/zero" + key_limit,
       {Returns(V0("GetDestination"), R"(id: 7 kind: DESTINATION_KIND_GCS gcs { bucket: "b" })")}},
      {"event property value configurations",
       {"event-schema", "replace-value-configs", "nodes/n/eventSchemas/e", "k", "/dev/zero"},
       "corvane-cli: error: read header: record on line 1: record too long\n"},
      {"trait value configurations",
       {"alpha", "trait-schema", "replace-value-configs", "nodes/n/traitSchemas/t", "/dev/zero"},
       "corvane-cli: error: failed to read CSV header: record on line 1: record too long\n"},
      // Short records without end: all of them would go in one request.
      {"trait value configurations in rows without end",
       {"alpha", "trait-schema", "replace-value-configs", "nodes/n/traitSchemas/t", "endless.fifo"},
       "corvane-cli: error: failed to read CSV row: value configs are over the 16777216 byte limit of one request\n",
       {},
       "value,display_name\n",
       "a,b\n"},
      // The trait-transfer question: an answer without end is no "yes".
      {"an answer without end",
       {"match", "create", "m", "4", "17", "--trait-transfer-rename-map", "a=b"},
       "",
       {},
       {},
       {},
       "/dev/zero",
       "\nAre you sure you want to perform a trait transfer match?\n"
       "For more information please read this: https://docs.corvane.io/matches/trait-transfer\n"
       "Enter \"yes\" to confirm: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = FakeNode::Start();
    ASSERT_TRUE(node) << node.error().Message();
    for (const Script& step : c.script) step.apply(**node);
    CliRunner cli;
    cli.set_timeout(std::chrono::seconds(30));
    std::optional<EndlessFifo> fifo;
    if (std::find(c.args.begin(), c.args.end(), "endless.fifo") != c.args.end()) {
      fifo.emplace(cli.home() / "endless.fifo", c.fifo_head, c.fifo_body);
    }
    GroupRun run = RunAgainst(**node, cli, c.args, fakenode::RunOptions{.stdin_path = c.stdin_path});
    fifo.reset();
    EXPECT_EQ(run.result.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(run.result.out, c.out);
    EXPECT_EQ(run.result.err, c.err);
    EXPECT_LT(run.result.max_rss_kib, kMemoryBoundKiB);
    // Nothing reached the node beyond what the command asks before it reads.
    EXPECT_EQ(run.calls.size(), c.script.size());
  }
}

// Whether `pid` holds `path` open, in the access mode `mode` (O_RDONLY,
// O_RDWR).
bool HoldsOpen(pid_t pid, const fs::path& path, int mode) {
  std::error_code ec;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds, ec)) {
    if (fs::read_symlink(entry.path(), ec) != path) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);) {
      if (line.starts_with("flags:") && (std::stoi(line.substr(6), nullptr, 8) & O_ACCMODE) == mode) return true;
    }
  }
  return false;
}

// Whether the process is gone (or only waits to be reaped).
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  return text.empty() || (paren != std::string::npos && text.substr(paren + 2, 1) == "Z");
}

// Waits until `pid` is gone. False only at a guard against a hang that a
// process left running meets, however loaded the machine.
bool WaitUntilGone(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!Gone(pid)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A wait that only a signal ends: what the scene needs, the command, when it
// is waiting, and what it printed then.
struct Scene {
  fs::path dir;  // the test's scratch folder
  int lock_fd = -1;
};

struct SignalCase {
  std::string name;
  std::function<void(FakeNode&, CliRunner&, Scene&)> setup;
  std::function<std::vector<std::string>(const Scene&)> args;
  std::string input = {};
  std::function<bool(FakeNode&, const CliRunner&, const Scene&, pid_t)> waiting;
  std::function<void(FakeNode&, const CliRunner&, const Scene&, const CliResult&)> check;
};

// A file of identifier lines longer than one read chunk (1 MiB), so the
// first batches reach the node while the pipe stays open.
std::string IdLines() {
  std::string out;
  for (int i = 0; out.size() < (1 << 20) + 100000; ++i) out += "user" + std::to_string(i) + "@example.com\n";
  return out;
}

TEST(FaultsE2ETest, SignalsEndEveryWait) {
  const std::vector<SignalCase> cases = {
      {.name = "an upload target that takes the file and never answers",
       .setup =
           [](FakeNode& node, CliRunner& cli, Scene&) {
             ClaimOnHttps(node);
             node.SetUploadFault(HttpFault::kHang);
             WriteText(cli.home() / "data.csv", "a,b\n1,2\n");
           },
       .args = [](const Scene&) { return kIngest; },
       .waiting = [](FakeNode& node, const CliRunner&, const Scene&,
                     pid_t) { return !node.HttpExchanges().empty(); },
       .check =
           [](FakeNode& node, const CliRunner&, const Scene&, const CliResult& r) {
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(r.err, "corvane-cli: error: pkgcli.Upload: client.Do: PUT \"" + node.https_url() +
                                  "/upload/t1\": context canceled\n");
           }},
      {.name = "a push from a pipe whose writer stays",
       .setup = [](FakeNode& node, CliRunner&,
                   Scene&) { node.SetStreamDefault(fakenode::kPushSourceStream, fakenode::StatsPerBatch()); },
       .args = [](const Scene&) { return std::vector<std::string>{"source", "push", "7", "--format", "id"}; },
       .input = IdLines(),
       .waiting =
           [](FakeNode& node, const CliRunner&, const Scene&, pid_t) {
             for (const auto& call : node.Calls(fakenode::kPushSourceStream)) {
               if (call.requests.size() >= 2) return true;
             }
             return false;
           },
       .check =
           [](FakeNode&, const CliRunner&, const Scene&, const CliResult& r) {
             // The summary, with what was read before the signal.
             EXPECT_TRUE(r.out.starts_with("{\"read\":")) << r.out;
             EXPECT_NE(r.out.find("\"accepted\":"), std::string::npos) << r.out;
             EXPECT_EQ(r.err, "corvane-cli: error: batch writer: context canceled\n");
           }},
      {.name = "a bundler that hangs, with a child of its own",
       .setup =
           [](FakeNode&, CliRunner& cli, Scene& scene) {
             fs::path esbuild = scene.dir / "bin" / "esbuild";
             WriteText(esbuild, "#!/bin/sh\nsleep 600 &\necho $! > \"" + (scene.dir / "child").string() + "\"\nwait\n");
             fs::permissions(esbuild, fs::perms::owner_all);
             cli.SetEnv("PATH", (scene.dir / "bin").string() + ":/usr/bin:/bin");
           },
       .args =
           [](const Scene& scene) {
             return std::vector<std::string>{"alpha", "sdk-build", "render", "--node-modules", scene.dir.string(),
                                             "--sdk-wrapper-version", "1.0.0"};
           },
       .waiting = [](FakeNode&, const CliRunner&, const Scene& scene,
                     pid_t) { return !ReadText(scene.dir / "child").empty(); },
       .check =
           [](FakeNode&, const CliRunner&, const Scene& scene, const CliResult& r) {
             EXPECT_EQ(r.err, "corvane-cli: error: esbuild failed: context canceled\n");
             const pid_t child = std::stoi(ReadText(scene.dir / "child"));
             EXPECT_TRUE(WaitUntilGone(child)) << "the bundler's own child was left running";
           }},
      {.name = "a configuration lock that another process holds",
       .setup =
           [](FakeNode&, CliRunner& cli, Scene& scene) {
             scene.lock_fd = ::open(cli.config_file().c_str(), O_RDWR | O_CLOEXEC);
             ASSERT_GE(scene.lock_fd, 0);
             ASSERT_EQ(::flock(scene.lock_fd, LOCK_EX), 0);
           },
       .args =
           [](const Scene&) {
             return std::vector<std::string>{"alpha", "config", "set-context", "p", "p.example.com"};
           },
       // The file is read under its lock, so the run waits before it loads.
       .waiting = [](FakeNode&, const CliRunner& cli, const Scene&,
                     pid_t pid) { return HoldsOpen(pid, cli.config_file(), O_RDONLY); },
       .check =
           [](FakeNode&, const CliRunner& cli, const Scene&, const CliResult& r) {
             EXPECT_EQ(r.err, "corvane-cli: error: failed to load config: os.OpenFile: lock " +
                                  cli.config_file().string() + ": context canceled\n");
           }},
  };
  const std::string conf = "{\n  \"contexts\": {\n    \"q\": {\n      \"url\": \"https://q.example.com/admin/api\"\n"
                           "    }\n  }\n}";
  for (const SignalCase& c : cases) {
    for (int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(c.name + (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
      auto node = FakeNode::Start();
      ASSERT_TRUE(node) << node.error().Message();
      CliRunner cli;
      cli.set_timeout(std::chrono::seconds(30));
      WriteText(cli.config_file(), conf);
      Scene scene{.dir = cli.home() / "scene"};
      fs::create_directories(scene.dir);
      c.setup(**node, cli, scene);
      GroupRun run = RunAgainst(**node, cli, c.args(scene),
                                fakenode::RunOptions{.stdin_text = c.input,
                                                     .keep_stdin_open = true,
                                                     .signal = signal,
                                                     .signal_when = [&](pid_t pid, const CliResult&) {
                                                       return c.waiting(**node, cli, scene, pid);
                                                     }});
      if (scene.lock_fd >= 0) ::close(scene.lock_fd);
      EXPECT_FALSE(run.result.timed_out);
      EXPECT_EQ(run.result.status, 1);
      // A bound that only a hang exceeds; the signal is meant to end the run
      // at once.
      ASSERT_TRUE(run.result.after_signal.has_value());
      EXPECT_LT(*run.result.after_signal, std::chrono::seconds(10));
      // The run writes back the session it was given, unless the signal
      // ended its wait for a lock that another process holds.
      EXPECT_EQ(ReadText(cli.config_file()),
                scene.lock_fd >= 0 ? conf : ConfText({kContextQ, {"default", GivenSession(**node)}}));
      c.check(**node, cli, scene, run.result);
    }
  }
}

// A configuration whose one context calls the node with a session that has
// expired, so the first call renews it at the node's token endpoint.
// The token endpoint is the node's unless given.
std::string ExpiredSessionConfig(FakeNode& node, const std::string& token_endpoint = "") {
  return R"({"contexts":{"default":{"url":"https://127.0.0.1:)" + std::to_string(node.grpc_port()) +
         R"(/api","session":{"accessToken":"old","refreshToken":"rt","expiresAt":"2020-01-01T00:00:00Z",)"
         R"("tokenEndpoint":")" + (token_endpoint.empty() ? node.http_url() + "/oauth/token" : token_endpoint) +
         R"(","clientID":"cli"}}}})";
}

// Writes an `esbuild` that runs `body` into the scene and puts it first in
// PATH.
void FakeBundler(CliRunner& cli, const fs::path& dir, const std::string& body) {
  fs::path esbuild = dir / "bin" / "esbuild";
  WriteText(esbuild, "#!/bin/sh\n" + body + "\n");
  fs::permissions(esbuild, fs::perms::owner_all);
  cli.SetEnv("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
}

// The "expiresAt" of the stored session.
std::string StoredExpiry(const CliRunner& cli) {
  const std::string conf = ReadText(cli.config_file());
  const std::string key = R"("expiresAt": ")";
  size_t at = conf.find(key);
  if (at == std::string::npos) return "no expiresAt in: " + conf;
  at += key.size();
  return conf.substr(at, conf.find('"', at) - at);
}

size_t TokenRequests(const FakeNode& node) {
  auto exchanges = node.HttpExchanges();
  return std::count_if(exchanges.begin(), exchanges.end(),
                       [](const fakenode::HttpExchange& e) { return e.path.ends_with("/oauth/token"); });
}

// A port of the loopback address that refuses every connection: bound but
// never listening, for as long as the object lives.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), size), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A token endpoint on the loopback address that answers every request with
// `answer`, the first `slow` bytes of its header written one at a time
// `every` apart and the rest at once.
class TricklingTokenEndpoint {
 public:
  TricklingTokenEndpoint(std::string answer, size_t slow, std::chrono::milliseconds every)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), slow_(slow), every_(every) {
    reply_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), size), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    port_ = ntohs(addr.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  ~TricklingTokenEndpoint() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }
  TricklingTokenEndpoint(const TricklingTokenEndpoint&) = delete;
  TricklingTokenEndpoint& operator=(const TricklingTokenEndpoint&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/oauth/token"; }

 private:
  // One request at a time; the short waits only bound how late the
  // endpoint sees that it must stop.
  void Serve(const std::stop_token& stop) {
    pollfd listening = {.fd = fd_, .events = POLLIN, .revents = 0};
    while (!stop.stop_requested()) {
      if (::poll(&listening, 1, 10) <= 0) continue;
      int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      if (ReadRequest(conn)) {
        for (size_t i = 0; i < slow_ && !stop.stop_requested(); ++i) {
          if (::send(conn, &reply_[i], 1, MSG_NOSIGNAL) != 1) break;
          std::this_thread::sleep_for(every_);
        }
        ssize_t ignored = ::send(conn, reply_.data() + slow_, reply_.size() - slow_, MSG_NOSIGNAL);
        (void)ignored;
      }
      ::close(conn);
    }
  }

  // Reads a request's header and the body its Content-Length gives.
  static bool ReadRequest(int conn) {
    std::string got;
    char buf[4096];
    size_t end = std::string::npos;
    size_t length = 0;
    while (end == std::string::npos || got.size() < end + 4 + length) {
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<size_t>(n));
      if (end == std::string::npos && (end = got.find("\r\n\r\n")) != std::string::npos) {
        std::string head = got.substr(0, end);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
          length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        }
      }
    }
    return true;
  }

  int fd_;
  size_t slow_;
  std::chrono::milliseconds every_;
  std::string reply_;
  int port_ = 0;
  std::jthread thread_;
};

// Token endpoints and a bundler that answer without end or never, and a node
// that is not there: the run ends by itself with a clear error, exit 1, in
// bounded memory. A token whose lifetime no time can hold lasts as long as a
// time can; the next run reads that expiry back and does not renew the token
// again.
TEST(FaultsE2ETest, TokenEndpointsAndTheBundlerAreBounded) {
  struct Case {
    std::string name;
    std::function<void(FakeNode&, CliRunner&, const fs::path& dir)> setup;
    std::function<std::vector<std::string>(const fs::path& dir)> args;
    std::string input = {};
    int status = 1;
    std::string out = {};
    std::function<std::string(FakeNode&)> err = nullptr;  // none: nothing
    // In place of `err`: the texts of which the run writes one, whole.
    std::function<std::vector<std::string>(FakeNode&)> err_one_of = nullptr;
    std::function<void(FakeNode&, const CliRunner&, const fs::path& dir)> check = nullptr;
    int runs = 1;  // more to meet a race: each run must end the same way
  };
  const std::vector<std::string> kRender = {"alpha", "sdk-build", "render", "--sdk-wrapper-version", "1.0.0",
                                            "--node-modules"};
  const std::vector<std::string> kCurrent = {"account", "current"};
  // The latest time a time point holds, and the zero time of no expiry.
  constexpr char kLatest[] = "2262-04-11T23:47:16.854775807Z";
  constexpr char kUnset[] = "0001-01-01T00:00:00Z";
  // The session renewed with a token answer whose "expires_in" is
  // `expires_in` (none when empty), in the zone `tz`.
  auto renewed = [&](std::string name, std::string expires_in, std::string stored, std::string tz = "UTC") {
    std::string answer = R"({"access_token":"renewed-at","token_type":"Bearer","refresh_token":"renewed-rt")";
    if (!expires_in.empty()) answer += R"(,"expires_in":)" + expires_in;
    answer += "}";
    return Case{
        .name = std::move(name),
        .setup =
            [answer, tz](FakeNode& node, CliRunner& cli, const fs::path&) {
              node.SetTokenAnswer(answer);
              cli.SetEnv("TZ", tz);
            },
        .args = [&](const fs::path&) { return kCurrent; },
        .status = 0,
        .out = "{}\n",
        .check =
            [&, stored](FakeNode& node, const CliRunner& cli, const fs::path&) {
              EXPECT_EQ(StoredExpiry(cli), stored);
              auto again = cli.Run({"--skip-version-check", "account", "current"});
              ASSERT_TRUE(again) << again.error().Message();
              EXPECT_EQ(again->status, 0) << again->err;
              EXPECT_EQ(TokenRequests(node), 1u) << "the next run renewed the token again";
              auto calls = node.Calls(V0("GetCurrentAccount"));
              ASSERT_EQ(calls.size(), 2u);
              EXPECT_EQ(calls[1].Header("authorization"), "Bearer renewed-at");
              EXPECT_EQ(StoredExpiry(cli), stored);
            }};
  };
  // Its header takes 4 s to come, twice the stall limit the row sets.
  const TricklingTokenEndpoint trickling(
      R"({"access_token":"renewed-at","token_type":"Bearer","refresh_token":"renewed-rt","expires_in":3600})", 16,
      std::chrono::milliseconds(250));
  // The admin calls wait for a connection until their deadline.
  const RefusingPort refusing;
  auto at_refusing_port = [&](FakeNode&, CliRunner& cli, const fs::path&) {
    WriteText(cli.config_file(), R"({"contexts":{"default":{"url":"https://127.0.0.1:)" +
                                     std::to_string(refusing.port()) + R"(/api","session":{"accessToken":"t"}}}})");
  };
  auto deadline_exceeded = [](FakeNode&) {
    return std::string("corvane-cli: error: DeadlineExceeded: context deadline exceeded\n");
  };
  const std::vector<Case> cases = {
      renewed("a lifetime past what a time can hold", "9999999999", kLatest),
      renewed("the largest lifetime a count of seconds holds", "9223372036854775807", kLatest),
      renewed("a lifetime past the largest count of seconds", "9223372036854775808", kLatest),
      renewed("a lifetime no integer holds, stored in a zone east of UTC", "1e300",
              "2262-04-12T05:17:16.854775807+05:30", "<+0530>-5:30"),
      renewed("a lifetime past any count of seconds, as text", R"("99999999999999999999")", kLatest),
      renewed("a lifetime of 0: no expiry", "0", kUnset),
      renewed("no lifetime: no expiry", "", kUnset),
      {.name = "a node that is not there, with a --timeout of -1s",
       .setup = at_refusing_port,
       .args = [](const fs::path&) { return std::vector<std::string>{"--timeout", "-1s", "account", "current"}; },
       .err = deadline_exceeded},
      {.name = "a node that is not there, with the shortest --timeout",
       .setup = at_refusing_port,
       .args =
           [](const fs::path&) {
             return std::vector<std::string>{"--timeout", "-9223372036854775808ns", "account", "current"};
           },
       .err = deadline_exceeded},
      {.name = "a token answer without end",
       .setup = [](FakeNode& node, CliRunner&, const fs::path&) { node.SetTokenFault(HttpFault::kEndless); },
       .args = [](const fs::path&) { return std::vector<std::string>{"account", "current"}; },
       .err =
           [](FakeNode&) {
             return "corvane-cli: error: Unauthenticated: transport: per-RPC creds failed due to error: "
                    "t.tokenSource.Token: tokenSource.Token: oauth2: cannot fetch token: 200 OK: answer larger "
                    "than 1048576 bytes\n";
           }},
      {.name = "a token endpoint that never answers, when a push opens its stream",
       .setup = [](FakeNode& node, CliRunner&, const fs::path&) { node.SetTokenFault(HttpFault::kHang); },
       .args = [](const fs::path&) { return std::vector<std::string>{"source", "push", "7", "--format", "id"}; },
       .input = "ann@example.com\n",
       .err =
           [](FakeNode& node) {
             return "corvane-cli: error: Unauthenticated: batch writer: group.Wait: StreamPipeline.run: "
                    "writer.Write: writer: client.PushSourceStream: rpc error: code = Unauthenticated desc = "
                    "transport: per-RPC creds failed due to error: t.tokenSource.Token: tokenSource.Token: POST \"" +
                    node.http_url() +
                    "/oauth/token\": no data moved for 20s\n";
           }},
      // The bytes of a header move as those of a body do: no stall.
      {.name = "a token endpoint that trickles its answer's header over longer than the stall limit",
       .setup =
           [&](FakeNode& node, CliRunner& cli, const fs::path&) {
             WriteText(cli.config_file(), ExpiredSessionConfig(node, trickling.url()));
             cli.SetEnv(lib::oauth2::kTokenStallTimeoutEnvVar, "2s");
           },
       // The call's deadline, far past the header's 4 s.
       .args = [](const fs::path&) { return std::vector<std::string>{"--timeout", "60s", "account", "current"}; },
       .status = 0,
       .out = "{}\n",
       .check =
           [](FakeNode& node, const CliRunner& cli, const fs::path&) {
             auto calls = node.Calls(V0("GetCurrentAccount"));
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls[0].Header("authorization"), "Bearer renewed-at");
             EXPECT_NE(ReadText(cli.config_file()).find(R"("refreshToken": "renewed-rt")"), std::string::npos);
           }},
      // libcurl's own timer, set from the time left, often fires a hair
      // before the context ends: a run reads as the context's deadline, met
      // in the token's request or, on a loaded machine whose run came that
      // far only then, at another step of the call.
      {.name = "a token endpoint that never answers, within a short --timeout",
       .setup = [](FakeNode& node, CliRunner&, const fs::path&) { node.SetTokenFault(HttpFault::kHang); },
       .args = [](const fs::path&) { return std::vector<std::string>{"--timeout", "1s", "account", "current"}; },
       .err_one_of =
           [&](FakeNode& node) {
             return std::vector<std::string>{
                 "corvane-cli: error: Unauthenticated: transport: per-RPC creds failed due to error: "
                 "t.tokenSource.Token: tokenSource.Token: POST \"" +
                     node.http_url() + "/oauth/token\": context deadline exceeded\n",
                 deadline_exceeded(node)};
           },
       .runs = 10},
      // The bound of the whole request, shortened from its minute.
      {.name = "a token endpoint that trickles its answer, when a push opens its stream",
       .setup =
           [](FakeNode& node, CliRunner& cli, const fs::path&) {
             node.SetTokenFault(HttpFault::kTrickle);
             cli.SetEnv(lib::oauth2::kTokenRequestTimeoutEnvVar, "3s");
           },
       .args = [](const fs::path&) { return std::vector<std::string>{"source", "push", "7", "--format", "id"}; },
       .input = "ann@example.com\n",
       .err =
           [](FakeNode& node) {
             return "corvane-cli: error: Unauthenticated: batch writer: group.Wait: StreamPipeline.run: "
                    "writer.Write: writer: client.PushSourceStream: rpc error: code = Unauthenticated desc = "
                    "transport: per-RPC creds failed due to error: t.tokenSource.Token: tokenSource.Token: POST \"" +
                    node.http_url() + "/oauth/token\": not finished within 3s\n";
           },
       .check = [](FakeNode& node, const CliRunner&,
                   const fs::path&) { EXPECT_TRUE(node.Calls(fakenode::kPushSourceStream).empty()); }},
      {.name = "a bundler that writes its script without end",
       .setup = [](FakeNode&, CliRunner& cli, const fs::path& dir) { FakeBundler(cli, dir, "exec cat /dev/zero"); },
       .args =
           [&](const fs::path& dir) {
             std::vector<std::string> args = kRender;
             args.push_back(dir.string());
             return args;
           },
       .err = [](FakeNode&) {
         return std::string("corvane-cli: error: esbuild failed: standard output larger than 8388608 bytes\n");
       }},
      {.name = "a bundler whose report has no end, with a child of its own",
       .setup =
           [](FakeNode&, CliRunner& cli, const fs::path& dir) {
             const std::string child = (dir / "child").string();
             FakeBundler(cli, dir, "sleep 600 &\necho $! > \"" + child + "\"\nexec cat /dev/zero >&2");
           },
       .args =
           [&](const fs::path& dir) {
             std::vector<std::string> args = kRender;
             args.push_back(dir.string());
             return args;
           },
       .err = [](FakeNode&) {
         return std::string("corvane-cli: error: esbuild failed: standard error larger than 1048576 bytes\n");
       },
       .check =
           [](FakeNode&, const CliRunner&, const fs::path& dir) {
             const pid_t child = std::stoi(ReadText(dir / "child"));
             EXPECT_TRUE(WaitUntilGone(child)) << "the bundler's own child was left running";
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = FakeNode::Start();
    ASSERT_TRUE(node) << node.error().Message();
    CliRunner cli;
    // Only a run that never ends meets this.
    cli.set_timeout(std::chrono::seconds(90));
    cli.SetEnv("SSL_CERT_FILE", (*node)->cert_file().string());
    WriteText(cli.config_file(), ExpiredSessionConfig(**node));
    const fs::path dir = cli.home() / "scene";
    fs::create_directories(dir);
    c.setup(**node, cli, dir);
    std::vector<std::string> args = {"--skip-version-check"};
    for (const std::string& a : c.args(dir)) args.push_back(a);
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      auto result = cli.Run(args, c.input);
      ASSERT_TRUE(result) << result.error().Message();
      EXPECT_FALSE(result->timed_out);
      EXPECT_EQ(result->status, c.status);
      EXPECT_EQ(result->out, c.out);
      if (c.err_one_of) {
        EXPECT_THAT(result->err, ::testing::AnyOfArray(c.err_one_of(**node)));
      } else {
        EXPECT_EQ(result->err, c.err ? c.err(**node) : "");
      }
      EXPECT_LT(result->max_rss_kib, kMemoryBoundKiB);
      if (c.check) c.check(**node, cli, dir);
    }
  }
}

TEST(FaultsE2ETest, AnInterruptedRunKeepsTheTokensItRenewed) {
  // The first call renews the expired session at the node's token endpoint,
  // then waits on a node that never answers until a signal ends the run: the
  // renewed tokens are written back, or the user would be logged out. Under
  // --profiling cpu too, where an interrupt ends the run with status 0.
  for (bool profiled : {false, true}) {
    for (int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(profiled ? "profiled, " : "") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
      auto node = FakeNode::Start();
      ASSERT_TRUE(node) << node.error().Message();
      (*node)->Push(V0("GetSource"), fakenode::Reply::Hang());
      (*node)->SetTokenAnswer(
          R"({"access_token":"renewed-at","token_type":"Bearer","refresh_token":"renewed-rt","expires_in":3600})");
      CliRunner cli;
      cli.set_timeout(std::chrono::seconds(30));
      cli.SetEnv("SSL_CERT_FILE", (*node)->cert_file().string());
      WriteText(cli.config_file(), ExpiredSessionConfig(**node));
      std::vector<std::string> args = {"--skip-version-check", "source", "get", "1"};
      if (profiled) args.insert(args.begin() + 1, {"--profiling", "cpu"});
      auto result = cli.Run(args, fakenode::RunOptions{.signal = signal, .signal_when = [&](pid_t, const CliResult&) {
                                                         return !(*node)->Calls(V0("GetSource")).empty();
                                                       }});
      ASSERT_TRUE(result) << result.error().Message();
      EXPECT_FALSE(result->timed_out);
      if (profiled && signal == SIGINT) {
        EXPECT_EQ(result->status, 0);
        EXPECT_EQ(WithoutTimes(result->err), kCpuEnabled + kCaught + kCpuDisabled);
      } else {
        EXPECT_EQ(result->status, 1);
        const std::string lines = profiled ? kCpuEnabled + kCpuDisabled : "";
        EXPECT_TRUE(WithoutTimes(result->err).starts_with(lines + "corvane-cli: error: Canceled: ")) << result->err;
      }
      if (profiled) {
        EXPECT_TRUE(IsWholeCpuProfile(cli.home() / "cpu.pprof"));
      }
      const std::string saved = ReadText(cli.config_file());
      EXPECT_NE(saved.find(R"("accessToken": "renewed-at")"), std::string::npos) << saved;
      EXPECT_NE(saved.find(R"("refreshToken": "renewed-rt")"), std::string::npos) << saved;
      EXPECT_EQ(saved.find("2020-01-01T00:00:00Z"), std::string::npos) << "the old expiry was kept: " << saved;
    }
  }
}

}  // namespace
}  // namespace corvane::tests::e2e
