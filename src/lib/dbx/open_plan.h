// How Conn::Open reads a connection string; internal to the executor.
//
// libpq tries the hosts of a connection string one after another, and each
// address of a host name, each within its connect_timeout, but only when it
// drives the start-up itself, which has no bound a caller could set. The
// executor drives the start-up step by step, so that its waits end with the
// caller's context, and so makes libpq's attempts itself (lib/dbx/startup.h):
// the plan holds the hosts as libpq resolves them (the string, a service
// file, the environment, its defaults), in libpq's order, and what libpq
// refuses before it tries any. Making the plan reaches no server: libpq is
// asked for its reading of the string only in ways that end before it tries
// a host.
#ifndef CORVANE_LIB_DBX_OPEN_PLAN_H_
#define CORVANE_LIB_DBX_OPEN_PLAN_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::lib::dbx::internal {

// One entry of libpq's host list; empty fields are libpq's defaults (the
// default socket directory, port 5432).
struct PlannedHost {
  std::string host;
  std::string hostaddr;
  std::string port;
  std::string target_session_attrs;
  // `host` is a name to look up (no hostaddr, not a socket directory, a
  // port libpq accepts): each of its addresses is an attempt of its own.
  bool lookup = false;
  // The port as libpq reads it (strtol), for the lookup: libpq passes the
  // number it read, in decimal, not the text.
  int port_number = 5432;
  // libpq found this host's password in the password file, or the string
  // or environment gives one: the attempts let libpq read the file as it
  // does; those of other hosts name no file (kNoPasswordFile).
  bool file_password = false;
};

// libpq's port when a host has none, as its account names it.
inline constexpr const char* kDefaultPort = "5432";

// A host no attempt can reach: a socket directory under a file. Each attempt
// names it after its own host, so that libpq's start-up moves to it exactly
// when libpq would go on from that host to another (lib/dbx/startup.h).
inline constexpr const char* kNextHost = "/dev/null/corvane-next-host";
// A password file that cannot be there: libpq reads and prints nothing.
inline constexpr const char* kNoPasswordFile = "/dev/null/corvane-no-password-file";

struct OpenPlan {
  // libpq's text when it refuses the string before trying a host (it cannot
  // read it, a service it names is not there, host and port lists do not
  // match, an option has a value it does not know); nothing is tried then.
  std::string refused;
  // libpq's text for a connect_timeout it cannot read: its own start-up
  // reads it once the first attempt has begun, and fails that attempt so.
  std::string refused_timeout;
  // In libpq's order; the first that connects is the session. A port libpq
  // cannot read ends its start-up at that host: no entry follows it.
  std::vector<PlannedHost> hosts;
  // The bound of each attempt: connect_timeout as libpq reads it (from the
  // string, a service file, else PGCONNECT_TIMEOUT; 1 counts as 2), else
  // 10 seconds; none for a timeout of 0 or less.
  std::optional<std::chrono::seconds> bound;
  // What every attempt carries besides its host: the string's own options
  // (as libpq's connection string syntax), and the server options.
  std::string base;
  std::string server_options;
};

// The plan for `conninfo` (a libpq connection string or URI, or a database
// name) with the server's "options" parameter set to `server_options` when
// it is not empty (it overrides one the string gives).
OpenPlan PlanOpen(const std::string& conninfo, const std::string& server_options);

// The connection string of one attempt at `host`, at `hostaddr` (a looked
// up address of its name; else the host's own): the plan's base with the
// host's fields and the server options, every one set, so that libpq reads
// nothing of them from elsewhere.
std::string AttemptConninfo(const OpenPlan& plan, const PlannedHost& host, const std::string& hostaddr);

// What Open hands libpq for that attempt: AttemptConninfo's string with
// kNextHost as a second host after the attempt's own (with no hostaddr, and
// port 5432, so that libpq's account of it names it), and kNoPasswordFile as the password file of a host that
// found no password in it.
std::string OnwardConninfo(const OpenPlan& plan, const PlannedHost& host, const std::string& hostaddr);

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_OPEN_PLAN_H_
