#include "client/admin/node/interceptors.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include <grpcpp/support/interceptor.h>

#include "client/admin/node/server_metrics.h"
#include "lib/errorreport/errorreport.h"
#include "lib/errors/errors.h"
#include "lib/tracing/tracing.h"

namespace corvane::client::admin {
namespace {

namespace errorreport = lib::errorreport;
namespace tracing = lib::tracing;
using grpc::experimental::ClientInterceptorFactoryInterface;
using grpc::experimental::ClientRpcInfo;
using grpc::experimental::InterceptionHookPoints;
using grpc::experimental::Interceptor;
using grpc::experimental::InterceptorBatchMethods;

// A cancellation of the call's own (TryCancel, on any thread) comes to the
// interceptors below as a batch of its own, with none of the hook points
// they look at: it touches nothing of theirs.

class ErrorReporting final : public Interceptor {
 public:
  void Intercept(InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(InterceptionHookPoints::PRE_SEND_INITIAL_METADATA)) {
      // A multimap: a value of the caller's own stays, and this one follows it.
      methods->GetSendInitialMetadata()->emplace("sentry-trace", errorreport::Span::Start().TraceHeader());
    }
    if (methods->QueryInterceptionHookPoint(InterceptionHookPoints::POST_RECV_STATUS)) {
      const grpc::Status& status = *methods->GetRecvStatus();
      if (!status.ok() && IsReportedCode(status.error_code())) scope_.CaptureError(lib::errors::FromStatus(status));
    }
    methods->Proceed();
  }

 private:
  errorreport::Scope scope_ = errorreport::CurrentScope();
};

class ErrorReportingFactory final : public ClientInterceptorFactoryInterface {
 public:
  Interceptor* CreateClientInterceptor(ClientRpcInfo*) override { return new ErrorReporting(); }
};

// `inner`'s interceptors for the unary calls alone, or for the streams alone.
class ForKind final : public ClientInterceptorFactoryInterface {
 public:
  ForKind(bool streams, std::unique_ptr<ClientInterceptorFactoryInterface> inner)
      : streams_(streams), inner_(std::move(inner)) {}

  Interceptor* CreateClientInterceptor(ClientRpcInfo* info) override {
    bool stream = info->type() != ClientRpcInfo::Type::UNARY;
    return stream == streams_ ? inner_->CreateClientInterceptor(info) : nullptr;
  }

 private:
  bool streams_;
  std::unique_ptr<ClientInterceptorFactoryInterface> inner_;
};

// The package's set-up, once, at its first use rather than at the program's
// start: the standard gRPC server counters in the process-wide registry.
void SetUp() {
  static const bool set_up = (RegisterServerMetrics(), true);
  (void)set_up;
}

ClientInterceptorFactories Chain(bool streams, ClientInterceptorFactories extra) {
  SetUp();
  ClientInterceptorFactories chain;
  chain.push_back(std::make_unique<ForKind>(streams, std::make_unique<ErrorReportingFactory>()));
  for (auto& factory : extra) chain.push_back(std::make_unique<ForKind>(streams, std::move(factory)));
  return chain;
}

class Traced final : public Interceptor {
 public:
  explicit Traced(std::unique_ptr<tracing::Span> span) : span_(std::move(span)) {}
  ~Traced() override { End(); }

  void Intercept(InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(InterceptionHookPoints::POST_RECV_STATUS)) End();
    methods->Proceed();
  }

 private:
  void End() {
    if (span_ != nullptr) span_->End();
    span_ = nullptr;
  }

  std::unique_ptr<tracing::Span> span_;
};

class TraceFactory final : public ClientInterceptorFactoryInterface {
 public:
  explicit TraceFactory(std::string service) : service_(std::move(service)) {}

  Interceptor* CreateClientInterceptor(ClientRpcInfo* info) override {
    std::string_view method = info->method() != nullptr ? info->method() : "";
    if (method.starts_with('/')) method.remove_prefix(1);
    auto span = tracing::StartSpan(method, tracing::SpanKind::kClient, {{"peer.service", service_}});
    if (span == nullptr) return nullptr;  // no tracer: nothing to end
    return new Traced(std::move(span));
  }

 private:
  std::string service_;
};

}  // namespace

void Append(ClientInterceptorFactories& to, ClientInterceptorFactories more) {
  for (auto& factory : more) to.push_back(std::move(factory));
}

ClientInterceptorFactories WithDefaultUnaryClientInterceptors(ClientInterceptorFactories extra) {
  return Chain(/*streams=*/false, std::move(extra));
}

ClientInterceptorFactories WithDefaultStreamClientInterceptors(ClientInterceptorFactories extra) {
  return Chain(/*streams=*/true, std::move(extra));
}

ClientInterceptorFactories GRPCClientTraceOption(std::string service) {
  SetUp();
  ClientInterceptorFactories hook;
  hook.push_back(std::make_unique<TraceFactory>(std::move(service)));
  return hook;
}

bool IsReportedCode(grpc::StatusCode code) {
  SetUp();
  static constexpr grpc::StatusCode kReported[] = {
      grpc::StatusCode::ABORTED,      grpc::StatusCode::DATA_LOSS,          grpc::StatusCode::INTERNAL,
      grpc::StatusCode::OUT_OF_RANGE, grpc::StatusCode::RESOURCE_EXHAUSTED, grpc::StatusCode::UNAVAILABLE,
      grpc::StatusCode::UNIMPLEMENTED, grpc::StatusCode::UNKNOWN,
  };
  return std::ranges::find(kReported, code) != std::end(kReported);
}

}  // namespace corvane::client::admin
