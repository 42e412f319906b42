// The names of the configuration's context record, for headers that only pass
// it around (the record itself is in context.h).
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_CONFIG_CONTEXT_FWD_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_CONFIG_CONTEXT_FWD_H_

namespace corvane::lib::cli::config {
template <typename Record>
class ManagedConfig;
}  // namespace corvane::lib::cli::config

namespace corvane::cli::config {

struct ConfigContext;
struct ConfigSession;
struct ConfigServiceCredentials;

// The configuration holder of the program's context records.
using ManagedConfig = lib::cli::config::ManagedConfig<ConfigContext>;

}  // namespace corvane::cli::config

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_CONFIG_CONTEXT_FWD_H_
