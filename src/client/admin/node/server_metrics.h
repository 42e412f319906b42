#ifndef CORVANE_CLIENT_ADMIN_NODE_SERVER_METRICS_H_
#define CORVANE_CLIENT_ADMIN_NODE_SERVER_METRICS_H_

namespace corvane::client::admin {

// Registers the standard gRPC server counters in the process-wide registry:
// "grpc_server_started_total", "grpc_server_handled_total",
// "grpc_server_msg_received_total" and "grpc_server_msg_sent_total", labelled
// by "grpc_type", "grpc_service" and "grpc_method" (the handled counter also
// by "grpc_code"). The interceptor package (interceptors.h) calls it at its
// first use. Nothing in the command line serves gRPC or reads them.
void RegisterServerMetrics();

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_NODE_SERVER_METRICS_H_
