#include "lib/dbx/open_plan.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <string_view>

#include <libpq-fe.h>

namespace corvane::lib::dbx::internal {
namespace {

constexpr std::chrono::seconds kDefaultBound{10};

std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// An integer as libpq reads one: blanks around it allowed, nothing else.
std::optional<int> ParseInt(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// libpq's connect_timeout: at least 2 seconds, none at 0 or below.
std::optional<std::chrono::seconds> BoundOf(std::optional<int> timeout) {
  if (!timeout) return kDefaultBound;
  if (*timeout <= 0) return std::nullopt;
  return std::chrono::seconds(*timeout < 2 ? 2 : *timeout);
}

StartAttempt AsItStands(const std::string& conninfo, const std::string& server_options) {
  StartAttempt a;
  a.keys = {"dbname"};
  a.values = {conninfo};
  // The string is expanded first; the options entry that follows it
  // overrides one given inside it.
  if (!server_options.empty()) {
    a.keys.push_back("options");
    a.values.push_back(server_options);
  }
  a.expand_dbname = true;
  return a;
}

std::string Given(const std::map<std::string, std::string>& opts, const char* key, const char* env) {
  auto it = opts.find(key);
  if (it != opts.end()) return it->second;
  const char* v = std::getenv(env);
  return v ? v : "";
}

}  // namespace

OpenPlan PlanOpen(const std::string& conninfo, const std::string& server_options) {
  OpenPlan plan;
  char* err = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &err);
  PQfreemem(err);
  std::map<std::string, std::string> opts;
  if (parsed != nullptr) {
    for (PQconninfoOption* o = parsed; o->keyword; ++o) {
      if (o->val) opts.emplace(o->keyword, o->val);
    }
    PQconninfoFree(parsed);
  }
  const std::string timeout = Given(opts, "connect_timeout", "PGCONNECT_TIMEOUT");
  std::optional<int> seconds;
  if (!timeout.empty()) seconds = ParseInt(timeout);
  plan.bound = timeout.empty() || seconds ? BoundOf(seconds) : kDefaultBound;

  const std::string host = Given(opts, "host", "PGHOST");
  const std::string hostaddr = Given(opts, "hostaddr", "PGHOSTADDR");
  const std::string port = Given(opts, "port", "PGPORT");
  const std::vector<std::string> hosts = SplitCommas(host);
  const std::vector<std::string> addrs = SplitCommas(hostaddr);
  const std::vector<std::string> ports = SplitCommas(port);
  const std::size_t n = !hostaddr.empty() ? addrs.size() : !host.empty() ? hosts.size() : 1;
  const bool readable = parsed != nullptr && !opts.contains("service") && !std::getenv("PGSERVICE") &&
                        (timeout.empty() || seconds);
  const bool matched = (host.empty() || hosts.size() == n) && (port.empty() || ports.size() == 1 ||
                                                               ports.size() == n);
  if (n == 1 || !readable || !matched) {
    plan.attempts.push_back(AsItStands(conninfo, server_options));
    return plan;
  }

  // libpq's "prefer-standby": every host as a standby first, then every
  // host as any server.
  std::vector<std::string> passes = {Given(opts, "target_session_attrs", "PGTARGETSESSIONATTRS")};
  if (passes[0] == "prefer-standby") passes = {"standby", "any"};
  for (const std::string& target : passes) {
    for (std::size_t i = 0; i < n; ++i) {
      StartAttempt a;
      for (const auto& [k, v] : opts) {
        if (k == "host" || k == "hostaddr" || k == "port" || k == "target_session_attrs") continue;
        if (k == "options" && !server_options.empty()) continue;
        a.keys.push_back(k);
        a.values.push_back(v);
      }
      auto set = [&a](const char* k, const std::string& v) {
        a.keys.push_back(k);
        a.values.push_back(v);
      };
      if (!host.empty()) set("host", hosts[i]);
      if (!hostaddr.empty()) set("hostaddr", addrs[i]);
      if (!port.empty()) set("port", ports.size() == 1 ? ports[0] : ports[i]);
      if (!target.empty()) set("target_session_attrs", target);
      if (!server_options.empty()) set("options", server_options);
      plan.attempts.push_back(std::move(a));
    }
  }
  return plan;
}

}  // namespace corvane::lib::dbx::internal
