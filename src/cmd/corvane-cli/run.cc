#include "cmd/corvane-cli/run.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/text_format.h>
#include <grpcpp/support/status.h>

#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/config/context.h"
#include "cmd/corvane-cli/cli/root.h"
#include "cmd/corvane-cli/cli/version.h"
#include "google/rpc/status.pb.h"
#include "lib/cli/escape.h"
#include "lib/context/signal.h"
#include "lib/profiling/profiling.h"

namespace corvane::cli {
namespace {

using lib::errors::Error;
using lib::errors::Result;

// Makes the folder `dir` and every missing folder above it with mode 0700.
// Folders that exist keep the mode their owner gave them.
Error MakeConfigDirs(const std::filesystem::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
  std::filesystem::path prefix;
  for (const std::filesystem::path& part : dir) {
    prefix /= part;
    if (prefix == prefix.root_path()) continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return lib::errors::New("mkdir {}: {}", prefix.string(), lib::errors::SystemText(errno));
    }
  }
  return Error();
}

// The path of "corvane/cli.conf" under the XDG configuration home. A relative
// XDG_CONFIG_HOME is not a configuration home: it would depend on the working
// folder.
Result<std::string> ConfigFilePath() {
  std::filesystem::path home;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    home = xdg;
    if (!home.is_absolute()) return lib::errors::Fail(lib::errors::New("path in $XDG_CONFIG_HOME is relative"));
  } else if (const char* user_home = std::getenv("HOME"); user_home != nullptr && *user_home != '\0') {
    home = std::filesystem::path(user_home) / ".config";
  } else {
    return lib::errors::Fail(lib::errors::New("neither $XDG_CONFIG_HOME nor $HOME are defined"));
  }
  std::filesystem::path dir = home / "corvane";
  if (Error err = MakeConfigDirs(dir)) return lib::errors::Fail(err);
  return (dir / "cli.conf").string();
}

// A command failure that carries a gRPC status, shown as "Code: message" and,
// when the status has details, a further line listing them. The message's
// own line breaks stay (the printer lines its lines up under the first);
// every other character that does not print is escaped.
class FormattedStatus final : public lib::errors::ErrorNode {
 public:
  explicit FormattedStatus(grpc::Status status) : status_(std::move(status)) {}
  std::string Message() const override {
    std::string text = lib::errors::CodeName(static_cast<lib::errors::Code>(status_.error_code())) + ": " +
                       lib::cli::EscapeNonPrinting(status_.error_message(), "\n");
    google::rpc::Status proto;
    if (status_.error_details().empty() || !proto.ParseFromString(status_.error_details()) ||
        proto.details_size() == 0) {
      return text;
    }
    std::string details;
    for (const google::protobuf::Any& any : proto.details()) {
      if (!details.empty()) details += ' ';
      details += lib::cli::EscapeNonPrinting(DetailText(any));
    }
    return text + "\n[" + details + "]";
  }

 private:
  static std::string DetailText(const google::protobuf::Any& any) {
    std::string type_name = any.type_url().substr(any.type_url().rfind('/') + 1);
    const google::protobuf::Descriptor* desc =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(type_name);
    if (desc == nullptr) return "proto: not found: " + type_name;
    std::unique_ptr<google::protobuf::Message> msg(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(desc)->New());
    if (!any.UnpackTo(msg.get())) return "proto: cannot parse invalid wire-format data";
    google::protobuf::TextFormat::Printer printer;
    printer.SetSingleLineMode(true);
    std::string out;
    printer.PrintToString(*msg, &out);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  grpc::Status status_;
};

Error FormattedErr(Error err) {
  if (!err) return err;
  auto status = lib::errors::StatusOf(err);
  if (!status) return err;
  return Error(std::make_shared<FormattedStatus>(*status));
}

Error Run(lib::cli::Parser& parser, const lib::cli::ParseOutcome& outcome, const Cli& cli) {
  auto notify = lib::context::NotifyContext(lib::context::Background(), {SIGINT, SIGTERM});
  if (!notify) return notify.error();
  auto [root, stop] = std::move(*notify);
  struct Release {
    lib::context::CancelFunc stop;
    ~Release() { stop(); }
  } release{stop};

  auto path = ConfigFilePath();
  if (!path) return lib::errors::Wrap(path.error(), "failed to get config file path");
  auto config = config::ManagedConfig::Load(*path, cli.context.value, root);
  if (!config) return lib::errors::Wrap(config.error(), "failed to load config");

  lib::profiling::StopFunc stop_profiling = [] {};
  bool interrupted = false;
  Error run_err = [&]() -> Error {
    auto ctx = CliContext::New(cli, root, &*config);
    if (!ctx) return lib::errors::Wrap(ctx.error(), "failed to create CLI context");
    stop_profiling = lib::profiling::Start(cli.profiling);
    Error err = FormattedErr(parser.Run(outcome, **ctx));
    // The command is over: an interrupt from here on leaves its outcome as
    // it is.
    interrupted = lib::profiling::InterruptCaught();
    return err;
  }();
  // An interrupted run writes back too (a session given on the command line,
  // a token refreshed or a login finished are kept); only a wait for the lock
  // of another run ends on the signal.
  Error dump_err = config->Dump(root);
  // The profile stops after the write-back, so that an interrupt it caught
  // ends the run as an interrupt does without it, and the "disabled" line is
  // the profile's last.
  stop_profiling();
  // An interrupt that the profile caught while the command ran ends a
  // profiled run with status 0 and without the error it made the command
  // end with. A write-back that failed still fails the run.
  if (interrupted) return dump_err;
  return lib::errors::Join({run_err, dump_err});
}

}  // namespace

int Main(const std::vector<std::string>& args) {
  lib::cli::Parser parser(kProgramName, Description());
  Cli cli;
  cli.Declare(parser.root());
  DeclareCommands(parser.root());
  lib::cli::ParseOutcome outcome = parser.Parse(args);
  if (outcome.exit_status) return *outcome.exit_status;
  if (Error err = Run(parser, outcome, cli)) {
    // Error texts hold text from the node; only the program's own line
    // breaks stay.
    parser.PrintError(lib::cli::EscapeNonPrinting(err.Message(), "\n"));
    return 1;
  }
  return 0;
}

}  // namespace corvane::cli
