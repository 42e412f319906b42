#include "lib/dbx/lookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane::lib::dbx::internal {
namespace {

using Key = std::pair<std::string, std::string>;  // the name and the port

// One lookup under way, shared by the run and every call that waits for
// it: the last of them to let go frees it.
struct Pending {
  std::condition_variable_any done;
  std::optional<Addresses> found;  // guarded by Shared::mu
};

}  // namespace

struct SharedLookup::Shared {
  explicit Shared(Lookup l) : lookup(std::move(l)) {}

  // Runs the lookup of `key` for `pending`, and hands its answer to the
  // calls that wait for it.
  void Run(const Key& key, const std::shared_ptr<Pending>& pending) {
    Addresses found = lookup(key.first, key.second);
    std::lock_guard<std::mutex> l(mu);
    pending->found = std::move(found);
    pending->done.notify_all();
    under_way.erase(key);
  }

  const Lookup lookup;
  std::mutex mu;
  std::map<Key, std::shared_ptr<Pending>> under_way;  // guarded by mu
  int waiting = 0;                                     // guarded by mu
};

Addresses LookUp(const std::string& name, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  Addresses out;
  if (const int rc = getaddrinfo(name.c_str(), port.c_str(), &hints, &res); rc != 0) {
    out.failure = rc;
    return out;
  }
  for (addrinfo* a = res; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (const int rc = getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
        rc == 0) {
      out.numeric.emplace_back(text);
    } else {
      out.failure = rc;
    }
  }
  freeaddrinfo(res);
  if (!out.numeric.empty()) out.failure = 0;
  return out;
}

SharedLookup::SharedLookup(Lookup lookup) : shared_(std::make_shared<Shared>(std::move(lookup))) {}

errors::Result<Addresses> SharedLookup::Within(const Context& ctx, const std::string& name,
                                               const std::string& port) const {
  if (errors::Error e = ctx.Err()) return errors::Fail(std::move(e));
  // Nothing ends the call: no thread, and no wait on another caller's
  // lookup, which would make lookups of one name take turns.
  if (!ctx.deadline() && !ctx.stop_token().stop_possible()) return shared_->lookup(name, port);
  Key key(name, port);
  std::unique_lock<std::mutex> l(shared_->mu);
  std::shared_ptr<Pending>& slot = shared_->under_way[key];
  if (slot == nullptr) {
    // None is under way: this call starts it.
    slot = std::make_shared<Pending>();
    try {
      std::thread([shared = shared_, key, pending = slot] { shared->Run(key, pending); }).detach();
    } catch (const std::system_error& e) {
      shared_->under_way.erase(key);
      return errors::Fail(errors::New("no thread for the lookup of \"{}\": {}", name, e.code().message()));
    }
  }
  const std::shared_ptr<Pending> pending = slot;
  const auto found = [&pending] { return pending->found.has_value(); };
  ++shared_->waiting;
  while (!found() && !ctx.Err()) {
    if (ctx.deadline()) {
      pending->done.wait_until(l, ctx.stop_token(), *ctx.deadline(), found);
    } else {
      pending->done.wait(l, ctx.stop_token(), found);
    }
  }
  --shared_->waiting;
  if (!found()) return errors::Fail(ctx.Err());
  return *pending->found;
}

int SharedLookup::pending() const {
  std::lock_guard<std::mutex> l(shared_->mu);
  return static_cast<int>(shared_->under_way.size());
}

int SharedLookup::waiting() const {
  std::lock_guard<std::mutex> l(shared_->mu);
  return shared_->waiting;
}

const SharedLookup& SystemLookup() {
  static const SharedLookup* lookup = new SharedLookup(LookUp);
  return *lookup;
}

}  // namespace corvane::lib::dbx::internal
