// The data-fabric client's process-wide metrics. They are registered on
// first use, with the deployment environment as their constant label
// "environment"; nothing in the command line records into them.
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

// The metrics, registered in the process-wide registry on the first call
// (once, also under concurrent first calls). A failure ends the process.
const ClientMetrics& Metrics();

}  // namespace corvane::client::fabric::metrics

#endif  // CORVANE_CLIENT_FABRIC_METRICS_METRICS_H_
