// Fuzz target of how Open reads a connection string: any text, with and
// without server options, gives at least one start-up attempt; an attempt
// taken as it stands carries the text itself, every other one names one
// host of a list (no comma in its host, address or port) and the server
// options last when they are given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/dbx/open_plan.h"

namespace {

using corvane::lib::dbx::internal::OpenPlan;
using corvane::lib::dbx::internal::PlanOpen;
using corvane::lib::dbx::internal::StartAttempt;

void Check(const std::string& conninfo, const std::string& options) {
  const OpenPlan plan = PlanOpen(conninfo, options);
  if (plan.attempts.empty()) std::abort();
  if (plan.bound && plan.bound->count() < 2) std::abort();
  for (const StartAttempt& a : plan.attempts) {
    if (a.keys.size() != a.values.size()) std::abort();
    if (a.expand_dbname) {
      if (plan.attempts.size() != 1 || a.keys.empty() || a.keys[0] != "dbname" || a.values[0] != conninfo) {
        std::abort();
      }
    }
    std::string last_options;
    bool has_options = false;
    for (std::size_t i = 0; i < a.keys.size(); ++i) {
      const std::string_view k = a.keys[i];
      if (!a.expand_dbname && (k == "host" || k == "hostaddr" || k == "port") &&
          a.values[i].find(',') != std::string::npos) {
        std::abort();
      }
      if (k == "options") {
        last_options = a.values[i];
        has_options = true;
      }
    }
    if (!options.empty() && (!has_options || last_options != options)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line is the server options, the rest the connection string.
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = in.find('\n');
  const std::string options(nl == std::string_view::npos ? std::string_view() : in.substr(0, nl));
  const std::string conninfo(nl == std::string_view::npos ? in : in.substr(nl + 1));
  if (conninfo.find('\0') != std::string::npos || options.find('\0') != std::string::npos) return 0;
  Check(conninfo, "");
  Check(conninfo, options);
  return 0;
}
