#include "client/fabric/metrics/metrics.h"

#include "lib/base/no_destructor.h"
#include "lib/errors/errors.h"
#include "lib/util/util.h"

namespace corvane::client::fabric::metrics {
namespace {

template <typename T>
T Must(lib::errors::Result<T> r) {
  if (!r) lib::errors::Panic(r.error());
  return std::move(*r);
}

lib::metrics::Opts Opts(const char* name, const char* help) {
  return lib::metrics::Opts{.ns = "corvane",
                            .subsystem = "fabric_client",
                            .name = name,
                            .help = help,
                            .const_labels = {{"environment", lib::util::Environment()}}};
}

ClientMetrics Register() {
  const std::vector<std::string> labels = {"node"};
  return ClientMetrics{
      Must(lib::metrics::RegisterHistogram(Opts("bigtable_get_cells_per_row", "Histogram of Bigtable cells per row"),
                                           labels, {8, 16, 32, 64, 128, 256, 512, 1024})),
      Must(lib::metrics::RegisterHistogram(
          Opts("bigtable_get_row_size_in_bytes", "Histogram of Bigtable row sizes in bytes"), labels,
          {1048576, 2097152, 4194304, 8388608})),
      Must(lib::metrics::RegisterCounter(
          Opts("bigtable_get_retrieved_rows_total", "Number of rows retrieved in a Bigtable `Get` call"), labels)),
  };
}

}  // namespace

const ClientMetrics& Metrics() {
  static const lib::base::NoDestructor<ClientMetrics> metrics(Register());
  return *metrics;
}

}  // namespace corvane::client::fabric::metrics
