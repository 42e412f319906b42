#ifndef CORVANE_CMD_CORVANE_CLI_RUN_H_
#define CORVANE_CMD_CORVANE_CLI_RUN_H_

#include <string>
#include <vector>

namespace corvane::cli {

// Parses the arguments (without the program path), runs the chosen command
// and returns the process's exit status.
int Main(const std::vector<std::string>& args);

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_RUN_H_
