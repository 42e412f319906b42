// `alpha sdk-build`: builds of the SDK wrapper that the node renders, bundles
// and publishes under an integration, and the local `render`.
#include "cmd/corvane-cli/cli/commands/alpha/sdk_build/sdk_build.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/sdk_build/group.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/context/context.h"
#include "lib/timex/duration.h"
#include "lib/wait/wait.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using lib::errors::Result;
namespace sdk = lib::sdktemplate;
namespace v1 = ::corvane::admin::v1alpha;

// How long `--wait` polls a build, and how often.
constexpr std::chrono::seconds kPollInterval(5);
constexpr std::chrono::seconds kPollTimeout(600);

// The schema marks FAILED deprecated, yet a build can still end in it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
constexpr v1::SDKBuild::Status kFailed = v1::SDKBuild::FAILED;
#pragma GCC diagnostic pop

void PrintErr(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// Follows a build until it is published, failed or cancelled, printing it
// then. Each status call ends when the whole wait does.
Error PollSDKBuild(CliContext& ctx, const std::string& name) {
  PrintErr("Waiting for build " + name + " ...\n");
  auto [wait_ctx, cancel] = lib::context::WithTimeout(ctx.ContextWithoutTimeout(), kPollTimeout);
  v1::GetSDKBuildRequest request;
  request.set_name(name);
  Error outcome;
  Error polled = lib::wait::PollImmediate(kPollInterval, kPollTimeout, [&]() -> Result<bool> {
    auto build = ctx.CallIn(wait_ctx, rpc::v1::GetSDKBuild, request);
    if (!build) {
      if (lib::errors::Is(wait_ctx.Err(), lib::context::ErrDeadlineExceeded())) {
        return lib::errors::Fail(lib::wait::ErrWaitTimeout());
      }
      return lib::errors::Fail(build.error());
    }
    switch (build->status()) {
      case v1::SDKBuild::PUBLISHED:
        outcome = PrintMessage(ctx, *build);
        return true;
      case kFailed:
        if (Error err = PrintMessage(ctx, *build)) return lib::errors::Fail(err);
        outcome = lib::errors::New("SDK build failed");
        return true;
      case v1::SDKBuild::CANCELLED:
        if (Error err = PrintMessage(ctx, *build)) return lib::errors::Fail(err);
        outcome = lib::errors::New("SDK build was cancelled");
        return true;
      default:
        return false;
    }
  });
  cancel();
  if (polled) return polled;
  return outcome;
}

// The create or promote answer: followed with --wait, else printed.
Error SubmitOrPrint(CliContext& ctx, const Result<v1::SDKBuild>& build, bool wait) {
  if (!build) return build.error();
  if (wait) return PollSDKBuild(ctx, build->name());
  return PrintMessage(ctx, *build);
}

// Writes the example configuration file; an existing path needs --force.
Error WriteExampleConfig(CliContext& ctx, const std::string& path, bool force) {
  struct stat st;
  if (!force && ::stat(path.c_str(), &st) == 0) {
    return lib::errors::New("file {} already exists, use --force to overwrite", path);
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return lib::errors::Wrap(lib::errors::New("open {}: {}", path, SystemReason(errno)), "create config file");
  }
  std::string text = sdk::ExampleConfigText();
  size_t done = 0;
  Error failed;
  while (done < text.size() && !failed) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = lib::errors::New("write {}: {}", path, SystemReason(errno));
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (::close(fd) != 0 && !failed) failed = lib::errors::New("close {}: {}", path, SystemReason(errno));
  if (failed) return lib::errors::Wrap(failed, "write config file");
  return ctx.Print("Wrote example config to " + path + "\n");
}

// The configuration keys that the node fills in itself but that are set,
// sorted.
std::vector<std::string> ServerSuppliedFields(const sdk::FileConfig& c) {
  std::vector<std::string> keys;
  const std::pair<const char*, const std::string*> fields[] = {
      {"site", &c.site},
      {"node", &c.node},
      {"integration", &c.integration},
      {"tcfeu_vendor_id", &c.tcfeu_vendor_id},
      {"tcfca_vendor_id", &c.tcfca_vendor_id},
  };
  for (const auto& [key, value] : fields) {
    if (!value->empty()) keys.emplace_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The timeout text as a duration message; an empty text gives none.
Result<std::optional<google::protobuf::Duration>> ProtoTimeout(const sdk::FileConfig& c) {
  if (c.timeout.empty()) return std::optional<google::protobuf::Duration>();
  auto d = lib::timex::ParseDuration(c.timeout);
  if (!d) return lib::errors::Fail(lib::errors::Wrap(d.error(), "parse timeout"));
  google::protobuf::Duration out;
  out.set_seconds(d->count() / 1000000000);
  out.set_nanos(static_cast<int32_t>(d->count() % 1000000000));
  return std::optional<google::protobuf::Duration>(out);
}

v1::SDKBuild::Config::GeoRouting GeoRouting(const std::string& mode) {
  static const WordTable<v1::SDKBuild::Config::GeoRouting> table = {
      {"regional", v1::SDKBuild::Config::REGIONAL}, {"multi-region", v1::SDKBuild::Config::MULTI_REGION}};
  const auto* v = table.Find(mode);
  return v ? *v : v1::SDKBuild::Config::GEO_ROUTING_UNSPECIFIED;
}

v1::SDKBuild::Config::EidDelivery EidDelivery(const std::string& mode) {
  static const WordTable<v1::SDKBuild::Config::EidDelivery> table = {{"none", v1::SDKBuild::Config::NONE},
                                                                      {"rtd", v1::SDKBuild::Config::RTD},
                                                                      {"ppid", v1::SDKBuild::Config::PPID}};
  const auto* v = table.Find(mode);
  return v ? *v : v1::SDKBuild::Config::EID_DELIVERY_UNSPECIFIED;
}

struct SDKBuildCreateCmd {
  std::string parent;
  std::string host;
  SdkBundleFlags bundle;
  bool is_primary = false;
  bool wait = false;
  std::optional<InputFile> from_file;
  std::string config;
  bool force = false;

  void Declare(Command& c) {
    c.Arg("parent", &parent)
        .Optional()
        .Help("Parent integration resource name. ex: nodes/my-node/integrations/00000000-0000-0000-0000-000000000000");
    c.Arg("host", &host).Optional().Help("Host the SDK connects to. ex: " + std::string(sdk::kExampleHost));
    bundle.Declare(c);
    c.Flag("is-primary", &is_primary).Help("Publish as the primary (unversioned) file.");
    c.Flag("wait", &wait).Default("false").Help("Wait for the build to complete.");
    c.Flag("from-file", &from_file)
        .Help("Path to a bundle config JSON. Overrides the config flags; parent, host and --is-primary stay on the "
              "command line.");
    c.Flag("config", &config).Help("Write an example JSON config file to the given path and exit.");
    c.Flag("force", &force).Short('f').Help("Overwrite the config file if it already exists (used with --config).");
  }

  // The file alone, or the flags with the host argument.
  Result<sdk::FileConfig> BundleConfig() {
    if (from_file) {
      // Read again by name: the name the parser opened, "~" expanded.
      std::string path = from_file->opened_path;
      from_file->Close();
      return sdk::ParseBundleConfig(path);
    }
    sdk::FileConfig c = bundle.ToFileConfig();
    c.host = host;
    if (Error err = sdk::ResolveModes(c)) return lib::errors::Fail(err);
    return c;
  }

  Error Run(CliContext& ctx) {
    if (!config.empty()) return WriteExampleConfig(ctx, config, force);
    auto c = BundleConfig();
    if (!c) return c.error();
    if (parent.empty()) return lib::errors::New("parent is required");
    if (c->host.empty()) return lib::errors::New("host is required (as an argument or in --from-file)");
    std::vector<std::string> ignored = ServerSuppliedFields(*c);
    if (!ignored.empty()) {
      std::string keys;
      for (const std::string& k : ignored) keys += (keys.empty() ? "" : ", ") + k;
      PrintErr("Ignoring " + keys + ": the server supplies them when it builds the bundle.\n");
    }
    auto timeout = ProtoTimeout(*c);
    if (!timeout) return timeout.error();

    v1::CreateSDKBuildRequest request;
    request.set_parent(parent);
    v1::SDKBuild::Config* cfg = request.mutable_sdk_build()->mutable_config();
    cfg->set_host(c->host);
    if (*timeout) *cfg->mutable_timeout() = **timeout;
    cfg->set_prebid_global(c->prebid_global);
    cfg->set_enable_secure_signals(c->enable_secure_signals);
    cfg->set_enable_bot_detection(c->enable_bot_detection);
    cfg->set_enable_analytics(c->enable_analytics);
    cfg->set_enable_source_check(c->enable_source_check);
    cfg->set_enable_contextual(c->enable_contextual);
    cfg->set_enable_split_test(c->enable_split_test);
    cfg->set_enable_gam_reporting(c->enable_gam_reporting);
    cfg->set_is_primary(is_primary);
    cfg->set_geo_routing(GeoRouting(c->geo_routing));
    cfg->set_eid_delivery(EidDelivery(c->eid_delivery));
    if (c->prebid_analytics_sample) cfg->set_prebid_analytics_sample(*c->prebid_analytics_sample);
    if (c->analytics_sample) cfg->set_analytics_sample(*c->analytics_sample);
    return SubmitOrPrint(ctx, ctx.Call(rpc::v1::CreateSDKBuild, request), wait);
  }
};

struct SDKBuildGetCmd {
  std::string name;

  void Declare(Command& c) {
    c.Arg("name", &name).Help(
        "SDK build resource name. ex: "
        "nodes/my-node/integrations/00000000-0000-0000-0000-000000000000/sdkBuilds/20260409-abc123");
  }

  Error Run(CliContext& ctx) {
    v1::GetSDKBuildRequest request;
    request.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetSDKBuild, request);
  }
};

struct SDKBuildListCmd {
  std::string parent;
  int32_t page_size = 0;
  std::string page_token;
  std::string order_by;

  void Declare(Command& c) {
    c.Arg("parent", &parent)
        .Help("Parent integration resource name. ex: nodes/my-node/integrations/00000000-0000-0000-0000-000000000000");
    c.Flag("page-size", &page_size).Help("Maximum number of SDK builds to return.");
    c.Flag("page-token", &page_token).Help("Token from a previous list call to fetch the next page.");
    c.Flag("order-by", &order_by)
        .Placeholder("create_time desc")
        .Help("Sort order. Supported fields: create_time, update_time, status. Append ' desc' for descending.");
  }

  Error Run(CliContext& ctx) {
    v1::ListSDKBuildsRequest request;
    request.set_parent(parent);
    request.set_page_size(page_size);
    request.set_page_token(page_token);
    request.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListSDKBuilds, request);
  }
};

struct SDKBuildPromoteCmd {
  std::string name;
  bool wait = false;

  void Declare(Command& c) {
    c.Arg("name", &name).Help(
        "SDK build resource name. ex: "
        "nodes/my-node/integrations/00000000-0000-0000-0000-000000000000/sdkBuilds/20260409-abc123");
    c.Flag("wait", &wait).Default("false").Help("Wait for the promoted build to be re-published.");
  }

  Error Run(CliContext& ctx) {
    v1::PromoteSDKBuildRequest request;
    request.set_name(name);
    return SubmitOrPrint(ctx, ctx.Call(rpc::v1::PromoteSDKBuild, request), wait);
  }
};

}  // namespace

void DeclareAlphaSdkBuild(Command& alpha) {
  Command& group = alpha.Group("sdk-build", "SDK build commands.").Hidden();
  group.Leaf<SDKBuildCreateCmd, CliContext>("create", "Create a new SDK build.");
  DeclareAlphaSdkBuildRender(group);
  group.Leaf<SDKBuildGetCmd, CliContext>("get", "Get a specific SDK build.");
  group.Leaf<SDKBuildListCmd, CliContext>("list", "List SDK builds for an integration.");
  group.Leaf<SDKBuildPromoteCmd, CliContext>("promote", "Promote an SDK build to primary.");
}

}  // namespace corvane::cli::commands
