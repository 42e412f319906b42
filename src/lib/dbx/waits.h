// The executor's waits on a socket, bounded by a context; internal to the
// executor (conn.cc, startup.cc).
#ifndef CORVANE_LIB_DBX_WAITS_H_
#define CORVANE_LIB_DBX_WAITS_H_

#include "lib/dbx/context.h"

namespace corvane::lib::dbx::internal {

// Milliseconds until `t` for poll(), rounded up so that the wait does not end
// just before it; 0 once it has passed, and no more than poll() can take
// (INT_MAX) for any later time.
int MillisUntil(Context::Clock::time_point t);

// How long one poll() may block before the context is looked at again: until
// its deadline, and no more than 50 ms while it can be canceled; -1 when
// nothing can end it.
int PollTimeout(const Context& ctx);

// Waits until `fd` is ready for `events`; false once the context has ended.
// A failing poll() counts as ready: the failure shows in the next step.
bool WaitSocket(int fd, short events, const Context& ctx);

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_WAITS_H_
