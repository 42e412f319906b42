#include "cmd/corvane-cli/cli/context_name.h"

#include "lib/cli/config/managed_config.h"

namespace corvane::lib::cli {

template <>
errors::Result<corvane::cli::ContextName> ParseValue<corvane::cli::ContextName>(std::string_view text) {
  if (errors::Error err = config::CheckContextName(text)) return errors::Fail(err);
  return corvane::cli::ContextName{.value = std::string(text)};
}

}  // namespace corvane::lib::cli
