// Packing the rendered SDK wrapper with the browser SDK into one minified
// script, with the `esbuild` executable run as a child process (an argv, no
// shell) against the SDK package installed in a package directory.
//
//   auto version = InstalledWebSDKVersion("node_modules");
//   auto script = BundleSDKScript(rendered, *version, "node_modules");
//
// The bundler works in a temporary directory that is removed on every way
// out; its output comes back through a pipe and is never written to disk.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SDK_BUILD_BUNDLE_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SDK_BUILD_BUNDLE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands {

// The bundler's name, which also starts its error texts.
inline constexpr std::string_view kBundlerName = "esbuild";
// The browser SDK package that the wrapper imports.
inline constexpr std::string_view kWebSDKPackage = "@corvane/web-sdk";

// The SDK version that the package directory holds, from the package's
// metadata file, without one leading "v".
lib::errors::Result<std::string> InstalledWebSDKVersion(const std::string& package_dir);

// Whether `path` can be looked up and is a directory.
bool DirExists(const std::string& path);

// The minified script: the rendered TypeScript bundled with every import
// resolved in `package_dir`, `SDK_WRAPPER_VERSION` replaced by `version` as
// a string literal. Fails with "esbuild failed: " and the bundler's errors
// joined by "; ", the bound its output went past, or the end of `ctx` (an
// interrupt) that stopped it.
lib::errors::Result<std::string> BundleSDKScript(const lib::context::Context& ctx, std::string_view rendered,
                                                 std::string_view version, const std::string& package_dir);

// What a child process printed and how it ended.
struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // the exit status; 128 + the signal's number when a signal ended it
};

// The most bytes of a program's standard output and standard error that are
// kept. The bundler's script is a few hundred KiB; its error report a few KiB.
struct OutputBounds {
  size_t out = 8 << 20;
  size_t err = 1 << 20;
};

// Runs `argv[0]` (looked up in PATH) with `argv`, no standard input, and the
// environment of this process with `env` set over it, in a process group of
// its own. Fails when the program cannot be started; when it writes more than
// `bounds` allow ("standard output larger than 8388608 bytes", "standard
// error larger than 1048576 bytes"); and when `ctx` ends first (with the
// context's error). In the last two cases the program and every process it
// started in its group are killed and waited for.
lib::errors::Result<ProgramRun> RunProgram(const lib::context::Context& ctx, const std::vector<std::string>& argv,
                                           const std::map<std::string, std::string>& env = {},
                                           OutputBounds bounds = {});

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_SDK_BUILD_BUNDLE_H_
