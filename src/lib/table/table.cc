#include "lib/table/table.h"

#include "lib/metrics/metrics.h"
#include "lib/setup/slot.h"
#include "lib/util/util.h"

namespace corvane::lib::table {
namespace {

struct Values {
  errors::Error invalid_uri;
  servermetrics::TableCounters counters;
  errors::Error memtable_not_implemented, row_not_found, not_a_row;
};

// The counters go into the process-wide registry, labelled with the
// environment.
std::unique_ptr<const Values> Build() {
  errors::Error invalid_uri = errors::New("failed parsing uri: expected " + std::string(kTableURIForm));
  servermetrics::TableCounters counters = servermetrics::RegisterTableCounters(*metrics::Registry(), util::Environment());
  return std::make_unique<const Values>(Values{
      std::move(invalid_uri),
      counters,
      errors::New("memtable method is not implemented"),
      errors::New("row not found"),
      errors::New("row is not of type *Row"),
  });
}

constinit setup::Slot<Values> values("table", Build);

}  // namespace

const errors::Error& ErrInvalidTableURI() { return values.Get().invalid_uri; }
const errors::Error& ErrMemtableNotImplemented() { return values.Get().memtable_not_implemented; }
const errors::Error& ErrRowNotFound() { return values.Get().row_not_found; }
const errors::Error& ErrNotARow() { return values.Get().not_a_row; }
const servermetrics::TenantCounter& BytesWrittenTotal() { return values.Get().counters.bytes_written_total; }
const servermetrics::TenantCounter& ReadRequestsTotal() { return values.Get().counters.read_requests_total; }

}  // namespace corvane::lib::table
