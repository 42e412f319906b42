// Unauthenticated discovery of a node's configuration, and the start-up check
// of the node's version against the client's.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_DISCOVERY_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_DISCOVERY_H_

#include <ostream>
#include <string>

#include "admin/v0/public.pb.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::cli {

// The address node discovery asks: the URL with its first "/api" replaced by "/configure".
std::string DiscoveryURL(const std::string& url);

// The largest configuration answer that is read; a node's is a few hundred
// bytes.
inline constexpr size_t kMaxConfigAnswer = 1 << 20;

// GETs the node's configuration (`Accept: application/protobuf`), decoded from
// its wire form. A longer answer than kMaxConfigAnswer is refused
// ("discover authentication configuration: answer larger than 1048576 bytes")
// once that much has been read.
lib::errors::Result<::admin::ConfigurationInfo> FetchConfig(const lib::context::Context& ctx, const std::string& url,
                                                          bool insecure);

// "v57" for "v57.15.0"; empty for a text that is not a semantic version with a leading "v".
std::string SemverMajor(const std::string& version);

// Warns on `out` when the node's major version differs from the client's.
// Every discovery failure ends the check silently, also running out of the
// time `ctx` gives (the run's --timeout), so a node that never answers does
// not hold the run.
void CheckServerVersion(const lib::context::Context& ctx, const std::string& url, bool insecure, std::ostream& out);

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_DISCOVERY_H_
