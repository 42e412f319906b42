// How Conn::Open starts a session; internal to the executor.
//
// libpq tries the hosts of a connection string one after another, each
// within its connect_timeout, but only when it drives the start-up itself,
// which has no bound a caller could set. The executor drives the start-up
// step by step, so that its waits end with the caller's context, and so
// starts one attempt per host itself, in libpq's order, each with a bound
// of its own.
#ifndef CORVANE_LIB_DBX_OPEN_PLAN_H_
#define CORVANE_LIB_DBX_OPEN_PLAN_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::lib::dbx::internal {

// The parameters of one PQconnectStartParams call.
struct StartAttempt {
  std::vector<std::string> keys;
  std::vector<std::string> values;
  bool expand_dbname = false;
};

struct OpenPlan {
  // In order; the first that connects is the session.
  std::vector<StartAttempt> attempts;
  // The bound of each attempt: connect_timeout as libpq reads it (from the
  // string, else PGCONNECT_TIMEOUT; 1 counts as 2), else 10 seconds; none
  // for a timeout of 0 or less.
  std::optional<std::chrono::seconds> bound;
};

// The plan for `conninfo` (a libpq connection string or URI) with the
// server's "options" parameter set to `server_options` when it is not
// empty. A string that names one host, that this cannot read or that libpq
// will refuse (host and port lists that do not match, a service file entry)
// is one attempt with the string as it stands, for libpq to read itself.
OpenPlan PlanOpen(const std::string& conninfo, const std::string& server_options);

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_OPEN_PLAN_H_
