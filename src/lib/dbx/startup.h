// How Conn::Open starts a session; internal to the executor.
//
// The attempts go as libpq's own start-up makes them (lib/dbx/open_plan.h):
// host after host, and each address of a host name, each within its own
// bound, all within the caller's context. An address that cannot be reached
// or does not answer in time gives way to the next one; a server that is
// not of the kind target_session_attrs asks for gives way to the next host;
// a server that answered the start-up with an error (authentication failed,
// no such database) ends the start-up with that error, as libpq's does.
#ifndef CORVANE_LIB_DBX_STARTUP_H_
#define CORVANE_LIB_DBX_STARTUP_H_

#include <functional>
#include <string>
#include <vector>

#include "lib/dbx/context.h"
#include "lib/errors/errors.h"

struct pg_conn;

namespace corvane::lib::dbx::internal {

// The addresses of a host name as libpq looks them up (getaddrinfo, any
// family, stream sockets, in the order returned), as numeric texts; none
// when it does not resolve. The lookup itself is not bounded.
std::vector<std::string> LookUp(const std::string& name, const std::string& port);
using Lookup = std::function<std::vector<std::string>(const std::string& name, const std::string& port)>;

// The started session for `conninfo` with `server_options` (see
// Conn::Open); the caller owns it. Fails with "connecting to the database:"
// and libpq's account of each attempt made, one a line as its own start-up
// gives them, or the context's error once the context has ended.
errors::Result<pg_conn*> StartSession(const Context& ctx, const std::string& conninfo,
                                      const std::string& server_options, const Lookup& lookup = LookUp);

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_STARTUP_H_
