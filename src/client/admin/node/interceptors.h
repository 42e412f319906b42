// The interceptors of every call and stream on the admin channel: the
// tracing hook and the chains of the unary calls and of the streams, whose
// first member is the error-reporting interceptor. The channel is made with
// them in that order (grpc::CreateChannelInternal):
//
//   ClientInterceptorFactories interceptors = GRPCClientTraceOption("corvane-admin-api");
//   Append(interceptors, WithDefaultUnaryClientInterceptors());
//   Append(interceptors, WithDefaultStreamClientInterceptors());
//
// The error-reporting interceptor adds "sentry-trace" to a call's header (a
// value of its own span, lib/errorreport; appended after any the caller
// gave) and hands a failure with a reported code (IsReportedCode) to a copy of
// the process-wide error-reporting scope taken when the call began. The
// tracing hook starts one client span per call, named after the method
// ("admin.NodeManager/GetAccount"), through the process's tracer
// (lib/tracing); with none installed it adds nothing to the call.
// Neither changes a call's outcome.
//
// The first use of any function below sets the package up, once: the
// standard gRPC server counters (server_metrics.h) in the process-wide
// metrics registry. A run that makes no connection does not pay for them.
#ifndef CORVANE_CLIENT_ADMIN_NODE_INTERCEPTORS_H_
#define CORVANE_CLIENT_ADMIN_NODE_INTERCEPTORS_H_

#include <memory>
#include <string>
#include <vector>

#include <grpcpp/support/client_interceptor.h>
#include <grpcpp/support/status.h>

namespace corvane::client::admin {

using ClientInterceptorFactories = std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>>;

// Moves the factories of `more` to the end of `to`.
void Append(ClientInterceptorFactories& to, ClientInterceptorFactories more);

// The chain of the unary calls: the error-reporting interceptor, then each of
// `extra` in order, all for unary calls only.
ClientInterceptorFactories WithDefaultUnaryClientInterceptors(ClientInterceptorFactories extra = {});

// The same for the streams (of any kind), streams only.
ClientInterceptorFactories WithDefaultStreamClientInterceptors(ClientInterceptorFactories extra = {});

// The tracing hook: one client span per call and stream, with the attribute
// "peer.service" = `service`, ended when its status has arrived (or when the
// call's context goes).
ClientInterceptorFactories GRPCClientTraceOption(std::string service);

// The codes of the failures that are reported: Aborted, DataLoss, Internal,
// OutOfRange, ResourceExhausted, Unavailable, Unimplemented and Unknown.
bool IsReportedCode(grpc::StatusCode code);

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_NODE_INTERCEPTORS_H_
