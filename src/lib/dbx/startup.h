// How Conn::Open starts a session; internal to the executor.
//
// The attempts go as libpq's own start-up makes them (lib/dbx/open_plan.h):
// host after host, and each address of a host name, each within its own
// bound, all within the caller's context, the lookups of names included
// (lib/dbx/lookup.h). Whether the start-up goes on after an attempt is
// libpq's own decision: each attempt names a second host that cannot be
// reached (kNextHost) after its own, and libpq moving to it is libpq going
// on. It goes on to the host's next address when it
// could not connect to this one (or the attempt's bound ran out), to the
// next host when the server answered and libpq went on all the same (it
// cannot accept connections now, it is not of the kind
// target_session_attrs asks for), and it stops where libpq stops (the
// server refused the start-up: authentication failed, no such database).
#ifndef CORVANE_LIB_DBX_STARTUP_H_
#define CORVANE_LIB_DBX_STARTUP_H_

#include <string>

#include "lib/dbx/context.h"
#include "lib/dbx/lookup.h"
#include "lib/errors/errors.h"

struct pg_conn;

namespace corvane::lib::dbx::internal {

// The started session for `conninfo` with `server_options` (see
// Conn::Open), its start-up message naming client_encoding UTF8 over
// whatever the string, the environment or the options ask for; the caller
// owns it. Each name is looked up once where libpq
// would look it up, by `lookup` within the context (SharedLookup::Within),
// and one that does not resolve is libpq's text and its next host. Fails
// with "connecting to the database:" and libpq's account of each attempt
// made, one a line as its own start-up gives them, in libpq's language
// (lib/dbx/libpq_text.h), or the context's error once the context has ended.
errors::Result<pg_conn*> StartSession(const Context& ctx, const std::string& conninfo,
                                      const std::string& server_options,
                                      const SharedLookup& lookup = SystemLookup());

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_STARTUP_H_
