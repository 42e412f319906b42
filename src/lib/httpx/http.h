// A small HTTP client over libcurl for the few requests the program makes
// outside gRPC: node discovery, token exchange and signed-URL uploads.
#ifndef CORVANE_LIB_HTTPX_HTTP_H_
#define CORVANE_LIB_HTTPX_HTTP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::lib::httpx {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, read through `body_reader` when set (for large uploads), else `body`.
  std::string body;
  std::function<size_t(char* buf, size_t len)> body_reader;
  int64_t content_length = -1;
  // Skips certificate verification.
  bool insecure = false;
  // Bounds connecting; zero means the library's default.
  std::chrono::milliseconds connect_timeout{0};
  // The most bytes of the response body that are read; zero reads all. The
  // exchange stops there and the response says it was cut.
  size_t max_body = 0;
  // Fails the exchange when no byte moves either way for this long (on the
  // connection: a response's header counts as its body does); zero waits as
  // long as the deadline allows.
  std::chrono::milliseconds stall_timeout{0};
  // Fails the exchange when it is not over within this long, whatever the
  // context's deadline (a peer that trickles its answer never stalls); zero
  // leaves it to the deadline.
  std::chrono::milliseconds timeout{0};
};

struct Response {
  int status = 0;
  std::string body;
  bool truncated = false;  // the body went on past `Request::max_body`
  std::vector<std::pair<std::string, std::string>> headers;

  // "404 Not Found": the code and its reason phrase.
  std::string StatusText() const;
};

// Sends the request; the context's deadline bounds the whole exchange and its
// cancellation aborts it (within about a second: the transfer looks at the
// context at least that often, also while nothing moves). Only transport
// failures are errors: any HTTP status comes back as a response. An exchange
// that the context ends (or had ended before it began) fails with
// "<METHOD> \"<url>\": " and the context's error ("context deadline
// exceeded"), a stall with "<METHOD> \"<url>\": no
// data moved for <stall_timeout>", an exchange past its own bound, when that
// comes before the deadline, with "<METHOD> \"<url>\": not finished within
// <timeout>".
errors::Result<Response> Do(const context::Context& ctx, const Request& request);

// The reason phrase of an HTTP status code ("Not Found"), empty when unknown.
std::string ReasonPhrase(int status);

}  // namespace corvane::lib::httpx

#endif  // CORVANE_LIB_HTTPX_HTTP_H_
