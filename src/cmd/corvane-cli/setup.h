#ifndef CORVANE_CMD_CORVANE_CLI_SETUP_H_
#define CORVANE_CMD_CORVANE_CLI_SETUP_H_

namespace corvane::cli {

// The start-up steps that must run before the entry point, in order: the
// program's settings of shared packages, and the checks whose failure must
// stop the program at once (an embedded template that does not parse).
// Everything else is made on first use.
void SetUpPackages();

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_SETUP_H_
