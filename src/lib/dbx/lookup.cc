#include "lib/dbx/lookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane::lib::dbx::internal {
namespace {

// A lookup on its thread, shared by the thread and the call that waits for
// it: the last of the two to let go frees it.
struct Pending {
  std::mutex mu;
  std::condition_variable_any done;
  std::optional<Addresses> found;  // guarded by mu
};

}  // namespace

Addresses LookUp(const std::string& name, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  Addresses out;
  if (const int rc = getaddrinfo(name.c_str(), port.c_str(), &hints, &res); rc != 0) {
    out.failure = gai_strerror(rc);
    return out;
  }
  for (addrinfo* a = res; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (const int rc = getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
        rc == 0) {
      out.numeric.emplace_back(text);
    } else {
      out.failure = gai_strerror(rc);
    }
  }
  freeaddrinfo(res);
  if (!out.numeric.empty()) out.failure.clear();
  return out;
}

errors::Result<Addresses> LookUpWithin(const Context& ctx, const Lookup& lookup, const std::string& name,
                                       const std::string& port) {
  if (errors::Error e = ctx.Err()) return errors::Fail(std::move(e));
  if (!ctx.deadline() && !ctx.stop_token().stop_possible()) return lookup(name, port);
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, lookup, name, port] {
      Addresses found = lookup(name, port);
      std::lock_guard<std::mutex> l(pending->mu);
      pending->found = std::move(found);
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return errors::Fail(errors::New("no thread for the lookup of \"{}\": {}", name, e.code().message()));
  }
  std::unique_lock<std::mutex> l(pending->mu);
  const auto found = [&pending] { return pending->found.has_value(); };
  while (!found()) {
    if (errors::Error e = ctx.Err()) return errors::Fail(std::move(e));
    if (ctx.deadline()) {
      pending->done.wait_until(l, ctx.stop_token(), *ctx.deadline(), found);
    } else {
      pending->done.wait(l, ctx.stop_token(), found);
    }
  }
  return std::move(*pending->found);
}

}  // namespace corvane::lib::dbx::internal
