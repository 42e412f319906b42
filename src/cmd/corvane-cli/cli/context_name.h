// A context name as the command line gives it: `--context` (and
// CORVANE_CONTEXT) and the names that `alpha config` takes. Only a name that
// the configuration file can hold as it is converts (see CheckContextName), so
// a name that would read back as another one is refused before anything is
// loaded or written.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_CONTEXT_NAME_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_CONTEXT_NAME_H_

#include <string>
#include <string_view>

#include "lib/cli/value.h"
#include "lib/errors/errors.h"

namespace corvane::cli {

struct ContextName {
  std::string value;

  bool IsZero() const { return value.empty(); }
};

}  // namespace corvane::cli

namespace corvane::lib::cli {
// Fails with "context name must be valid UTF-8 but got <the text quoted>".
template <>
errors::Result<corvane::cli::ContextName> ParseValue<corvane::cli::ContextName>(std::string_view text);
}  // namespace corvane::lib::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_CONTEXT_NAME_H_
