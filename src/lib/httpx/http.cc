#include "lib/httpx/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/clock/clock.h"
#include "lib/httpx/curl_library.h"
#include "lib/httpx/trust_store.h"
#include "lib/timex/duration.h"

namespace corvane::lib::httpx {
namespace {

struct Transfer {
  const context::Context* ctx;
  const Request* request;
  Response* response;
  size_t body_offset = 0;
  // The sockets libcurl opened for the transfer (it may have closed some of
  // them since), and a descriptor of our own for the one it connected.
  std::vector<curl_socket_t> opened = {};
  int connection = -1;
  // The stall watch: the body bytes libcurl counted and the bytes that moved
  // on the connection at the last look, and when either last changed.
  curl_off_t moved = -1;
  uint64_t moved_on_connection = 0;
  std::chrono::steady_clock::time_point moved_at;
  bool stalled = false;
  // Connecting is over (and with it the bound of connecting).
  bool connected = false;
};

// libcurl's bound of connecting when the request gives none.
constexpr std::chrono::milliseconds kLibraryConnectTimeout = std::chrono::minutes(5);

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  const size_t bound = t->request->max_body;
  std::string& body = t->response->body;
  if (bound == 0 || body.size() + len <= bound) {
    body.append(data, len);
    return len;
  }
  // Past the bound: keep what fits and stop the transfer (a short count
  // ends it).
  body.append(data, bound - body.size());
  t->response->truncated = true;
  return 0;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  std::string line(data, size * n);
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    static_cast<Transfer*>(user)->response->headers.emplace_back(line.substr(0, colon), value);
  }
  return size * n;
}

size_t OnRead(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request->body_reader) return t->request->body_reader(buf, size * n);
  size_t left = t->request->body.size() - t->body_offset;
  size_t take = std::min(left, size * n);
  std::memcpy(buf, t->request->body.data() + t->body_offset, take);
  t->body_offset += take;
  return take;
}

// The bytes that moved on the transfer's connection either way: those the
// peer sent (a response's header too, which libcurl's counts leave out) and
// those of ours it acknowledged. Zero before there is a connection, or when
// the system does not tell.
uint64_t MovedOnConnection(const Transfer& t) {
  if (t.connection < 0) return 0;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(t.connection, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  if (size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return 0;
  return info.tcpi_bytes_received + info.tcpi_bytes_acked;
}

int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  // A non-zero answer aborts the transfer: when the context has ended, or
  // when nothing moved for the stall timeout.
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx->Err()) return 1;
  if (t->request->stall_timeout.count() <= 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (down + up != t->moved) {
    t->moved = down + up;
    t->moved_at = now;
    return 0;
  }
  // libcurl's counts stood still; the connection is asked only then (a
  // header that trickles moves only there).
  if (uint64_t moved = MovedOnConnection(*t); moved != t->moved_on_connection) {
    t->moved_on_connection = moved;
    t->moved_at = now;
    return 0;
  }
  if (now - t->moved_at < t->request->stall_timeout) return 0;
  t->stalled = true;
  return 1;
}

// Called for each socket libcurl opens, before it connects.
int OnSocketOpened(void* user, curl_socket_t fd, curlsocktype) {
  static_cast<Transfer*>(user)->opened.push_back(fd);
  return CURL_SOCKOPT_OK;
}

// Whether `addr` is the address `ip` (as libcurl writes it) with `port`.
bool IsEnd(const sockaddr_storage& addr, const char* ip, int port) {
  char text[INET6_ADDRSTRLEN] = "";
  int got_port = -1;
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) == nullptr) return false;
    got_port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    if (inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text) == nullptr) return false;
    got_port = ntohs(in6.sin6_port);
  }
  return got_port == port && std::strcmp(text, ip) == 0;
}

// Called once connecting (TLS included) is over, before the request goes.
// libcurl names the transfer's socket only once the transfer is over, so the
// one connected is found among those it opened by its two ends, and held
// through a descriptor of our own: libcurl may close its own (and the number
// be taken again) before the transfer's last look.
int OnConnected(void* user, char* primary_ip, char* local_ip, int primary_port, int local_port) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  for (curl_socket_t fd : t->opened) {
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
      continue;
    }
    if (IsEnd(local, local_ip, local_port) && IsEnd(peer, primary_ip, primary_port)) {
      t->connection = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      break;
    }
  }
  return CURL_PREREQFUNC_OK;
}

}  // namespace

std::string ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::string Response::StatusText() const {
  std::string reason = ReasonPhrase(status);
  return std::to_string(status) + (reason.empty() ? "" : " " + reason);
}

errors::Result<Response> Do(const context::Context& ctx, const Request& request) {
  auto loaded = Curl();
  if (!loaded) return errors::Fail(loaded.error());
  const CurlLibrary& c = **loaded;
  // A context that ended before the exchange reads as one that ended it.
  if (errors::Error err = ctx.Err()) {
    return errors::Fail(errors::New("{} \"{}\": {}", request.method, request.url, err));
  }
  CURL* curl = c.easy_init();
  if (curl == nullptr) return errors::Fail(errors::New("curl_easy_init failed"));
  Response response;
  Transfer transfer{
      .ctx = &ctx, .request = &request, .response = &response, .moved_at = std::chrono::steady_clock::now()};
  curl_slist* headers = nullptr;
  bool has_accept = false;
  for (const auto& [name, value] : request.headers) {
    headers = c.slist_append(headers, (name + ": " + value).c_str());
    has_accept = has_accept || strcasecmp(name.c_str(), "Accept") == 0;
  }
  // A request carries the headers it was given and no others: no Expect and
  // no default Accept.
  headers = c.slist_append(headers, "Expect:");
  if (!has_accept) headers = c.slist_append(headers, "Accept:");

  c.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  c.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
  c.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  c.easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  c.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  c.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  c.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  c.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  c.easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, OnSocketOpened);
  c.easy_setopt(curl, CURLOPT_SOCKOPTDATA, &transfer);
  c.easy_setopt(curl, CURLOPT_PREREQFUNCTION, OnConnected);
  c.easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
  c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // The program's one trust store (the admin connection trusts the same).
  const std::string& roots = TrustedRootsPEM();
  curl_blob roots_blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  if (!roots.empty()) {
    c.easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    c.easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    c.easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots_blob);
  }
  if (request.insecure) {
    c.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    c.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (request.connect_timeout.count() > 0) {
    c.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    c.easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    long keepalive = static_cast<long>(std::max<int64_t>(1, 2 * request.connect_timeout.count() / 1000));
    c.easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, keepalive);
    c.easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, keepalive);
  }
  // libcurl's timer holds the whole exchange to the nearer of the request's
  // own bound and the context's deadline. Which of the two it was says how
  // a timeout reads: the timer set from the time left may fire a hair
  // before the context has ended.
  std::chrono::milliseconds bound = request.timeout;
  bool deadline_bounds = false;
  if (auto deadline = ctx.Deadline()) {
    auto left = std::max(std::chrono::milliseconds(1),
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             clock::SaturatingSub(*deadline, context::ClockOf(ctx).Now())));
    if (bound.count() <= 0 || left < bound) {
      bound = left;
      deadline_bounds = true;
    }
  }
  if (bound.count() > 0) c.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(bound.count()));
  if (request.method == "GET") {
    c.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    c.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    c.easy_setopt(curl, CURLOPT_UPLOAD, request.method == "PUT" ? 1L : 0L);
    if (request.method == "PUT") {
      c.easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
      c.easy_setopt(curl, CURLOPT_READDATA, &transfer);
      int64_t length = request.content_length >= 0 ? request.content_length
                                                   : static_cast<int64_t>(request.body.size());
      c.easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
    } else {
      c.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      c.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }

  char error_buffer[CURL_ERROR_SIZE] = {0};
  c.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  CURLcode code = c.easy_perform(curl);
  long status = 0;
  c.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  c.slist_free_all(headers);
  c.easy_cleanup(curl);
  if (transfer.connection >= 0) close(transfer.connection);
  // A body cut at its bound is an answer, not a failure.
  if (code == CURLE_WRITE_ERROR && response.truncated) code = CURLE_OK;
  if (code != CURLE_OK) {
    // A bound that ended the exchange gives its text, also when another
    // has passed since. libcurl times out by the bound of connecting while
    // it connects, when that is the nearer one (its text is libcurl's), else
    // by the bound of the whole exchange.
    const auto connect_bound =
        request.connect_timeout.count() > 0 ? request.connect_timeout : kLibraryConnectTimeout;
    const bool timed_out = code == CURLE_OPERATION_TIMEDOUT;
    const bool connect_cut = timed_out && !transfer.connected && (bound.count() <= 0 || connect_bound < bound);
    const bool past_bound = timed_out && !connect_cut && bound.count() > 0;
    if (transfer.stalled) {
      return errors::Fail(errors::New("{} \"{}\": no data moved for {}", request.method, request.url,
                                      timex::FormatDuration(request.stall_timeout)));
    }
    if (past_bound && !deadline_bounds) {
      return errors::Fail(errors::New("{} \"{}\": not finished within {}", request.method, request.url,
                                      timex::FormatDuration(request.timeout)));
    }
    errors::Error ended = connect_cut ? errors::Error() : ctx.Err();
    if (!ended && past_bound) ended = context::ErrDeadlineExceeded();
    if (ended) return errors::Fail(errors::New("{} \"{}\": {}", request.method, request.url, ended));
    std::string detail = error_buffer[0] ? error_buffer : c.easy_strerror(code);
    return errors::Fail(errors::New("{} \"{}\": {}", request.method, request.url, detail));
  }
  response.status = static_cast<int>(status);
  return response;
}

}  // namespace corvane::lib::httpx
