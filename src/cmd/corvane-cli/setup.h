#ifndef CORVANE_CMD_CORVANE_CLI_SETUP_H_
#define CORVANE_CMD_CORVANE_CLI_SETUP_H_

namespace corvane::cli {

// Sets up every package of the program, in order, before the entry point
// runs: fixed tables, patterns and predefined values. A table that cannot be
// built ends the process.
void SetUpPackages();

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_SETUP_H_
