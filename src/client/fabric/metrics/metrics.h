// The data-fabric client's process-wide metrics. They are registered at
// start-up, after the deployment environment has been read (their constant
// label "environment"); nothing in the command line records into them.
#ifndef CORVANE_CLIENT_FABRIC_METRICS_METRICS_H_
#define CORVANE_CLIENT_FABRIC_METRICS_METRICS_H_

#include "lib/metrics/metrics.h"

namespace corvane::client::fabric::metrics {

struct ClientMetrics {
  // corvane_fabric_client_bigtable_get_cells_per_row{node}
  lib::metrics::HistogramVec cells_per_row;
  // corvane_fabric_client_bigtable_get_row_size_in_bytes{node}
  lib::metrics::HistogramVec row_size_in_bytes;
  // corvane_fabric_client_bigtable_get_retrieved_rows_total{node}
  lib::metrics::CounterVec retrieved_rows_total;
};

// Registers the metrics once, in the process-wide registry; runs after
// lib::util::Setup(). A failure ends the process.
void Setup();

// The registered metrics; Setup() must have run.
const ClientMetrics& Metrics();

}  // namespace corvane::client::fabric::metrics

#endif  // CORVANE_CLIENT_FABRIC_METRICS_METRICS_H_
