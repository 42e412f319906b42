#include "client/admin/node/connection_state.h"

#include <utility>

namespace corvane::client::admin {

ConnectionState::ConnectionState() {
  auto [ctx, cancel] = lib::context::WithCancel(lib::context::Background());
  asks_ctx_ = std::move(ctx);
  end_asks_ = std::move(cancel);
}

bool ConnectionState::Add(grpc::ClientContext* call) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  calls_.insert(call);
  return true;
}

void ConnectionState::Remove(grpc::ClientContext* call) {
  std::lock_guard lock(mu_);
  calls_.erase(call);
}

bool ConnectionState::Ask(AskFn ask) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  asks_.push_back(std::move(ask));
  if (static_cast<size_t>(idle_) >= asks_.size()) {  // one waits for each ask queued
    asked_.notify_one();
  } else {
    threads_.emplace_back([this] { Answer(); });
  }
  return true;
}

void ConnectionState::Answer() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    asked_.wait(lock, [this] { return !asks_.empty() || closed_; });
    --idle_;
    if (asks_.empty()) return;  // closed, and nothing left to answer
    AskFn ask = std::move(asks_.front());
    asks_.pop_front();
    lock.unlock();
    ask(asks_ctx_);
    ask = nullptr;  // what it holds goes before the next wait
    lock.lock();
  }
}

bool ConnectionState::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    closed_ = true;
    // Under the lock: a call leaves the set (Remove) before its context goes.
    for (grpc::ClientContext* call : calls_) call->TryCancel();
  }
  end_asks_();
  asked_.notify_all();
  return true;
}

bool ConnectionState::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void ConnectionState::JoinAsks() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);  // after Close none is added
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace corvane::client::admin
