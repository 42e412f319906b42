#ifndef CORVANE_CMD_CORVANE_CLI_CLI_VERSION_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_VERSION_H_

namespace corvane::cli {

// The client version: printed by `version`, sent in the user agent and
// compared with the node's version at start-up.
inline constexpr const char* kClientVersion = "v57.15.0";

// The program name, used in help, error lines and logs.
inline constexpr const char* kProgramName = "corvane-cli";

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_VERSION_H_
