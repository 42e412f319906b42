// Polling: run a condition at once, then at a fixed interval, until it is
// done, fails, a time limit passes or the context ends.
#ifndef CORVANE_LIB_WAIT_WAIT_H_
#define CORVANE_LIB_WAIT_WAIT_H_

#include <functional>
#include <memory>

#include "lib/clock/clock.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"
#include "lib/task/channel.h"

namespace corvane::lib::wait {

using Duration = clock::Duration;

// Whether the awaited state is reached, or a failure.
using ConditionFunc = std::function<errors::Result<bool>()>;
using ConditionWithContextFunc = std::function<errors::Result<bool>(const context::Context&)>;

// A tick carries no value.
struct Tick {};

// Given a context, returns a channel of ticks that is closed when the ticking
// ends.
using WaitFunc = std::function<task::Channel<Tick>(const context::Context&)>;

// Adapts a condition to one that takes (and ignores) a context.
ConditionWithContextFunc WithContext(ConditionFunc condition);

// "timed out waiting for the condition", made once.
const errors::Error& ErrWaitTimeout();

// Polls with a context that never ends. A timeout of 0 means no limit; the
// interval must be positive. `clock` (the real clock when null) times the
// interval and the limit.
errors::Error PollImmediate(Duration interval, Duration timeout, ConditionFunc condition,
                            std::shared_ptr<clock::Clock> clock = nullptr);

// Runs the condition at once, then as WaitForWithContext with `poller`.
errors::Error PollImmediateWithContext(const context::Context& ctx, Duration interval,
                                       Duration timeout, ConditionWithContextFunc condition);

// Runs the condition at each tick of `wait` until it is done or fails, the
// ticks end (one last run, then ErrWaitTimeout()) or `ctx` ends
// (ErrWaitTimeout() joined with ctx.Err()).
errors::Error WaitForWithContext(const context::Context& ctx, const WaitFunc& wait,
                                 const ConditionWithContextFunc& condition);

// Ticks every `interval` on the context's clock until `timeout` (0: never)
// passes or the context ends, then closes the channel. A tick that finds no
// receiver waiting is dropped.
WaitFunc poller(Duration interval, Duration timeout);

}  // namespace corvane::lib::wait

#endif  // CORVANE_LIB_WAIT_WAIT_H_
