#include "lib/task/group.h"

#include "lib/base/no_destructor.h"
#include "lib/task/channel.h"

namespace corvane::lib::task {

const errors::Error& ErrClosed() { return base::MadeOnce([] { return errors::New("send on closed channel"); }); }

Group::Group(const context::Context& parent) {
  auto [ctx, cancel] = context::WithCancelCause(parent);
  ctx_ = std::move(ctx);
  cancel_ = std::move(cancel);
}

Group::~Group() { Wait(); }

void Group::Go(std::function<errors::Error()> fn) {
  std::lock_guard lock(mu_);
  threads_.emplace_back([this, fn = std::move(fn)] {
    errors::Error err = fn();
    if (!err) return;
    bool first = false;
    {
      std::lock_guard lock(mu_);
      if (!err_) {
        err_ = err;
        first = true;
      }
    }
    if (first) cancel_(err);
  });
}

errors::Error Group::Wait() {
  while (true) {
    std::vector<std::jthread> running;
    {
      std::lock_guard lock(mu_);
      if (threads_.empty()) break;
      running.swap(threads_);
    }
    for (auto& t : running) t.join();
  }
  errors::Error err;
  {
    std::lock_guard lock(mu_);
    err = err_;
  }
  cancel_(err);
  return err;
}

}  // namespace corvane::lib::task
