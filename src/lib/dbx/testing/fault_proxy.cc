#include "lib/dbx/testing/fault_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <libpq-fe.h>

namespace corvane::lib::dbx::testing {
namespace {

using errors::New;

constexpr std::uint32_t kCancelCode = 80877102;
constexpr std::uint32_t kSslCode = 80877103;
constexpr std::uint32_t kGssCode = 80877104;

// Waits until `fd` is ready for `events`; false once `wake` is readable.
bool WaitFor(int fd, short events, int wake) {
  while (true) {
    pollfd p[2] = {{wake, POLLIN, 0}, {fd, events, 0}};
    int n = poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || p[0].revents) return false;
    if (p[1].revents) return true;
  }
}

bool ReadFull(int fd, char* buf, std::size_t n, int wake) {
  while (n > 0) {
    if (!WaitFor(fd, POLLIN, wake)) return false;
    ssize_t got = read(fd, buf, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteFull(int fd, const char* buf, std::size_t n, int wake) {
  while (n > 0) {
    if (!WaitFor(fd, POLLOUT, wake)) return false;
    ssize_t put = send(fd, buf, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    buf += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

std::uint32_t Word(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return ntohl(v);
}

// A listening socket on a numeric local address at `*port`, or at one the
// kernel picks when it is 0.
int Listen(const std::string& address, int* port) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(*port).c_str(), &hints, &res) != 0) return -1;
  int fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (fd >= 0 && (bind(fd, res->ai_addr, res->ai_addrlen) != 0 || listen(fd, 64) != 0 ||
                  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)) {
    close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) return -1;
  *port = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  return fd;
}

int ListenLocal(int* port) {
  *port = 0;
  return Listen("127.0.0.1", port);
}

std::string Quoted(const char* v) {
  std::string out = "'";
  for (const char* p = v; *p; ++p) {
    if (*p == '\'' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "'";
}

}  // namespace

errors::Result<std::unique_ptr<FaultProxy>> FaultProxy::Start(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (opts == nullptr) {
    std::string msg = err ? err : "out of memory";
    PQfreemem(err);
    return errors::Fail(New("parsing the connection string: {}", msg));
  }
  std::unique_ptr<FaultProxy> p(new FaultProxy());
  std::string host = "/var/run/postgresql";
  std::string port = "5432";
  std::string rest;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (o->val == nullptr || *o->val == '\0') continue;
    std::string_view k = o->keyword;
    if (k == "host") {
      host = o->val;
    } else if (k == "port") {
      port = o->val;
    } else if (k != "hostaddr" && k != "sslmode" && k != "gssencmode") {
      rest += std::string(k) + "=" + Quoted(o->val) + " ";
    }
  }
  PQconninfoFree(opts);
  if (host.starts_with('/')) {
    p->server_path_ = host + "/.s.PGSQL." + port;
  } else {
    p->server_host_ = host;
    p->server_port_ = port;
  }
  int proxy_port = 0;
  p->listener_ = ListenLocal(&proxy_port);
  if (p->listener_ < 0 || pipe(p->wake_) != 0) return errors::Fail(New("starting the proxy: {}", strerror(errno)));
  p->proxy_conninfo_ = rest + "host=127.0.0.1 port=" + std::to_string(proxy_port) +
                       " sslmode=disable gssencmode=disable";
  p->acceptor_ = std::thread([raw = p.get()] { raw->AcceptLoop(); });
  return p;
}

FaultProxy::~FaultProxy() {
  if (wake_[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(wake_[1], "x", 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : threads_) t.join();
  for (int fd : fds_) close(fd);
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void FaultProxy::Keep(int fd, bool client) {
  std::lock_guard<std::mutex> l(mu_);
  fds_.push_back(fd);
  if (client) clients_.push_back(fd);
}

std::size_t FaultProxy::unread() const {
  std::lock_guard<std::mutex> l(mu_);
  std::size_t n = 0;
  for (int fd : clients_) {
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) n += static_cast<std::size_t>(queued);
  }
  return n;
}

int FaultProxy::ClientFrom(int port) const {
  for (int fd : clients_) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

bool FaultProxy::ResetClient(int port) {
  std::lock_guard<std::mutex> l(mu_);
  const int fd = ClientFrom(port);
  if (fd < 0) return false;
  // A connect to no address resets a connected TCP socket and keeps its
  // descriptor: the session's pump sees the end and shuts both.
  sockaddr none{};
  none.sa_family = AF_UNSPEC;
  return connect(fd, &none, sizeof none) == 0;
}

bool FaultProxy::StopReadingClient(int port) {
  std::lock_guard<std::mutex> l(mu_);
  const int fd = ClientFrom(port);
  if (fd < 0) return false;
  unread_.push_back(fd);
  return true;
}

bool FaultProxy::EndClient(int port) {
  std::lock_guard<std::mutex> l(mu_);
  const int fd = ClientFrom(port);
  return fd >= 0 && shutdown(fd, SHUT_WR) == 0;
}

bool FaultProxy::Reads(int client) const {
  std::lock_guard<std::mutex> l(mu_);
  return std::find(unread_.begin(), unread_.end(), client) == unread_.end();
}

int FaultProxy::DialServer() const {
  int fd = -1;
  if (!server_path_.empty()) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, server_path_.c_str(), sizeof a.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
    return fd;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(server_host_.c_str(), server_port_.c_str(), &hints, &res) != 0) return -1;
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  return fd;
}

void FaultProxy::AcceptLoop() {
  while (WaitFor(listener_, POLLIN, wake_[0])) {
    int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    Keep(c, /*client=*/true);
    std::lock_guard<std::mutex> l(mu_);
    threads_.emplace_back([this, c] { Serve(c); });
  }
}

void FaultProxy::Serve(int client) {
  if (silent_) return;  // accepted, never answered
  char head[16];
  if (!ReadFull(client, head, 8, wake_[0])) return;
  if (Word(head) == 16 && Word(head + 4) == kCancelCode) {
    ++cancels_seen_;
    if (!ReadFull(client, head + 8, 8, wake_[0])) return;
    switch (cancels_.load()) {
      case Cancels::kHold:
        hold_ = false;
        return;
      case Cancels::kClose:
        shutdown(client, SHUT_RDWR);
        return;
      case Cancels::kPass:
        PassCancel(client, head);
        return;
    }
  }
  // The start-up packet goes on whole, in one write: a pooler refuses one
  // that arrives in parts ("partial pkt in startup phase").
  const std::uint32_t len = Word(head);
  if (len < 8 || len > 10000) {
    shutdown(client, SHUT_RDWR);
    return;
  }
  std::string startup(head, 8);
  startup.resize(len);
  if (!ReadFull(client, startup.data() + 8, len - 8, wake_[0])) return;
  int server = DialServer();
  if (server < 0) {
    shutdown(client, SHUT_RDWR);
    return;
  }
  Keep(server);
  if (WriteFull(server, startup.data(), startup.size(), wake_[0])) Pump(client, server);
  shutdown(client, SHUT_RDWR);
  shutdown(server, SHUT_RDWR);
}

void FaultProxy::PassCancel(int client, const char* packet) {
  int server = DialServer();
  if (server >= 0) {
    Keep(server);
    char byte;
    // The server closes the connection once it has handled the request.
    if (WriteFull(server, packet, 16, wake_[0])) ReadFull(server, &byte, 1, wake_[0]);
    shutdown(server, SHUT_RDWR);
  }
  hold_ = false;
  shutdown(client, SHUT_RDWR);
}

void FaultProxy::Pump(int client, int server) {
  std::string held;
  char buf[65536];
  while (true) {
    const bool silent = silent_;
    // A client no longer read is still watched for its end.
    const bool reads = Reads(client);
    pollfd p[3] = {{wake_[0], POLLIN, 0},
                   {client, static_cast<short>(silent || !reads ? 0 : POLLIN), 0},
                   {server, static_cast<short>(silent ? 0 : POLLIN), 0}};
    // While replies are held or the session is silent, look again now and
    // then for the change that lets them go.
    int n = poll(p, 3, held.empty() && !silent ? -1 : 20);
    if (n < 0 && errno != EINTR) return;
    if (p[0].revents) return;
    if (silent_) continue;  // also when it went silent during the poll
    if (!held.empty() && !hold_) {
      if (!WriteFull(client, held.data(), held.size(), wake_[0])) return;
      held.clear();
    }
    // (Its reading may have stopped during the poll.)
    if (p[1].revents && ((p[1].revents & ~POLLIN) != 0 || Reads(client))) {
      ssize_t got = read(client, buf, sizeof buf);
      if (got <= 0 || !WriteFull(server, buf, static_cast<std::size_t>(got), wake_[0])) return;
    }
    if (p[2].revents) {
      ssize_t got = read(server, buf, sizeof buf);
      if (got <= 0) return;
      if (close_on_reply_.exchange(false)) return;  // the caller shuts both ends
      if (drop_) continue;
      if (hold_) {
        held.append(buf, static_cast<std::size_t>(got));
      } else if (!WriteFull(client, buf, static_cast<std::size_t>(got), wake_[0])) {
        return;
      }
    }
  }
}

// --- SilentServer -----------------------------------------------------------------

errors::Result<std::unique_ptr<SilentServer>> SilentServer::Start(const Setup& setup) {
  std::unique_ptr<SilentServer> s(new SilentServer());
  s->setup_ = setup;
  s->port_ = setup.port;
  s->listener_ = Listen(setup.address, &s->port_);
  if (s->listener_ < 0 || pipe(s->wake_) != 0) {
    return errors::Fail(New("starting the listener: {}", strerror(errno)));
  }
  s->thread_ = std::thread([raw = s.get()] { raw->Loop(); });
  return s;
}

SilentServer::~SilentServer() {
  if (wake_[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(wake_[1], "x", 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : fds_) close(fd);
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::string SilentServer::conninfo() const {
  return "host=" + setup_.address + " port=" + std::to_string(port_) +
         " user=postgres dbname=postgres sslmode=disable gssencmode=disable";
}

void SilentServer::Loop() {
  while (WaitFor(listener_, POLLIN, wake_[0])) {
    int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    fds_.push_back(c);
    char head[8];
    if (!ReadFull(c, head, 8, wake_[0])) continue;
    while (Word(head + 4) == kSslCode || Word(head + 4) == kGssCode) {
      if (!WriteFull(c, "N", 1, wake_[0]) || !ReadFull(c, head, 8, wake_[0])) break;
    }
    std::uint32_t len = Word(head);
    if (len < 8 || len > 10000) continue;
    std::string rest(len - 8, '\0');
    if (!ReadFull(c, rest.data(), rest.size(), wake_[0])) continue;
    ++startups_read_;
    if (!setup_.complete_startup) continue;
    // A message: its type, its length (itself included), its body.
    auto message = [](char type, std::string_view body) {
      const std::uint32_t len = htonl(static_cast<std::uint32_t>(4 + body.size()));
      std::string m(1, type);
      m.append(reinterpret_cast<const char*>(&len), 4);
      return m.append(body);
    };
    auto fatal = [&message](std::string_view state, std::string_view text) {
      std::string body = "SFATAL";
      body.append(1, '\0').append("VFATAL").append(1, '\0').append("C").append(state).append(1, '\0');
      body.append("M").append(text).append(1, '\0').append(1, '\0');
      return message('E', body);
    };
    if (setup_.refuses_password) {
      // AuthenticationCleartextPassword, the password message, the refusal.
      const std::string ask = message('R', std::string_view("\0\0\0\3", 4));
      char type_len[5];
      if (!WriteFull(c, ask.data(), ask.size(), wake_[0]) || !ReadFull(c, type_len, 5, wake_[0])) continue;
      std::string password(Word(type_len + 1) - 4, '\0');
      if (!ReadFull(c, password.data(), password.size(), wake_[0])) continue;
      const std::string no = fatal("28P01", "password authentication failed for user \"postgres\"");
      if (WriteFull(c, no.data(), no.size(), wake_[0])) Drain(c);
      End(c);
      continue;
    }
    // AuthenticationOk, the parameters, then ReadyForQuery (idle): the
    // session is open.
    std::string open = message('R', std::string_view("\0\0\0\0", 4));
    auto parameter = [&](std::string_view name, std::string_view value) {
      open += message('S', std::string(name).append(1, '\0').append(value).append(1, '\0'));
    };
    if (setup_.read_only) {
      parameter("server_version", "15.0");
      parameter("default_transaction_read_only", "on");
      parameter("in_hot_standby", "off");
    } else if (setup_.at_first_message != Setup::AtFirstMessage::kSilent) {
      parameter("server_version", "13.0");
      open += message('K', std::string_view("\0\0\0\1\0\0\0\2", 8));
    }
    open += message('Z', "I");
    if (!WriteFull(c, open.data(), open.size(), wake_[0])) continue;
    // The whole message is read first: a close with bytes unread would
    // reset the connection, and the client could lose what came before.
    char type_len[5];
    if (!ReadFull(c, type_len, 5, wake_[0])) continue;
    std::string body(Word(type_len + 1) - 4, '\0');
    if (!ReadFull(c, body.data(), body.size(), wake_[0])) continue;
    ++messages_read_;
    if (setup_.at_first_message == Setup::AtFirstMessage::kSilent) continue;
    if (setup_.at_first_message == Setup::AtFirstMessage::kFatal) {
      const std::string end = fatal("57P01", "terminating connection due to administrator command");
      if (WriteFull(c, end.data(), end.size(), wake_[0])) Drain(c);
    }
    End(c);
  }
}

// Reads what the client sends until it closes the connection: after an
// error the client reads it whole, whenever its own reads happen to land,
// and closes first.
void SilentServer::Drain(int fd) {
  char buf[256];
  while (WaitFor(fd, POLLIN, wake_[0])) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

void SilentServer::End(int fd) {
  std::erase(fds_, fd);
  close(fd);
}

}  // namespace corvane::lib::dbx::testing
