// `source push`: profile records from a file (or standard input) streamed to
// one source of the node.
#include <unistd.h>

#include <cstdio>

#include "admin/v0/node_manager.rpc.h"
#include "client/admin/node/node_client.h"
#include "cmd/corvane-cli/cli/commands/source/families.h"
#include "cmd/corvane-cli/cli/commands/source/push/push.h"
#include "cmd/corvane-cli/cli/commands/source/source.h"

namespace corvane::cli::commands::source {
namespace {

namespace rpc = client::admin::rpc;

struct SourceAPIPushCmd {
  int32_t id = 0;
  InputFile file;
  bool fail_fast = false;
  std::string format = "jsonl";
  int32_t n_requests = 1;
  Duration refresh_interval = std::chrono::minutes(5);

  void Declare(Command& c) {
    DeclareSourceID(c, &id);
    c.Flag("file", &file).Placeholder("<path>").Default("-").Help("File path to stream profiles from.");
    c.Flag("fail-fast", &fail_fast).Negatable().Default("false").Help("Stop and exit on first batch push failure.");
    c.Flag("format", &format)
        .Default("jsonl")
        .Enum({"jsonl", "id", "csv"})
        .Help("Format to use to push profiles (defaults to jsonl).");
    c.Flag("n-requests", &n_requests)
        .Placeholder("<n>")
        .Default("1")
        .Help("Number of concurrent push requests. Defaults to 1.");
    c.Flag("refresh-interval", &refresh_interval)
        .Placeholder("<n>")
        .Default("5m")
        .Help("gRPC stream refresh interval in minutes. Defaults to 5.(Experimental)");
  }

  // Run by the parser once the flags are set, so nothing is read or sent.
  // The interval paces the streams; one that is not positive would never (or
  // always) refresh.
  errors::Error Validate() const {
    if (refresh_interval.count() <= 0) return errors::New("RefreshInterval must be greater than 0");
    return errors::Error();
  }

  // The input is closed on every way out, the refused count included;
  // nothing is read or sent then.
  errors::Error Run(CliContext& ctx) {
    errors::Error err = n_requests < 1 ? errors::New("NRequests cannot be lower than 1") : Stream(ctx);
    file.Close();
    return err;
  }

  errors::Error Stream(CliContext& ctx) {
    if (!file.file) return errors::New("read {}: file already closed", file.path);
    // A closed standard input fails here, before anything is sent.
    if (errors::Error err = push::CheckReadable(::fileno(file.file.get()), file.path)) return err;

    const lib::context::Context& root = ctx.ContextWithoutTimeout();
    auto client = ctx.Client();
    if (!client) return client.error();
    client::admin::NodeClient* node = *client;
    push::StreamOpener open = [node, &root]() {
      return client::admin::OpenStream(node->clients(), rpc::v0::PushSourceStream,
                                       [&](grpc::ClientContext* call) { return node->PrepareCall(root, call); });
    };
    const push::PushOptions options{
        .source_id = id, .format = format, .fail_fast = fail_fast, .refresh_interval = refresh_interval};
    const push::PushOutput output{
        .out = [&ctx](std::string_view text) { return ctx.Print(text); },
        .err =
            [](std::string_view line) {
              std::fwrite(line.data(), 1, line.size(), stderr);
              std::fflush(stderr);
            },
    };
    // A pipe whose writer never ends holds the push only until an interrupt.
    auto input = push::InterruptibleReader(::fileno(file.file.get()), root);
    return push::Push(root, std::move(input), std::move(open), options, output);
  }
};

}  // namespace

void DeclarePush(Command& source) {
  source.Leaf<SourceAPIPushCmd, CliContext>("push", "Push profiles to an API Source.");
}

}  // namespace corvane::cli::commands::source
