// A point in time given on the command line as RFC 3339 text, for the flags
// and arguments of every group that takes one.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SHARED_TIME_ARG_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SHARED_TIME_ARG_H_

#include <string_view>

#include "lib/cli/command.h"
#include "lib/errors/errors.h"
#include "lib/timex/rfc3339.h"

namespace corvane::cli::commands {

struct TimeArg {
  lib::timex::Time time;
};

}  // namespace corvane::cli::commands

namespace corvane::lib::cli {
// RFC 3339 text with its offset.
template <>
errors::Result<corvane::cli::commands::TimeArg> ParseValue<corvane::cli::commands::TimeArg>(std::string_view text);
}  // namespace corvane::lib::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SHARED_TIME_ARG_H_
