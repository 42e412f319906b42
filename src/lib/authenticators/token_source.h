// Sources of the bearer token sent with every admin call.
#ifndef CORVANE_LIB_AUTHENTICATORS_TOKEN_SOURCE_H_
#define CORVANE_LIB_AUTHENTICATORS_TOKEN_SOURCE_H_

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::lib::authenticators {

// Yields a bearer token for a call; asked anew for every call and stream, from
// the connection's threads, so implementations must allow concurrent use.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual lib::errors::Result<std::string> Token(const lib::context::Context& ctx) = 0;
};

// A function used as a token source.
class TokenSourceFn final : public TokenSource {
 public:
  using Fn = std::function<lib::errors::Result<std::string>(const lib::context::Context&)>;
  explicit TokenSourceFn(Fn fn) : fn_(std::move(fn)) {}
  lib::errors::Result<std::string> Token(const lib::context::Context& ctx) override { return fn_(ctx); }

 private:
  Fn fn_;
};

// Whether "Bearer " and `token` can go in a header value: gRPC takes only
// printable ASCII (0x20 to 0x7e) in a header that is not binary. The empty
// token can.
inline bool CarriedInHeader(std::string_view token) {
  return std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

}  // namespace corvane::lib::authenticators

#endif  // CORVANE_LIB_AUTHENTICATORS_TOKEN_SOURCE_H_
