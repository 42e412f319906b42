#include "cmd/corvane-cli/cli/cli_context.h"

#include <cstdio>

namespace corvane::cli {

lib::errors::Result<std::unique_ptr<CliContext>> CliContext::New(const Cli& cli, lib::context::Context root,
                                                                 config::ManagedConfig* config) {
  std::unique_ptr<CliContext> ctx(new CliContext());
  ctx->config_ = config;
  ctx->root_ = std::move(root);
  ctx->timeout_ = cli.timeout;
  ctx->insecure_ = cli.insecure;
  return ctx;
}

lib::errors::Error CliContext::Print(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return lib::errors::New("write output: short write");
  }
  return lib::errors::Error();
}

}  // namespace corvane::cli
