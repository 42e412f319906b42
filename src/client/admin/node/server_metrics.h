#ifndef CORVANE_CLIENT_ADMIN_NODE_SERVER_METRICS_H_
#define CORVANE_CLIENT_ADMIN_NODE_SERVER_METRICS_H_

namespace corvane::client::admin {

// Registers the standard gRPC server counters in the process-wide registry,
// as the interceptor package of the platform does at start. Nothing in the
// command line serves gRPC or reads them.
void RegisterServerMetrics();

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_NODE_SERVER_METRICS_H_
