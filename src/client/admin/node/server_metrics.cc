#include "client/admin/node/server_metrics.h"

#include "lib/metrics/metrics.h"

namespace corvane::client::admin {

void RegisterServerMetrics() {
  const std::vector<std::string> labels = {"grpc_type", "grpc_service", "grpc_method"};
  struct Counter {
    const char* name;
    const char* help;
    bool with_code;
  } counters[] = {
      {"grpc_server_started_total", "Total number of RPCs started on the server.", false},
      {"grpc_server_handled_total", "Total number of RPCs completed on the server, regardless of success or failure.",
       true},
      {"grpc_server_msg_received_total", "Total number of RPC stream messages received on the server.", false},
      {"grpc_server_msg_sent_total", "Total number of gRPC stream messages sent by the server.", false},
  };
  for (const Counter& c : counters) {
    std::vector<std::string> names = labels;
    if (c.with_code) names.push_back("grpc_code");
    auto family = lib::metrics::RegisterCounter({.ns = "", .subsystem = "", .name = c.name, .help = c.help,
                                                 .const_labels = {}},
                                                names);
    if (!family) lib::errors::Panic(family.error());
  }
}

}  // namespace corvane::client::admin
