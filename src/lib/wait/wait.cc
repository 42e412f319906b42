#include "lib/wait/wait.h"

#include <mutex>
#include <utility>

#include "lib/base/no_destructor.h"

namespace corvane::lib::wait {
namespace {

void LogDebug(const context::Context& ctx, std::string_view message, const errors::Error& err) {
  context::Logger* logger = context::LoggerOf(ctx);
  if (logger == nullptr) return;
  if (err) {
    context::LogField field{"error", err.Message()};
    logger->Log(context::LogLevel::kDebug, message, {&field, 1});
  } else {
    logger->Log(context::LogLevel::kDebug, message, {});
  }
}

errors::Error TimeoutWith(const context::Context& ctx) {
  return errors::Join({ErrWaitTimeout(), ctx.Err()});
}

// The ticking of one poll: a ticker that offers ticks and a timer that ends it.
class Ticking : public std::enable_shared_from_this<Ticking> {
 public:
  explicit Ticking(task::Channel<Tick> ticks) : ticks_(std::move(ticks)) {}

  void Start(clock::Clock& clk, Duration interval, Duration timeout) {
    std::lock_guard lock(mu_);
    // The ticker keeps the ticking alive until End() stops it.
    ticker_ = clk.TickFunc(interval, [self = shared_from_this()] { self->ticks_.TrySend(Tick{}); });
    if (timeout != Duration::zero()) {
      timer_ = clk.AfterFunc(timeout, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->End();
      });
    }
  }

  void End() {
    auto keep = shared_from_this();
    std::unique_ptr<clock::Timer> ticker, timer;
    {
      std::lock_guard lock(mu_);
      if (ended_) return;
      ended_ = true;
      ticker = std::move(ticker_);
      timer = std::move(timer_);
    }
    ticker.reset();
    timer.reset();
    ticks_.Close();
  }

 private:
  std::mutex mu_;
  bool ended_ = false;
  task::Channel<Tick> ticks_;
  std::unique_ptr<clock::Timer> ticker_;
  std::unique_ptr<clock::Timer> timer_;
};

}  // namespace

ConditionWithContextFunc WithContext(ConditionFunc condition) {
  return [condition = std::move(condition)](const context::Context&) { return condition(); };
}

const errors::Error& ErrWaitTimeout() {
  return base::MadeOnce([] { return errors::New("timed out waiting for the condition"); });
}

errors::Error PollImmediate(Duration interval, Duration timeout, ConditionFunc condition,
                            std::shared_ptr<clock::Clock> clock) {
  context::Context ctx = context::Background();
  if (clock) ctx = context::WithClock(ctx, std::move(clock));
  return PollImmediateWithContext(ctx, interval, timeout, WithContext(std::move(condition)));
}

errors::Error PollImmediateWithContext(const context::Context& ctx, Duration interval,
                                       Duration timeout, ConditionWithContextFunc condition) {
  if (interval <= Duration::zero()) return errors::New("non-positive interval for poll");
  errors::Result<bool> done = condition(ctx);
  if (!done) return done.error();
  if (*done) return errors::Error();
  if (ctx.IsDone()) {
    LogDebug(ctx, "returning ErrWaitTimeout from poll", ctx.Err());
    return TimeoutWith(ctx);
  }
  return WaitForWithContext(ctx, poller(interval, timeout), condition);
}

errors::Error WaitForWithContext(const context::Context& ctx, const WaitFunc& wait,
                                 const ConditionWithContextFunc& condition) {
  // The ticking gets a context of its own, ended when we return; it only
  // shares the clock with `ctx`.
  auto [ticking_ctx, cancel] =
      context::WithCancel(context::WithClock(context::Background(), context::ClockOverride(ctx)));
  struct CancelOnReturn {
    context::CancelFunc& cancel;
    ~CancelOnReturn() { cancel(); }
  } cancel_on_return{cancel};

  task::Channel<Tick> ticks = wait(ticking_ctx);
  while (true) {
    errors::Result<std::optional<Tick>> tick = ticks.Receive(ctx);
    if (!tick) {
      LogDebug(ctx, "returning ErrWaitTimeout from WaitForWithContext due to ctx.Done", ctx.Err());
      return TimeoutWith(ctx);
    }
    bool open = tick->has_value();
    errors::Result<bool> done = condition(ctx);
    if (!done) return done.error();
    if (*done) return errors::Error();
    if (!open) {
      LogDebug(ctx, "returning ErrWaitTimeout from WaitForWithContext due to !open", errors::Error());
      return ErrWaitTimeout();
    }
  }
}

WaitFunc poller(Duration interval, Duration timeout) {
  return [interval, timeout](const context::Context& ctx) {
    task::Channel<Tick> ticks;
    auto ticking = std::make_shared<Ticking>(ticks);
    // Started before the channel is handed out, so the interval and the limit
    // count from now.
    ticking->Start(context::ClockOf(ctx), interval, timeout);
    context::AfterFunc(ctx, [ticking] { ticking->End(); });
    return ticks;
  };
}

}  // namespace corvane::lib::wait
