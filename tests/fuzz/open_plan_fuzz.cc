// Fuzz target of how Open reads a connection string: any text, with and
// without server options, is refused or gives at least one host; a host
// holds one entry of libpq's lists (no comma in its host, address or port),
// and the connection string of each attempt reads back, through libpq's own
// parser, as exactly that host, its port, its target and the server options
// when they are given; the string Open hands libpq reads back as that host,
// then the host that cannot be reached, and names no password file unless
// the file gave the host a password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <libpq-fe.h>

#include "lib/dbx/open_plan.h"

namespace {

using corvane::lib::dbx::internal::AttemptConninfo;
using corvane::lib::dbx::internal::kNextHost;
using corvane::lib::dbx::internal::kNoPasswordFile;
using corvane::lib::dbx::internal::OnwardConninfo;
using corvane::lib::dbx::internal::OpenPlan;
using corvane::lib::dbx::internal::PlanOpen;
using corvane::lib::dbx::internal::PlannedHost;

std::map<std::string, std::string> Parse(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  PQfreemem(err);
  if (opts == nullptr) std::abort();
  std::map<std::string, std::string> out;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (o->val) out.emplace(o->keyword, o->val);
  }
  PQconninfoFree(opts);
  return out;
}

void Check(const std::string& conninfo, const std::string& options) {
  const OpenPlan plan = PlanOpen(conninfo, options);
  if (plan.refused.empty() == plan.hosts.empty()) std::abort();
  if (plan.bound && plan.bound->count() < 2) std::abort();
  if (!plan.refused_timeout.empty() && plan.refused_timeout.find("connect_timeout") == std::string::npos) {
    std::abort();
  }
  for (const PlannedHost& h : plan.hosts) {
    for (const std::string* v : {&h.host, &h.hostaddr, &h.port}) {
      if (v->find(',') != std::string::npos) std::abort();
    }
    if (h.lookup && (h.host.empty() || !h.hostaddr.empty())) std::abort();
    const std::string addr = h.lookup ? "192.0.2.1" : h.hostaddr;
    const std::map<std::string, std::string> read = Parse(AttemptConninfo(plan, h, addr));
    auto get = [&read](const char* k) {
      auto it = read.find(k);
      if (it == read.end()) std::abort();  // every one is set
      return it->second;
    };
    if (get("host") != h.host || get("hostaddr") != addr || get("port") != h.port ||
        get("target_session_attrs") != h.target_session_attrs) {
      std::abort();
    }
    if (!options.empty() && get("options") != options) std::abort();
    if (h.lookup && (h.port_number < 1 || h.port_number > 65535)) std::abort();
    const std::map<std::string, std::string> onward = Parse(OnwardConninfo(plan, h, addr));
    auto at = [&onward](const char* k) {
      auto it = onward.find(k);
      return it == onward.end() ? std::string("(unset)") : it->second;
    };
    if (at("host") != h.host + "," + kNextHost || at("hostaddr") != (addr.empty() ? "" : addr + ",") ||
        at("port") != h.port + ",5432" || at("target_session_attrs") != h.target_session_attrs) {
      std::abort();
    }
    if (!h.file_password && at("passfile") != kNoPasswordFile) std::abort();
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
