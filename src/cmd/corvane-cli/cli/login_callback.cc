#include "cmd/corvane-cli/cli/login_callback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <httplib.h>

#include "cmd/corvane-cli/cli/corvane_url.h"

namespace corvane::cli {
namespace {

using lib::errors::Error;

constexpr time_t kReadTimeoutSeconds = 10;
constexpr time_t kWriteTimeoutSeconds = 10;
// The largest request body taken: the callback is a GET with a query and
// carries none.
constexpr size_t kMaxPayloadBytes = 8 << 10;

// Only SO_REUSEADDR: the server library's default also sets SO_REUSEPORT,
// which would let another listener share the port and see the code.
void SocketOptions(int sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string HostPort(const std::string& host, int port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Tries to bind `host:port` with the server's socket options and returns the
// errno of a failure (0 when it binds). The server library only says whether
// binding worked, not why.
int BindErrno(const std::string& host, int port) {
  bool v6 = host.find(':') != std::string::npos;
  int sock = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return errno;
  SocketOptions(sock);
  int rc;
  if (v6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, host.c_str(), &addr.sin6_addr);
    rc = bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    rc = bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  int err = rc == 0 ? 0 : errno;
  close(sock);
  return err;
}

Error BindError(const std::string& host, int port, int err) {
  return lib::errors::New("listen tcp {}: bind: {}", HostPort(host, port),
                          err != 0 ? lib::errors::SystemReason(err) : std::string("cannot bind"));
}

}  // namespace

lib::errors::Result<std::unique_ptr<CallbackEndpoint>> CallbackEndpoint::New(const std::string& redirect_url,
                                                                            Handler handler) {
  auto redirect = ParseURL(redirect_url);
  if (!redirect) return lib::errors::Fail(redirect.error());
  // The port is the text after the last colon of the host part.
  const std::string& host = redirect->host;
  size_t colon = host.rfind(':');
  int port = 0;
  try {
    size_t used = 0;
    port = std::stoi(host.substr(colon + 1), &used);
    if (colon == std::string::npos || used != host.size() - colon - 1 || port < 0 || port > 65535) throw 0;
  } catch (...) {
    return lib::errors::Fail(lib::errors::New("no port in callback address {}", redirect_url));
  }
  std::unique_ptr<CallbackEndpoint> ep(new CallbackEndpoint());
  const std::string path = redirect->path.empty() ? "/" : redirect->path;

  auto make_server = [&]() {
    auto server = std::make_unique<httplib::Server>();
    server->set_socket_options(SocketOptions);
    server->set_read_timeout(kReadTimeoutSeconds, 0);
    server->set_write_timeout(kWriteTimeoutSeconds, 0);
    server->set_payload_max_length(kMaxPayloadBytes);
    // The callback is a GET, whose body the server library never reads; a
    // request of another method is answered as a path without a page before
    // its body is read, since the length limit above holds only for a body
    // of announced length, not for a chunked one.
    server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      if (req.method == "GET" || req.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
      res.status = 404;
      return httplib::Server::HandlerResponse::Handled;
    });
    // One request per connection, so shutting down never waits on an idle
    // keep-alive connection of the browser.
    server->set_keep_alive_max_count(1);
    server->Get(path, [ep = ep.get(), handler](const httplib::Request& req, httplib::Response& res) {
      std::string page = handler(req.get_param_value("code"), req.get_param_value("state"));
      res.status = 200;
      res.set_content(page, "text/plain; charset=utf-8");
      // The answer is written after this returns; shutting down waits for it.
      ep->Signal();
    });
    server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.status == 404) res.set_content("404 page not found\n", "text/plain; charset=utf-8");
    });
    return server;
  };

  // Every address is tried before any is bound, so a failure leaves nothing behind.
  const std::string v4 = "127.0.0.1";
  const std::string v6 = "::1";
  const bool any_port = port == 0;  // tests only
  int v6_err = 0;
  if (!any_port) {
    if (int err = BindErrno(v4, port); err != 0) return lib::errors::Fail(BindError(v4, port, err));
    v6_err = BindErrno(v6, port);
    if (v6_err != 0 && v6_err != EADDRNOTAVAIL && v6_err != EAFNOSUPPORT) {
      return lib::errors::Fail(BindError(v6, port, v6_err));
    }
  }
  auto server4 = make_server();
  if (any_port) {
    port = server4->bind_to_any_port(v4);
    if (port < 0) return lib::errors::Fail(BindError(v4, 0, 0));
  } else if (!server4->bind_to_port(v4, port)) {
    return lib::errors::Fail(BindError(v4, port, 0));
  }
  ep->port_ = port;
  ep->servers_.push_back(std::move(server4));

  // The browser may reach "localhost" over IPv6 first; a machine without
  // IPv6 loopback is served over IPv4 alone.
  if (any_port) v6_err = BindErrno(v6, port);
  if (v6_err == 0) {
    auto server6 = make_server();
    if (!server6->bind_to_port(v6, port)) return lib::errors::Fail(BindError(v6, port, 0));
    ep->servers_.push_back(std::move(server6));
  } else if (v6_err != EADDRNOTAVAIL && v6_err != EAFNOSUPPORT) {
    return lib::errors::Fail(BindError(v6, port, v6_err));
  }

  for (auto& server : ep->servers_) {
    httplib::Server* s = server.get();
    ep->serving_.emplace_back([s] { s->listen_after_bind(); });
    // Stop() only reaches a server that has started listening.
    while (!s->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ep;
}

CallbackEndpoint::~CallbackEndpoint() { Stop(); }

void CallbackEndpoint::Signal() {
  std::lock_guard lock(mu_);
  signalled_ = true;
  cv_.notify_all();
}

void CallbackEndpoint::Stop() {
  std::lock_guard lock(stop_mu_);
  for (auto& server : servers_) server->stop();
  // Each serving task finishes the exchanges it has begun before it returns.
  for (auto& t : serving_) {
    if (t.joinable()) t.join();
  }
}

Error CallbackEndpoint::Wait(const lib::context::Context& ctx) {
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, ctx.Done(), [this] { return signalled_; });
    if (!signalled_) return lib::errors::Wrap(ctx.Err(), "ctx.Err");
  }
  Stop();
  return Error();
}

lib::errors::Result<std::unique_ptr<AuthorizationCodeReceiver>> AuthorizationCodeReceiver::Start(
    const lib::context::Context& ctx, std::string state, const std::string& redirect_url) {
  std::unique_ptr<AuthorizationCodeReceiver> r(new AuthorizationCodeReceiver());
  auto endpoint = CallbackEndpoint::New(
      redirect_url, [codes = r->codes_, state = std::move(state)](const std::string& code,
                                                               const std::string& got_state) mutable {
        if (!code.empty() && got_state == state) {
          codes.TrySend(code);
          return std::string(kLoginSucceededPage);
        }
        return std::string(kLoginFailedPage);
      });
  if (!endpoint) return lib::errors::Fail(endpoint.error());
  r->endpoint_ = std::move(*endpoint);
  auto [child, cancel] = lib::context::WithCancel(ctx);
  r->cancel_ = cancel;
  r->waiter_ = std::jthread([ep = r->endpoint_.get(), codes = r->codes_, child = child]() mutable {
    (void)ep->Wait(child);
    codes.Close();
  });
  return r;
}

AuthorizationCodeReceiver::~AuthorizationCodeReceiver() {
  if (cancel_) cancel_();
  if (waiter_.joinable()) waiter_.join();
  endpoint_.reset();
}

}  // namespace corvane::cli
