#include "cmd/corvane-cli/cli/commands/shared/time_arg.h"

namespace corvane::lib::cli {

template <>
errors::Result<corvane::cli::commands::TimeArg> ParseValue<corvane::cli::commands::TimeArg>(std::string_view text) {
  auto t = timex::ParseRFC3339(text);
  if (!t) return errors::Fail(t.error());
  return corvane::cli::commands::TimeArg{*t};
}

}  // namespace corvane::lib::cli
