#include "client/admin/call.h"

#include "client/admin/call_v0.h"
#include "client/admin/call_v1.h"

namespace corvane::client::admin {

template <>
std::unique_ptr<NodeManagerV0> NewClient<NodeManagerV0>(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return ::admin::NodeManager::NewStub(channel);
}

template <>
std::unique_ptr<NodeManagerV1> NewClient<NodeManagerV1>(const std::shared_ptr<grpc::ChannelInterface>& channel) {
  return ::corvane::admin::v1alpha::NodeManager::NewStub(channel);
}

ContextBinding::ContextBinding(const lib::context::Context& ctx, grpc::ClientContext* call)
    : ctx_(ctx), hook_(std::make_shared<Hook>()) {
  if (auto deadline = ctx.Deadline()) call->set_deadline(*deadline);
  hook_->call = call;
  // The hook may run on the thread that ends the context while the call is
  // finishing on another; the lock keeps the call's context alive meanwhile.
  stop_ = lib::context::AfterFunc(ctx, [hook = hook_] {
    std::lock_guard lock(hook->mu);
    if (hook->call != nullptr) hook->call->TryCancel();
  });
}

ContextBinding::ContextBinding(ContextBinding&& other) noexcept
    : ctx_(other.ctx_), hook_(std::exchange(other.hook_, nullptr)), stop_(std::exchange(other.stop_, nullptr)) {}

ContextBinding& ContextBinding::operator=(ContextBinding&& other) noexcept {
  if (this != &other) {
    Release();
    ctx_ = other.ctx_;
    hook_ = std::exchange(other.hook_, nullptr);
    stop_ = std::exchange(other.stop_, nullptr);
  }
  return *this;
}

void ContextBinding::Release() {
  if (stop_) stop_();
  stop_ = nullptr;
  if (hook_ != nullptr) {
    std::lock_guard lock(hook_->mu);
    hook_->call = nullptr;
  }
  hook_ = nullptr;
}

grpc::Status ContextBinding::Explain(grpc::Status status) const {
  if (status.error_code() != grpc::StatusCode::CANCELLED &&
      status.error_code() != grpc::StatusCode::DEADLINE_EXCEEDED) {
    return status;
  }
  errors::Error ended = ctx_.Err();
  if (!ended) {
    // The transport's timer for the context's deadline can fire a moment
    // before the context's own timer (the two clocks round apart): a deadline
    // that is due is the context's deadline all the same.
    constexpr auto kClockSlack = std::chrono::milliseconds(100);
    auto deadline = ctx_.Deadline();
    if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED && deadline &&
        lib::context::ClockOf(ctx_).Now() + kClockSlack >= *deadline) {
      return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, lib::context::ErrDeadlineExceeded().Message());
    }
    return status;
  }
  if (errors::Is(ended, lib::context::ErrDeadlineExceeded())) {
    return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, ended.Message());
  }
  return grpc::Status(grpc::StatusCode::CANCELLED, ended.Message());
}

errors::Result<ContextBinding> BindContext(const lib::context::Context& ctx, grpc::ClientContext* call) {
  return ContextBinding(ctx, call);
}

}  // namespace corvane::client::admin
