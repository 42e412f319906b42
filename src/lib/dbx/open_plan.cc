#include "lib/dbx/open_plan.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <string_view>

#include <libpq-fe.h>

#include "lib/base/fork.h"
#include "lib/dbx/libpq_text.h"

namespace corvane::lib::dbx::internal {
namespace {

constexpr std::chrono::seconds kDefaultBound{10};

// Values that libpq refuses, set in place of the string's own to end its
// start-up before it tries a host. A probe's port is read once libpq has
// checked every option but the port (a port that is not a number ends its
// start-up at once); a probe's sslmode ends it while it checks the options,
// after the host and port lists.
constexpr const char* kProbePort = "corvane-probe-port";
constexpr const char* kProbeSslmode = "corvane-probe-sslmode";
// Given to the probes that read the whole string, so that libpq does not
// look in the password file for them.
constexpr const char* kProbePassword = "corvane-probe-password";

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

// An integer as libpq reads one (strtol): blanks before it and a sign
// allowed, blanks after it, nothing else.
std::optional<int> ParseInt(const std::string& s) {
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  if (end == begin || errno != 0 || v < INT_MIN || v > INT_MAX) return std::nullopt;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0') return std::nullopt;
  return static_cast<int>(v);
}

// What libpq reads from `conninfo`, as PQconnectStartParams does with the
// probe's values for `key` (and `password`, when given), and its account of
// where that start-up ended.
struct Reading {
  std::map<std::string, std::string> options;  // those set
  std::string failure;
  std::string password;  // PQpass: the first host's, from the file when libpq read it there
};

// Inside the fork's wait (lib/base/fork.h), as a start-up step: libpq reads
// the service and password files there (the user's home folder looked up
// with the C library's locks) and words its refusal in its language (the C
// library's lock of the message catalogues, which a child's first GSSAPI
// start-up takes whole to bind Kerberos' catalogue).
Reading Read(const std::string& conninfo, const char* key, const char* value, const char* password = nullptr) {
  const char* keys[] = {"dbname", key, "password", nullptr};
  const char* values[] = {conninfo.c_str(), value, password, nullptr};
  PGconn* c = nullptr;
  {
    base::ForkWaitsForCall call;
    c = PQconnectStartParams(keys, values, 1);
  }
  Reading r;
  if (c == nullptr) {
    r.failure = "out of memory";
    return r;
  }
  r.failure = TrimNewline(PQerrorMessage(c));
  r.password = PQpass(c) ? PQpass(c) : "";
  PQconninfoOption* opts = PQconninfo(c);
  for (PQconninfoOption* o = opts; o && o->keyword; ++o) {
    if (o->val) r.options.emplace(o->keyword, o->val);
  }
  PQconninfoFree(opts);
  PQfinish(c);
  return r;
}

// The string's own options as PQconnectStartParams expands a dbname entry:
// a string libpq recognises as a connection string, else a database name.
std::map<std::string, std::string> OwnOptions(const std::string& conninfo) {
  std::map<std::string, std::string> own;
  const bool recognised = conninfo.starts_with("postgresql://") || conninfo.starts_with("postgres://") ||
                          conninfo.find('=') != std::string::npos;
  if (!recognised) {
    if (!conninfo.empty()) own.emplace("dbname", conninfo);
    return own;
  }
  char* err = nullptr;
  PQconninfoOption* parsed = nullptr;
  {
    base::ForkWaitsForCall call;  // a refusal is worded in libpq's language
    parsed = PQconninfoParse(conninfo.c_str(), &err);
  }
  PQfreemem(err);
  for (PQconninfoOption* o = parsed; o && o->keyword; ++o) {
    if (o->val) own.emplace(o->keyword, o->val);
  }
  PQconninfoFree(parsed);
  return own;
}

// `key='value'` in libpq's connection string syntax.
std::string Setting(std::string_view key, std::string_view value) {
  std::string out(key);
  out += "='";
  for (char ch : value) {
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "' ";
}

bool IsSocketDirectory(const std::string& host) { return host.starts_with('/') || host.starts_with('@'); }

std::string Get(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? "" : it->second;
}

}  // namespace

OpenPlan PlanOpen(const std::string& conninfo, const std::string& server_options) {
  OpenPlan plan;
  plan.server_options = server_options;
  // Every option checked, none but the port taken from the string: the
  // start-up must end at the probe's port.
  const Reading checked = Read(conninfo, "port", kProbePort, kProbePassword);
  if (!RefusesProbe(checked.failure, kProbePort)) {
    // libpq refuses the string before it reads a port: read as its own
    // start-up reads it, for its text and its warnings.
    plan.refused = Read(conninfo, "options", server_options.empty() ? nullptr : server_options.c_str()).failure;
    return plan;
  }
  const Reading read = Read(conninfo, "sslmode", kProbeSslmode, kProbePassword);
  const std::map<std::string, std::string>& opts = read.options;

  // libpq reads connect_timeout as its blocking start-up does; one it
  // refuses fails the first attempt, with no bound needed.
  auto timeout = opts.find("connect_timeout");
  if (timeout == opts.end()) {
    plan.bound = kDefaultBound;
  } else if (std::optional<int> seconds = ParseInt(timeout->second)) {
    if (*seconds > 0) plan.bound = std::chrono::seconds(*seconds < 2 ? 2 : *seconds);
  } else {
    plan.refused_timeout = InvalidIntegerText(timeout->second, "connect_timeout");
  }

  const std::string host = Get(opts, "host");
  const std::string hostaddr = Get(opts, "hostaddr");
  const std::string port = Get(opts, "port");
  const std::vector<std::string> hosts = SplitCommas(host);
  const std::vector<std::string> addrs = SplitCommas(hostaddr);
  const std::vector<std::string> ports = SplitCommas(port);
  const std::size_t n = !hostaddr.empty() ? addrs.size() : !host.empty() ? hosts.size() : 1;
  if ((!hostaddr.empty() && !host.empty() && hosts.size() != n) ||
      (!port.empty() && ports.size() != 1 && ports.size() != n)) {
    plan.refused = read.failure;  // libpq's text for lists that do not match
    return plan;
  }

  for (const auto& [k, v] : OwnOptions(conninfo)) {
    if (k == "host" || k == "hostaddr" || k == "port" || k == "target_session_attrs") continue;
    if (k == "options" && !server_options.empty()) continue;
    plan.base += Setting(k, v);
  }

  const std::string target = Get(opts, "target_session_attrs");
  std::vector<PlannedHost> entries(n);
  for (std::size_t i = 0; i < n; ++i) {
    PlannedHost& h = entries[i];
    if (!host.empty()) h.host = hosts[i];
    if (!hostaddr.empty()) h.hostaddr = addrs[i];
    if (!port.empty()) h.port = ports.size() == 1 ? ports[0] : ports[i];
    h.target_session_attrs = target;
    // libpq looks in the password file for every host of the list while it
    // reads the string, before it tries one: so does this probe, one host
    // at a time, as the attempt will name it.
    h.file_password = !Read(AttemptConninfo(plan, h, h.hostaddr), "sslmode", kProbeSslmode).password.empty();
  }

  // libpq's "prefer-standby": every host as a standby first, then every
  // host as any server.
  const std::vector<std::string> passes =
      target == "prefer-standby" ? std::vector<std::string>{"standby", "any"} : std::vector<std::string>{target};
  for (const std::string& pass : passes) {
    for (PlannedHost h : entries) {
      h.target_session_attrs = pass;
      const std::optional<int> number = h.port.empty() ? std::optional<int>(5432) : ParseInt(h.port);
      if (number) h.port_number = *number;
      h.lookup = h.hostaddr.empty() && !h.host.empty() && !IsSocketDirectory(h.host) && number &&
                 *number >= 1 && *number <= 65535;
      plan.hosts.push_back(std::move(h));
      // libpq stops at a port it cannot read as a number.
      if (!number) return plan;
    }
  }
  return plan;
}

namespace {

std::string Conninfo(const OpenPlan& plan, const std::string& host, const std::string& hostaddr,
                     const std::string& port, const PlannedHost& of) {
  std::string s = plan.base + Setting("host", host) + Setting("hostaddr", hostaddr) + Setting("port", port) +
                  Setting("target_session_attrs", of.target_session_attrs);
  if (!plan.server_options.empty()) s += Setting("options", plan.server_options);
  return s;
}

}  // namespace

std::string AttemptConninfo(const OpenPlan& plan, const PlannedHost& host, const std::string& hostaddr) {
  std::string s = Conninfo(plan, host.host, hostaddr, host.port, host);
  s.pop_back();
  return s;
}

std::string OnwardConninfo(const OpenPlan& plan, const PlannedHost& host, const std::string& hostaddr) {
  // hostaddr is a list only when the attempt has one: the next host has none.
  std::string s = Conninfo(plan, host.host + "," + kNextHost, hostaddr.empty() ? "" : hostaddr + ",",
                           host.port + ",5432", host);
  // The string's own passfile comes before: this one is what libpq reads.
  if (!host.file_password) s += Setting("passfile", kNoPasswordFile);
  s.pop_back();
  return s;
}

}  // namespace corvane::lib::dbx::internal
