// Runs the built corvane-cli binary as a user would, for end-to-end tests.
#ifndef CORVANE_TESTS_E2E_CLI_RUNNER_H_
#define CORVANE_TESTS_E2E_CLI_RUNNER_H_

#include <string>
#include <vector>

namespace corvane::e2e {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct RunOptions {
  // "NAME=value" entries set for the child; every other variable is taken
  // from this process, except the program's own CORVANE_* ones.
  std::vector<std::string> env;
  // The child's working directory; empty keeps this process's.
  std::string cwd;
  // Given on standard input, which is then closed.
  std::string input;
};

// The binary under test: $CORVANE_CLI_BINARY.
std::string CliBinary();

// Runs the binary with `args` and waits for it.
RunResult RunCli(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace corvane::e2e

#endif  // CORVANE_TESTS_E2E_CLI_RUNNER_H_
