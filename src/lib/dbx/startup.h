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
//
// A fork made inside one of libpq's start-up steps (in a hook that libpq
// calls back, PQsetSSLKeyPassHook_OpenSSL's) leaves the child inside that
// step, on the parent's socket: the child's start-up ends there, the
// session left to the parent (LeaveSession), and fails with "connecting to
// the database: the start-up belongs to the process that forked inside it,
// not to this one".
errors::Result<pg_conn*> StartSession(const Context& ctx, const std::string& conninfo,
                                      const std::string& server_options,
                                      const SharedLookup& lookup = SystemLookup());

// Closes `conn` and frees it, as PQfinish does, inside the fork's wait
// (base::ForkWaitsForCall): over TLS that frees OpenSSL's state of the
// session, which takes OpenSSL's locks (a dozen and more), and a child
// forked while another thread held one would wait for it for ever at its
// own first TLS start-up. Null is nothing to close.
void EndSession(pg_conn* conn) noexcept;

// Frees this process's copy of `conn`, a session of another process's (the
// parent's, copied by a fork), and sends nothing on it: PQfinish would end
// that process's session (a Terminate message, and over TLS its closing
// alert). The descriptor is first made a socket that leads nowhere, which
// libpq's last messages then go to and which it closes; when none can be
// made, the descriptor is closed and libpq's handle is left as it is.
void LeaveSession(pg_conn* conn) noexcept;

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_STARTUP_H_
