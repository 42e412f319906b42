#include "cmd/corvane-cli/cli/alpha_config.h"

#include <chrono>
#include <sstream>

#include "cmd/corvane-cli/cli/config/context.h"
#include "cmd/corvane-cli/cli/corvane_url.h"
#include "cmd/corvane-cli/cli/login_cmd.h"
#include "lib/unicode/unicode.h"
#include "lib/strutil/tabwriter.h"
#include "lib/timex/rfc3339.h"
#include "lib/timex/timex.h"

namespace corvane::cli {

using lib::errors::Error;
using lib::unicode::Quote;

Error AlphaConfigGetContextsCmd::Run(CliContext& ctx) {
  std::ostringstream out;
  lib::strutil::TabWriter w(out, 0, 0, 3, ' ');
  w.Write("CURRENT\tNAME\tURL\tSTATUS\n");
  const config::ManagedConfig& conf = ctx.Config();
  lib::timex::Time now =
      lib::timex::Time::FromTimePoint(lib::timex::NowFromCtx(ctx.ContextWithoutTimeout()));
  // The holder keeps the contexts in ascending byte order of their names.
  for (const auto& [name, record] : conf.All().contexts) {
    w.Write((name == conf.CurrentName() ? "*" : "") + std::string("\t") + name + "\t" + record.url + "\t" +
            config::ContextStatus(record, now) + "\n");
  }
  if (Error err = w.Flush()) return err;
  return ctx.Print(out.str());
}

void AlphaConfigSetContextCmd::Declare(lib::cli::Command& cmd) {
  cmd.Arg("name", &name).Help("Context name.");
  cmd.Arg("url", &url).Help("URL for the context.");
  cmd.Flag("force", &force).Help("Overwrite existing context.");
}

Error AlphaConfigSetContextCmd::Run(CliContext& ctx) {
  CorvaneURL parsed;
  if (Error err = parsed.UnmarshalBinary(url)) return lib::errors::Wrap(err, "corvaneURL.UnmarshalBinary");
  config::ManagedConfig& conf = ctx.Config();
  if (conf.All().contexts.contains(name.value) && !force) {
    return lib::errors::New("context {} already exists; use --force to overwrite", Quote(name.value));
  }
  std::string text = parsed.String();
  conf.SetContext(name.value, config::ConfigContext{.url = text, .session = nullptr, .service = nullptr});
  return ctx.Print("Context " + Quote(name.value) + " set with URL " + text + "\n");
}

void AlphaConfigDeleteContextCmd::Declare(lib::cli::Command& cmd) {
  cmd.Arg("name", &name).Help("Context name to delete.");
}

Error AlphaConfigDeleteContextCmd::Run(CliContext& ctx) {
  if (Error err = ctx.Config().DeleteContext(name.value)) return err;
  return ctx.Print("Deleted context " + Quote(name.value) + "\n");
}

void AlphaConfigRenameContextCmd::Declare(lib::cli::Command& cmd) {
  cmd.Arg("old-name", &old_name).Help("Current context name.");
  cmd.Arg("new-name", &new_name).Help("New context name.");
}

Error AlphaConfigRenameContextCmd::Run(CliContext& ctx) {
  if (Error err = ctx.Config().RenameContext(old_name.value, new_name.value)) return err;
  return ctx.Print("Renamed context " + Quote(old_name.value) + " to " + Quote(new_name.value) + "\n");
}

// Logs in to the selected context: no URL argument, no --print-token.
Error AlphaConfigLoginCmd::Run(CliContext& ctx) { return LoginCmd{}.Run(ctx); }

std::string AlphaConfigHelp() {
  return "Manage CLI contexts.\n"
         "A context stores connection information (URL and credentials) for a YQW.\n"
         "\n"
         "Examples:\n"
         "\t# Add a new context\n"
         "\tcorvane-cli alpha config set-context prod prod.corvane.io\n"
         "\n"
         "\t# List all contexts\n"
         "\tcorvane-cli alpha config get-contexts\n"
         "\n"
         "\t# Login to the current context (set via -c flag or CORVANE_CONTEXT env var)\n"
         "\tcorvane-cli -c prod alpha config login\n"
         "\n"
         "\t# Use a context through the environment\n"
         "\texport CORVANE_CONTEXT=prod\n"
         "\tcorvane-cli alpha config login\n"
         "\n"
         "\t# Rename a context\n"
         "\tcorvane-cli alpha config rename-context prod production\n"
         "\n"
         "\t# Delete a context\n"
         "\tcorvane-cli alpha config delete-context old-yqw\n";
}

void DeclareAlphaConfig(lib::cli::Command& alpha) {
  lib::cli::Command& config = alpha.Group("config", "CLI config and context management.");
  config.ExtraHelp(AlphaConfigHelp());
  config.Leaf<AlphaConfigGetContextsCmd, CliContext>("get-contexts", "Describe all contexts.");
  config.Leaf<AlphaConfigSetContextCmd, CliContext>("set-context", "Set/update a context entry.");
  config.Leaf<AlphaConfigDeleteContextCmd, CliContext>("delete-context", "Delete a context.");
  config.Leaf<AlphaConfigRenameContextCmd, CliContext>("rename-context", "Rename a context.");
  config.Leaf<AlphaConfigLoginCmd, CliContext>("login", "Login to current context.");
}

}  // namespace corvane::cli
