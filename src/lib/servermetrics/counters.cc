#include "lib/servermetrics/counters.h"

#include <exception>

#include "lib/errors/errors.h"

namespace corvane::lib::servermetrics {
namespace {

// namespace_subsystem_name
std::string FullName(std::string_view subsystem, std::string_view name) {
  return "corvane_" + std::string(subsystem) + "_" + std::string(name);
}

prometheus::Family<prometheus::Counter>& MustRegister(prometheus::Registry& registry, const std::string& name,
                                                      const std::string& help,
                                                      const prometheus::Labels& constant_labels) {
  try {
    return prometheus::BuildCounter().Name(name).Help(help).Labels(constant_labels).Register(registry);
  } catch (const std::exception& e) {
    errors::Panic(errors::New("register metric {}: {}", name, e.what()));
  }
}

}  // namespace

TableCounters RegisterTableCounters(prometheus::Registry& registry, const std::string& environment) {
  prometheus::Labels env{{"environment", environment}};
  return TableCounters{
      TenantCounter(MustRegister(registry, FullName("bigtable", "bytes_written_total"),
                                 "Approximated total bytes written to Bigtable (Mutate/Increment payloads), by tenant.",
                                 env)),
      TenantCounter(MustRegister(registry, FullName("bigtable", "read_requests_total"),
                                 "Total Bigtable read requests (Get/Scan calls), by tenant.", env)),
  };
}

prometheus::Counter& RegisterZstdDecodeFailures(prometheus::Registry& registry) {
  return MustRegister(registry, FullName("pubsub", "zstd_decode_failures_total"),
                      "Number of pubsub messages tagged encoding=zstd whose payload failed to decode.", {})
      .Add({});
}

}  // namespace corvane::lib::servermetrics
