#include "cmd/corvane-cli/cli/root.h"

#ifndef CORVANE_DOCS_URL
#define CORVANE_DOCS_URL "https://docs.corvane.io/cli/usage"
#endif

namespace corvane::cli {

void Cli::Declare(lib::cli::Command& root) {
  root.Flag("verbose", &verbose).Short('v').Help("Enable debug mode.");
  root.Flag("context", &context).Short('c').Default("default").Env("CORVANE_CONTEXT").Help("Context name to use");
  root.Flag("timeout", &timeout).Default("5s").Help("Timeout for some operation");
  root.Flag("url", &url).Placeholder("<url>").Help("Admin API URL, takes precedence over current context");
  root.Flag("token", &token).Placeholder("<token>").Help("Admin API Auth Token, takes precedence over current context");
  root.Flag("profiling", &profiling).Hidden();
  root.Flag("insecure", &insecure).Hidden().Help("Skip TLS certificate verification when communicating with the API");
  root.Flag("skip-version-check", &skip_version_check)
      .Hidden()
      .Env("CORVANE_SKIP_VERSION_CHECK")
      .Help("Skip client/server version compatibility check and never show the warning message");
}

std::string Description() {
  return "\n"
         "Corvane YQW administration CLI interface.\n"
         "\n"
         "corvane-cli is a utility to interact with an corvane YQW from the command line.\n"
         "Most operation performed from the web administration portal can be done with this\n"
         "utility.\n"
         "\n"
         "In order to effectively use the CLI, you must first create an account and\n"
         "login. If the CLI interface is meant to be use in a scripting layer, consider\n"
         "using a service account with a session token. You can find more information by\n"
         "invoking 'corvane-cli login --help' or by reading\n" CORVANE_DOCS_URL "\n";
}

}  // namespace corvane::cli
