#include "lib/dbx/waits.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <limits>

namespace corvane::lib::dbx::internal {

int MillisUntil(Context::Clock::time_point t) {
  const Context::Clock::time_point now = Context::Clock::now();
  if (t <= now) return 0;
  // poll() takes up to INT_MAX ms (about 24.8 days) at once: a wait past
  // that waits as long as it may, and is looked at again.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count();
  return left >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left) + 1;
}

int PollTimeout(const Context& ctx) {
  int timeout = ctx.stop_token().stop_possible() ? 50 : -1;
  if (ctx.deadline()) {
    int left = MillisUntil(*ctx.deadline());
    if (timeout < 0 || left < timeout) timeout = left;
  }
  return timeout;
}

bool WaitSocket(int fd, short events, const Context& ctx) {
  while (true) {
    if (ctx.Err()) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, PollTimeout(ctx));
    if (n > 0 || (n < 0 && errno != EINTR)) return true;
  }
}

}  // namespace corvane::lib::dbx::internal
