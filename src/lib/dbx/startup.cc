#include "lib/dbx/startup.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include <libpq-fe.h>

#include "lib/dbx/libpq_text.h"
#include "lib/dbx/open_plan.h"
#include "lib/dbx/waits.h"

namespace corvane::lib::dbx::internal {
namespace {

using errors::New;
using errors::Wrap;

// The socket is connected to a server.
bool Connected(int fd) {
  sockaddr_storage peer;
  socklen_t len = sizeof peer;
  return fd >= 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

// How one attempt ended.
struct Outcome {
  enum Kind {
    kOpen,        // the session is started
    kUnreached,   // no server answered: the next address
    kOtherKind,   // not of the kind target_session_attrs asks for: the next host
    kRefused,     // the server refused the start-up: no other attempt
    kStopped,     // the caller's context ended
  };
  Kind kind;
  PGconn* conn = nullptr;
  std::string account;  // libpq's, naming the server and its port
};

// libpq names an address given as hostaddr alone; its own lookup of a name
// gives `connection to server at "name" (address), port ...`.
std::string Named(std::string account, const std::string& name, const std::string& addr) {
  if (name == addr) return account;
  const std::string bare = "connection to server at \"" + addr + "\", port ";
  const std::string named = "connection to server at \"" + name + "\" (" + addr + "), port ";
  for (std::size_t at = account.find(bare); at != std::string::npos; at = account.find(bare, at + named.size())) {
    account.replace(at, bare.size(), named);
  }
  return account;
}

// One start-up attempt: `conninfo` names one address. Its waits end at the
// caller's context `ctx` and at `bound` when there is one; `checks_kind`:
// libpq checks the server against target_session_attrs.
Outcome Attempt(const std::string& conninfo, const Context& ctx, const std::optional<std::chrono::seconds>& bound,
                const std::string& refused_timeout, bool checks_kind) {
  const char* keys[] = {"dbname", nullptr};
  const char* values[] = {conninfo.c_str(), nullptr};
  PGconn* c = PQconnectStartParams(keys, values, 1);
  if (c == nullptr) return {Outcome::kRefused, nullptr, "out of memory"};
  auto end = [c](Outcome::Kind kind, const std::string& more = "") {
    Outcome o{kind, nullptr, TrimNewline(PQerrorMessage(c) + more)};
    PQfinish(c);
    return o;
  };
  // Whether the connection to the server was made: a start-up that fails
  // after that is the server's answer (or libpq's verdict on the server).
  auto reached = [c] { return PQstatus(c) != CONNECTION_STARTED && PQstatus(c) != CONNECTION_NEEDED; };
  bool made = PQstatus(c) != CONNECTION_BAD && reached();
  // libpq's blocking start-up reads connect_timeout once it has begun.
  if (PQstatus(c) != CONNECTION_BAD && !refused_timeout.empty()) return end(Outcome::kRefused, refused_timeout);
  const Context within = bound ? ctx.WithTimeout(*bound) : ctx;
  // The start-up runs step by step, so that its waits end with the context.
  PostgresPollingStatusType step = PGRES_POLLING_WRITING;
  while (PQstatus(c) != CONNECTION_BAD && step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED) {
    if (!WaitSocket(PQsocket(c), step == PGRES_POLLING_READING ? POLLIN : POLLOUT, within)) {
      // libpq has begun its account with the server and port it waits on.
      return end(ctx.Err() ? Outcome::kStopped : Outcome::kUnreached, "timeout expired");
    }
    step = PQconnectPoll(c);
    if (PQstatus(c) != CONNECTION_BAD) made = made || reached();
  }
  if (PQstatus(c) == CONNECTION_OK) return {Outcome::kOpen, c, ""};
  if (!made && !Connected(PQsocket(c))) return end(Outcome::kUnreached);
  // libpq turns a server down for target_session_attrs only once the server
  // has started the session, which the parameters it reported show.
  if (checks_kind && PQparameterStatus(c, "server_version") != nullptr) return end(Outcome::kOtherKind);
  return end(Outcome::kRefused);
}

}  // namespace

std::vector<std::string> LookUp(const std::string& name, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::vector<std::string> out;
  if (getaddrinfo(name.c_str(), port.c_str(), &hints, &res) != 0) return out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
      out.emplace_back(text);
    }
  }
  freeaddrinfo(res);
  return out;
}

errors::Result<PGconn*> StartSession(const Context& ctx, const std::string& conninfo,
                                     const std::string& server_options, const Lookup& lookup) {
  const OpenPlan plan = PlanOpen(conninfo, server_options);
  if (!plan.refused.empty()) return errors::Fail(New("connecting to the database: {}", plan.refused));
  std::string failures;
  for (const PlannedHost& host : plan.hosts) {
    // A name that does not resolve is libpq's to fail, with its own text.
    std::vector<std::string> addrs;
    if (host.lookup) addrs = lookup(host.host, host.port.empty() ? "5432" : host.port);
    const bool named = !addrs.empty();
    if (!named) addrs = {host.hostaddr};
    for (const std::string& addr : addrs) {
      Outcome o = Attempt(AttemptConninfo(plan, host, addr), ctx, plan.bound, plan.refused_timeout,
                          host.target_session_attrs != "any");
      if (o.kind == Outcome::kOpen) return o.conn;
      if (o.kind == Outcome::kStopped || ctx.Err()) return errors::Fail(Wrap(ctx.Err(), "connecting to the database"));
      if (!failures.empty()) failures += "\n";
      failures += named ? Named(o.account, host.host, addr) : o.account;
      if (o.kind == Outcome::kRefused) return errors::Fail(New("connecting to the database: {}", failures));
      if (o.kind == Outcome::kOtherKind) break;
    }
  }
  return errors::Fail(New("connecting to the database: {}", failures));
}

}  // namespace corvane::lib::dbx::internal
