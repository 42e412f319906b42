#include "client/admin/node/connection_state.h"

#include <utility>

#include <grpcpp/client_context.h>
#include <grpcpp/support/interceptor.h>

namespace corvane::client::admin {
namespace {

using grpc::experimental::InterceptionHookPoints;

void CancelClosing(grpc_call* call) {
  grpc_call_cancel_with_status(call, GRPC_STATUS_CANCELLED, "grpc: the client connection is closing", nullptr);
}

// Keeps one call in the connection from its first batch to its status.
// gRPC destroys a call's interceptors after it has dropped its own reference
// to the call (~ClientContext), so the one held here is what keeps the call
// alive for Close until Forget. A cancellation of the call's own (TryCancel,
// on any thread) comes as a batch of its own, which touches nothing here.
class CallTracker final : public grpc::experimental::Interceptor {
 public:
  CallTracker(grpc::ClientContext* context, std::shared_ptr<ConnectionState> connection)
      : context_(context), connection_(std::move(connection)) {}
  ~CallTracker() override { Release(); }

  void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(InterceptionHookPoints::PRE_SEND_INITIAL_METADATA) &&
        context_->c_call() != nullptr) {
      grpc_call* call = context_->c_call();
      call_ = call;
      grpc_call_ref(call_);
      if (!connection_->Keep(call_)) {
        grpc_call_unref(call_);
        call_ = nullptr;
      }
      // The rest of the interceptors, then gRPC's start of the batch, run
      // within this Proceed.
      StartingCall starting(call);
      methods->Proceed();
      return;
    }
    if (methods->QueryInterceptionHookPoint(InterceptionHookPoints::POST_RECV_STATUS)) Release();
    methods->Proceed();
  }

 private:
  void Release() {
    if (call_ == nullptr) return;
    connection_->Forget(call_);
    grpc_call_unref(call_);
    call_ = nullptr;
  }

  grpc::ClientContext* context_;
  std::shared_ptr<ConnectionState> connection_;
  grpc_call* call_ = nullptr;  // kept in the connection
};

class CallTrackerFactory final : public grpc::experimental::ClientInterceptorFactoryInterface {
 public:
  explicit CallTrackerFactory(std::shared_ptr<ConnectionState> connection) : connection_(std::move(connection)) {}

  grpc::experimental::Interceptor* CreateClientInterceptor(grpc::experimental::ClientRpcInfo* info) override {
    return new CallTracker(info->client_context(), connection_);
  }

 private:
  std::shared_ptr<ConnectionState> connection_;
};

thread_local grpc_call* starting_call = nullptr;

}  // namespace

StartingCall::StartingCall(grpc_call* call) : previous_(starting_call) { starting_call = call; }

StartingCall::~StartingCall() { starting_call = previous_; }

bool StartingCall::Is(const grpc_call* call) { return call != nullptr && starting_call == call; }

ConnectionState::ConnectionState() {
  auto [ctx, cancel] = lib::context::WithCancel(lib::context::Background());
  asks_ctx_ = std::move(ctx);
  end_asks_ = std::move(cancel);
}

bool ConnectionState::Keep(grpc_call* call) {
  {
    std::lock_guard lock(mu_);
    if (!closed_) {
      calls_.insert(call);
      return true;
    }
  }
  CancelClosing(call);
  return false;
}

void ConnectionState::Forget(grpc_call* call) {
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
  std::vector<grpc_call*> calls;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    closed_ = true;
    // A reference of our own to each: a call's keeper lets go of its own
    // only after Forget, which takes the lock. They are cancelled outside
    // it, so that nothing gRPC runs on cancelling (an interceptor's Forget)
    // can wait for it.
    calls.assign(calls_.begin(), calls_.end());
    for (grpc_call* call : calls) grpc_call_ref(call);
  }
  for (grpc_call* call : calls) {
    CancelClosing(call);
    grpc_call_unref(call);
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

std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface> NewCallTracker(
    std::shared_ptr<ConnectionState> connection) {
  return std::make_unique<CallTrackerFactory>(std::move(connection));
}

}  // namespace corvane::client::admin
