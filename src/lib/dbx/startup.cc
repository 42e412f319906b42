#include "lib/dbx/startup.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <libpq-fe.h>

#include "lib/base/fork.h"
#include "lib/dbx/libpq_text.h"
#include "lib/dbx/open_plan.h"
#include "lib/dbx/waits.h"

namespace corvane::lib::dbx::internal {
namespace {

using errors::New;
using errors::Wrap;

// How one attempt ended.
struct Outcome {
  enum Kind {
    kOpen,         // the session is started
    kNextAddress,  // libpq goes on, and had not connected: the host's next address
    kNextHost,     // libpq goes on from a server that answered: the next host
    kEnd,          // libpq's start-up ends here
    kStopped,      // the caller's context ended
    kForked,       // a fork inside a step: this is its child, the session its parent's
  };
  Kind kind;
  PGconn* conn = nullptr;
  std::string account;  // libpq's, naming the server and its port
};

// libpq's start-up steps: each takes libpq's TLS set-up lock (at every
// start-up, a Unix socket's too), OpenSSL's locks (in a TLS hand-shake and
// the password exchanges computed with it, SCRAM and MD5) and, for TCP with
// gssencmode prefer or require, those of GSSAPI, and lets them go before it
// returns. A fork waits for the step under way (base::ForkWaitsForCall), so
// that its child never finds one of them taken by a thread of its parent's.
PGconn* StartStep(const char* const* keys, const char* const* values) {
  base::ForkWaitsForCall call;
  return PQconnectStartParams(keys, values, 1);
}

PostgresPollingStatusType Step(PGconn* c) {
  base::ForkWaitsForCall call;
  return PQconnectPoll(c);
}

// One start-up attempt: `conninfo` names one address, then kNextHost. Its
// waits end at the caller's context `ctx` and at `bound` when there is one.
Outcome Attempt(const std::string& conninfo, const Context& ctx, const std::optional<std::chrono::seconds>& bound,
                const std::string& refused_timeout) {
  // The client encoding goes in the start-up message, after the string and
  // over whatever it, PGCLIENTENCODING or the server options ask for: on a
  // server the session's own value, which every reset returns to and no
  // configuration reload overrides, is UTF-8. A pooler takes the start-up
  // itself and sets the encoding on each server session with a SET: there a
  // reset returns to the server's value, which a reload changes.
  const char* keys[] = {"dbname", "client_encoding", nullptr};
  const char* values[] = {conninfo.c_str(), "UTF8", nullptr};
  PGconn* c = StartStep(keys, values);
  if (c == nullptr) return {Outcome::kEnd, nullptr, "out of memory"};
  auto end = [c](Outcome::Kind kind, const std::string& more = "") {
    // libpq's account of an attempt that went on to kNextHost ends with
    // that host's own failure, which libpq adds in the same step.
    Outcome o{kind, nullptr, WithoutHostAt(TrimNewline(PQerrorMessage(c) + more), kNextHost)};
    EndSession(c);
    return o;
  };
  // A hook that libpq calls back inside a step may fork: the process whose
  // count of forks moved is the child.
  const std::uint64_t forks = base::Forks();
  // libpq has moved to kNextHost: its start-up would go on from this host.
  auto went_on = [c] { return std::string_view(PQhost(c)) == kNextHost; };
  // Whether libpq, at its last step on this address, was past connecting
  // to it: libpq goes on to the next address after a connection it could
  // not make, to the next host after one it made.
  bool connected = false;
  auto note = [c, &connected] {
    const ConnStatusType s = PQstatus(c);
    if (s != CONNECTION_BAD) connected = s != CONNECTION_STARTED && s != CONNECTION_NEEDED;
  };
  note();
  // libpq's blocking start-up reads connect_timeout once it has begun.
  if (PQstatus(c) != CONNECTION_BAD && !refused_timeout.empty()) return end(Outcome::kEnd, refused_timeout);
  const Context within = bound ? ctx.WithTimeout(*bound) : ctx;
  // The start-up runs step by step, so that its waits end with the context.
  PostgresPollingStatusType step = PGRES_POLLING_WRITING;
  while (PQstatus(c) != CONNECTION_BAD && step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED) {
    if (!WaitSocket(PQsocket(c), step == PGRES_POLLING_READING ? POLLIN : POLLOUT, within)) {
      // libpq has begun its account with the server and port it waits on;
      // its blocking start-up goes on to the next address after a timeout.
      return end(ctx.Err() ? Outcome::kStopped : Outcome::kNextAddress, TimeoutExpiredText());
    }
    step = Step(c);
    if (base::Forks() != forks) {
      LeaveSession(c);
      return {Outcome::kForked, nullptr, "the start-up belongs to the process that forked inside it, not to this one"};
    }
    note();
  }
  if (PQstatus(c) == CONNECTION_OK) return {Outcome::kOpen, c, ""};
  if (!went_on()) return end(Outcome::kEnd);
  return end(connected ? Outcome::kNextHost : Outcome::kNextAddress);
}

}  // namespace

void EndSession(PGconn* conn) noexcept {
  if (conn == nullptr) return;
  base::ForkWaitsForCall call;
  PQfinish(conn);
}

void LeaveSession(PGconn* conn) noexcept {
  const int fd = PQsocket(conn);
  const int nowhere = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || (nowhere >= 0 && dup2(nowhere, fd) == fd)) {
    EndSession(conn);
  } else {
    close(fd);
  }
  if (nowhere >= 0) close(nowhere);
}

errors::Result<PGconn*> StartSession(const Context& ctx, const std::string& conninfo,
                                     const std::string& server_options, const SharedLookup& lookup) {
  const OpenPlan plan = PlanOpen(conninfo, server_options);
  if (!plan.refused.empty()) return errors::Fail(New("connecting to the database: {}", plan.refused));
  std::string failures;
  auto add = [&failures](const std::string& account) {
    if (!failures.empty()) failures += "\n";
    failures += account;
  };
  for (const PlannedHost& host : plan.hosts) {
    // libpq looks up a name once each time it comes to its host, and goes
    // on to the next host when it does not resolve.
    std::vector<std::string> addrs = {host.hostaddr};
    if (host.lookup) {
      errors::Result<Addresses> found = lookup.Within(ctx, host.host, std::to_string(host.port_number));
      if (!found) return errors::Fail(Wrap(found.error(), "connecting to the database"));
      if (found->numeric.empty()) {
        // Worded here, in this thread's language, as libpq words it.
        add(UnresolvedText(host.host, gai_strerror(found->failure)));
        continue;
      }
      addrs = std::move(found->numeric);
    }
    for (const std::string& addr : addrs) {
      Outcome o = Attempt(OnwardConninfo(plan, host, addr), ctx, plan.bound, plan.refused_timeout);
      if (o.kind == Outcome::kOpen) return o.conn;
      if (o.kind == Outcome::kForked) return errors::Fail(New("connecting to the database: {}", o.account));
      if (o.kind == Outcome::kStopped || ctx.Err()) return errors::Fail(Wrap(ctx.Err(), "connecting to the database"));
      // libpq names the port as the string gives it, its default when none.
      add(host.lookup ? NamedAddress(o.account, host.host, addr, host.port.empty() ? kDefaultPort : host.port)
                      : o.account);
      if (o.kind == Outcome::kEnd) return errors::Fail(New("connecting to the database: {}", failures));
      if (o.kind == Outcome::kNextHost) break;
    }
  }
  return errors::Fail(New("connecting to the database: {}", failures));
}

}  // namespace corvane::lib::dbx::internal
