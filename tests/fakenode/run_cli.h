// Runs the built corvane-cli binary the way a user would, for end-to-end
// tests: in a private temporary home (HOME and XDG_CONFIG_HOME point into it,
// so the configuration file lives there), with given standard input, and
// returns what it printed and how it exited.
//
//   CliRunner cli;
//   auto result = cli.Run({"version"});
//   EXPECT_EQ(result->out, "v57.15.0\n");
#ifndef CORVANE_TESTS_FAKENODE_RUN_CLI_H_
#define CORVANE_TESTS_FAKENODE_RUN_CLI_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace corvane::tests::fakenode {

struct CliResult {
  std::string out;
  std::string err;
  int status = -1;         // the exit status; 128 + the signal's number when a signal ended it
  bool timed_out = false;  // the run was killed at the timeout
  // From sending RunOptions::signal to the child's end; none when no signal
  // was sent.
  std::optional<std::chrono::milliseconds> after_signal;
  // The child's peak resident memory as the kernel accounted it (ru_maxrss).
  int64_t max_rss_kib = 0;
};

struct RunOptions {
  std::string_view stdin_text = {};
  // Standard input stays open after the text, as a writer that never ends
  // would hold it (it is closed when the run is over).
  bool keep_stdin_open = false;
  // The child starts with standard input closed (as `<&-` in a shell);
  // `stdin_text` is then not used.
  bool close_stdin = false;
  // The child's standard input is this file, opened for reading (as
  // `<path` in a shell, "/dev/zero" say); `stdin_text` is then not used.
  std::string stdin_path = {};
  // A signal sent to the child once `signal_when` holds for it and what it
  // has printed so far (looked at every few milliseconds; none: at once).
  int signal = 0;
  std::function<bool(pid_t child, const CliResult& so_far)> signal_when = nullptr;
  // The child runs as this user, with the group of that number and no
  // others (through setpriv, which only root may ask for that); the home
  // must be open to it.
  std::optional<uid_t> user = std::nullopt;
};

class CliRunner {
 public:
  // Makes the temporary home; ends the program when it cannot.
  CliRunner();
  ~CliRunner();  // removes the home with everything in it
  CliRunner(const CliRunner&) = delete;
  CliRunner& operator=(const CliRunner&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path config_home() const { return home_ / ".config"; }  // XDG_CONFIG_HOME
  std::filesystem::path config_file() const { return config_home() / "corvane" / "cli.conf"; }

  // The child's environment is the test's, without its CORVANE_* variables,
  // its proxy settings, HOME and XDG_CONFIG_HOME; then HOME and
  // XDG_CONFIG_HOME of the temporary home; then what is set here.
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  void UnsetEnv(const std::string& name) { env_[name] = std::nullopt; }

  // The child's working directory: the home unless set.
  void set_working_dir(std::filesystem::path dir) { working_dir_ = std::move(dir); }
  // A run that lasts longer is killed: 60 seconds unless set.
  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // Runs the binary that CORVANE_CLI_BINARY names with `args`, writes
  // `stdin_text` to its standard input and closes it. Fails only when the
  // binary cannot be started.
  lib::errors::Result<CliResult> Run(const std::vector<std::string>& args, std::string_view stdin_text = {}) const;
  lib::errors::Result<CliResult> Run(const std::vector<std::string>& args, const RunOptions& options) const;

 private:
  std::filesystem::path home_;
  std::map<std::string, std::optional<std::string>> env_;
  std::optional<std::filesystem::path> working_dir_;
  std::chrono::milliseconds timeout_ = std::chrono::seconds(60);
};

}  // namespace corvane::tests::fakenode

#endif  // CORVANE_TESTS_FAKENODE_RUN_CLI_H_
