#include "lib/context/context.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "lib/base/no_destructor.h"

namespace corvane::lib::context {

const Error& ErrCanceled() { return base::MadeOnce([] { return errors::New("context canceled"); }); }

const Error& ErrDeadlineExceeded() { return base::MadeOnce([] { return errors::New("context deadline exceeded"); }); }

namespace internal {

struct CancelState {
  std::mutex mu;
  Error err;
  Error cause;
  std::stop_source source;
  // Children and AfterFunc callbacks, run once when the node ends.
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t next_id = 1;
  std::unique_ptr<clock::Timer> timer;
  uint64_t parent_registration = 0;  // our id in the parent canceler's callbacks
};

struct Node {
  std::shared_ptr<Node> parent;
  Node* canceler = nullptr;  // this node or the nearest ancestor that can end
  std::optional<TimePoint> deadline;
  const void* key = nullptr;
  std::shared_ptr<const void> value;
  std::unique_ptr<CancelState> cancel;

  ~Node();
};

namespace {

// Stores `fn` in the canceler's callbacks and returns its id, or returns 0
// (leaving `fn` untouched) when the canceler has already ended.
uint64_t Register(Node* canceler, std::function<void()>& fn) {
  CancelState& cs = *canceler->cancel;
  std::lock_guard lock(cs.mu);
  if (cs.err) return 0;
  uint64_t id = cs.next_id++;
  cs.callbacks.emplace(id, std::move(fn));
  return id;
}

bool Unregister(Node* canceler, uint64_t id) {
  std::function<void()> released;  // destroyed after the lock is dropped
  CancelState& cs = *canceler->cancel;
  std::lock_guard lock(cs.mu);
  auto it = cs.callbacks.find(id);
  if (it == cs.callbacks.end()) return false;
  released = std::move(it->second);
  cs.callbacks.erase(it);
  return true;
}

std::pair<Error, Error> EndState(Node* canceler) {
  std::lock_guard lock(canceler->cancel->mu);
  return {canceler->cancel->err, canceler->cancel->cause};
}

void Cancel(Node* node, Error err, Error cause, bool remove_from_parent) {
  CancelState& cs = *node->cancel;
  std::map<uint64_t, std::function<void()>> callbacks;
  std::unique_ptr<clock::Timer> timer;
  {
    std::lock_guard lock(cs.mu);
    if (cs.err) return;
    cs.err = err;
    cs.cause = cause ? cause : err;
    callbacks.swap(cs.callbacks);
    timer = std::move(cs.timer);
  }
  timer.reset();
  cs.source.request_stop();
  for (auto& [id, fn] : callbacks) fn();
  if (remove_from_parent && node->parent && node->parent->canceler && cs.parent_registration) {
    Unregister(node->parent->canceler, cs.parent_registration);
  }
}

Node* CancelerOf(const Context& ctx) { return ctx.node() ? ctx.node()->canceler : nullptr; }

std::shared_ptr<Node> NewCancelNode(const Context& parent) {
  auto node = std::make_shared<Node>();
  node->parent = parent.node();
  node->canceler = node.get();
  node->deadline = parent.Deadline();
  node->cancel = std::make_unique<CancelState>();
  if (Node* up = CancelerOf(parent)) {
    std::function<void()> propagate = [weak = std::weak_ptr<Node>(node)] {
      if (auto child = weak.lock()) {
        auto [err, cause] = EndState(child->parent->canceler);
        Cancel(child.get(), err, cause, /*remove_from_parent=*/false);
      }
    };
    uint64_t id = Register(up, propagate);
    if (id == 0) {
      auto [err, cause] = EndState(up);
      Cancel(node.get(), err, cause, false);
    } else {
      node->cancel->parent_registration = id;
    }
  }
  return node;
}

}  // namespace

Node::~Node() {
  if (cancel && cancel->parent_registration && parent && parent->canceler) {
    Unregister(parent->canceler, cancel->parent_registration);
  }
}

Context WithValueNode(const Context& parent, const void* key, std::shared_ptr<const void> value) {
  auto node = std::make_shared<Node>();
  node->parent = parent.node();
  node->canceler = CancelerOf(parent);
  node->deadline = parent.Deadline();
  node->key = key;
  node->value = std::move(value);
  return Context(std::move(node));
}

}  // namespace internal

using internal::Node;

std::optional<TimePoint> Context::Deadline() const {
  return node_ ? node_->deadline : std::nullopt;
}

std::stop_token Context::Done() const {
  Node* c = internal::CancelerOf(*this);
  return c ? c->cancel->source.get_token() : std::stop_token();
}

Error Context::Err() const {
  Node* c = internal::CancelerOf(*this);
  return c ? internal::EndState(c).first : Error();
}

Error Context::Cause() const {
  Node* c = internal::CancelerOf(*this);
  return c ? internal::EndState(c).second : Error();
}

const void* Context::Lookup(const void* key) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key) return n->value.get();
  }
  return nullptr;
}

void Context::Wait() const {
  std::stop_token done = Done();
  std::shared_ptr<clock::Clock> clk = ClockOverride(*this);  // only an override can move
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  while (!done.stop_requested()) {
    lock.unlock();
    bool fired = clk && clk->Idle();
    lock.lock();
    if (fired) continue;
    cv.wait(lock, done, [] { return false; });
  }
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto node = internal::NewCancelNode(parent);
  CancelFunc cancel = [node] { internal::Cancel(node.get(), ErrCanceled(), Error(), true); };
  return {Context(node), std::move(cancel)};
}

std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent) {
  auto node = internal::NewCancelNode(parent);
  CancelCauseFunc cancel = [node](Error cause) {
    internal::Cancel(node.get(), ErrCanceled(), std::move(cause), true);
  };
  return {Context(node), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline) {
  if (auto current = parent.Deadline(); current && *current < deadline) return WithCancel(parent);
  auto node = internal::NewCancelNode(parent);
  node->deadline = deadline;
  CancelFunc cancel = [node] { internal::Cancel(node.get(), ErrCanceled(), Error(), true); };

  clock::Clock& clk = ClockOf(parent);
  clock::Duration remaining = clock::SaturatingSub(deadline, clk.Now());
  if (remaining <= clock::Duration::zero()) {
    internal::Cancel(node.get(), ErrDeadlineExceeded(), Error(), true);
    return {Context(node), std::move(cancel)};
  }
  std::unique_ptr<clock::Timer> timer =
      clk.AfterFunc(remaining, [weak = std::weak_ptr<Node>(node)] {
        if (auto n = weak.lock()) internal::Cancel(n.get(), ErrDeadlineExceeded(), Error(), true);
      });
  {
    std::lock_guard lock(node->cancel->mu);
    if (!node->cancel->err) node->cancel->timer = std::move(timer);
  }
  return {Context(node), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, clock::Duration timeout) {
  return WithDeadline(parent, clock::SaturatingAdd(ClockOf(parent).Now(), timeout));
}

std::function<bool()> AfterFunc(const Context& ctx, std::function<void()> fn) {
  Node* canceler = internal::CancelerOf(ctx);
  if (canceler == nullptr) return [] { return true; };
  uint64_t id = internal::Register(canceler, fn);
  if (id == 0) {
    fn();
    return [] { return false; };
  }
  return [node = ctx.node(), canceler, id] { return internal::Unregister(canceler, id); };
}

namespace {
const Key<std::shared_ptr<clock::Clock>> kClockKey("clock");
const Key<std::shared_ptr<Logger>> kLoggerKey("logger");
}  // namespace

Context WithClock(const Context& parent, std::shared_ptr<clock::Clock> clock) {
  return WithValue(parent, kClockKey, std::move(clock));
}

std::shared_ptr<clock::Clock> ClockOverride(const Context& ctx) {
  const auto* clock = ctx.Value(kClockKey);
  return clock ? *clock : nullptr;
}

clock::Clock& ClockOf(const Context& ctx) {
  const auto* clock = ctx.Value(kClockKey);
  return clock && *clock ? **clock : clock::Real();
}

Context WithLogger(const Context& parent, std::shared_ptr<Logger> logger) {
  return WithValue(parent, kLoggerKey, std::move(logger));
}

Logger* LoggerOf(const Context& ctx) {
  const auto* logger = ctx.Value(kLoggerKey);
  return logger ? logger->get() : nullptr;
}

}  // namespace corvane::lib::context
