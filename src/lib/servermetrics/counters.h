// The server-side counters, defined in one place: the table-store counters
// and the message-bus decode-failure counter. They are registered at start-up
// in the registry the caller passes (the process-wide one), which should
// refuse a name that is already taken (InsertBehavior::Throw); a refused
// registration ends the program.
#ifndef CORVANE_LIB_SERVERMETRICS_COUNTERS_H_
#define CORVANE_LIB_SERVERMETRICS_COUNTERS_H_

#include <string>
#include <string_view>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/registry.h>

namespace corvane::lib::servermetrics {

// A counter family with the variable label "tenant".
class TenantCounter {
 public:
  explicit TenantCounter(prometheus::Family<prometheus::Counter>& family) : family_(&family) {}
  prometheus::Counter& For(std::string_view tenant) const { return family_->Add({{"tenant", std::string(tenant)}}); }
  prometheus::Family<prometheus::Counter>& family() const { return *family_; }

 private:
  prometheus::Family<prometheus::Counter>* family_;
};

struct TableCounters {
  TenantCounter bytes_written_total;  // corvane_bigtable_bytes_written_total
  TenantCounter read_requests_total;  // corvane_bigtable_read_requests_total
};

// Both carry the constant label environment=<environment>.
TableCounters RegisterTableCounters(prometheus::Registry& registry, const std::string& environment);

// corvane_pubsub_zstd_decode_failures_total, without labels.
prometheus::Counter& RegisterZstdDecodeFailures(prometheus::Registry& registry);

}  // namespace corvane::lib::servermetrics

#endif  // CORVANE_LIB_SERVERMETRICS_COUNTERS_H_
