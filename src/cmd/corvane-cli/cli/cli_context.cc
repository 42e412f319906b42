#include "cmd/corvane-cli/cli/cli_context.h"

#include <cstdio>
#include <iostream>

#include "client/admin/node/node_client.h"
#include "cmd/corvane-cli/cli/config/context.h"
#include "cmd/corvane-cli/cli/credentials.h"
#include "cmd/corvane-cli/cli/discovery.h"
#include "cmd/corvane-cli/cli/version.h"
#include "lib/httpx/curl_library.h"
#include "lib/logx/library.h"
#include "lib/logx/logger.h"

namespace corvane::cli {
namespace {

using lib::errors::Error;
using lib::errors::Result;

// "host:port" of a context URL: its own port when it names one, else 443.
Result<std::string> TargetOf(const std::string& url) {
  if (url.empty()) return std::string(":443");
  auto loaded = lib::httpx::Curl();
  if (!loaded) return lib::errors::Fail(loaded.error());
  const lib::httpx::CurlLibrary& c = **loaded;
  CURLU* u = c.url();
  CURLUcode rc = c.url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    c.url_cleanup(u);
    return lib::errors::Fail(lib::errors::New("Failed parsing config's URL: {}", c.url_strerror(rc)));
  }
  char* host = nullptr;
  char* port = nullptr;
  c.url_get(u, CURLUPART_HOST, &host, 0);
  c.url_get(u, CURLUPART_PORT, &port, 0);
  std::string target = std::string(host ? host : "") + ":" + (port ? port : "443");
  c.free(host);
  c.free(port);
  c.url_cleanup(u);
  return target;
}

}  // namespace

CliContext::CliContext() = default;
CliContext::~CliContext() = default;

Result<std::unique_ptr<CliContext>> CliContext::New(const Cli& cli, lib::context::Context root,
                                                    config::ManagedConfig* config) {
  std::unique_ptr<CliContext> ctx(new CliContext());
  ctx->config_ = config;
  ctx->timeout_ = cli.timeout;
  ctx->insecure_ = cli.insecure;

  if (!cli.url.empty() && !cli.token.empty()) {
    config::ConfigContext record;
    record.url = cli.url;
    record.session = std::make_shared<config::ConfigSession>();
    record.session->access_token = cli.token;
    config->SetCurrent(std::move(record));
  }
  std::shared_ptr<lib::context::Logger> logger = lib::logx::NewLogger(kProgramName, cli.verbose.value);
  // The libraries' own diagnostics (see SetUpPackages) go to the run's logger.
  lib::logx::SetLibraryLogger(logger);
  ctx->root_ = lib::context::WithLogger(root, std::move(logger));

  if (!cli.skip_version_check) CheckServerVersion(ctx->Context(), config->Current().url, ctx->insecure_, std::cerr);
  // The connection is made by the first call (Client).
  return ctx;
}

Error CliContext::Connect(const config::ConfigContext& record) {
  auto target = TargetOf(record.url);
  if (!target) {
    return lib::errors::Wrap(target.error(), "context {} with URL {}",
                             lib::cli::config::QuoteName(config_->CurrentName()), lib::cli::config::QuoteName(record.url));
  }
  client::admin::NodeClientOptions options;
  options.insecure = insecure_;
  options.dial_options.push_back([](grpc::ChannelArguments& args) {
    args.SetUserAgentPrefix(std::string("corvane-cli/") + kClientVersion);
  });
  auto client = client::admin::NodeClient::New(*target,
                                               NewContextTokenSource(record.session, record.service),
                                               std::move(options));
  if (!client) return lib::errors::New("Failed creating client: {}", client.error().Message());
  client_ = std::move(*client);
  client_url_ = record.url;
  client_session_ = record.session;
  client_service_ = record.service;
  return Error();
}

Result<client::admin::NodeClient*> CliContext::Client() {
  config::ConfigContext record = config_->Current();
  if (client_ && record.url == client_url_ && record.session == client_session_ &&
      record.service == client_service_) {
    return client_.get();
  }
  std::unique_ptr<client::admin::NodeClient> old = std::move(client_);
  if (old) (void)old->Close();
  if (Error err = Connect(record)) return lib::errors::Fail(err);
  return client_.get();
}

Result<client::admin::rpc::v0::NodeManagerClient*> CliContext::NodeV0() {
  auto node = Client();
  if (!node) return lib::errors::Fail(node.error());
  return (*node)->V0();
}

Result<client::admin::rpc::v1::NodeManagerClient*> CliContext::NodeV1() {
  auto node = Client();
  if (!node) return lib::errors::Fail(node.error());
  return (*node)->V1();
}

Error CliContext::CallInto(const lib::context::Context& call_ctx, const client::admin::Rpc& method,
                           const google::protobuf::MessageLite& request,
                           google::protobuf::MessageLite* response) {
  auto node = Client();
  if (!node) return node.error();
  return client::admin::CallInto((*node)->clients(), method, request, response,
                                 [&](grpc::ClientContext* call) { return (*node)->PrepareCall(call_ctx, call); });
}

lib::context::Context CliContext::Context() const {
  auto [ctx, cancel] = lib::context::WithTimeout(root_, timeout_);
  // The call context is released when the run's root context ends.
  lib::context::AfterFunc(root_, cancel);
  return ctx;
}

Error CliContext::Print(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return lib::errors::New("write output: short write");
  }
  return Error();
}

}  // namespace corvane::cli
