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
  Addresses Run(const Key& key, const std::shared_ptr<Pending>& pending) {
    Addresses found;
    try {
      found = lookup(key.first, key.second);
    } catch (...) {
      // Out of memory: those who wait are not left waiting.
      Hand(key, pending, Addresses{{}, EAI_MEMORY});
      throw;
    }
    Hand(key, pending, found);
    return found;
  }

  void Hand(const Key& key, const std::shared_ptr<Pending>& pending, const Addresses& found) {
    std::lock_guard<std::mutex> l(mu);
    pending->found = found;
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
  Key key(name, port);
  std::unique_lock<std::mutex> l(shared_->mu);
  std::shared_ptr<Pending>& slot = shared_->under_way[key];
  const bool starts = slot == nullptr;  // none is under way
  if (starts) slot = std::make_shared<Pending>();
  const std::shared_ptr<Pending> pending = slot;
  ++shared_->waiting;
  struct Done {
    std::unique_lock<std::mutex>& l;
    int& waiting;
    ~Done() {
      if (!l.owns_lock()) l.lock();
      --waiting;
    }
  } done{l, shared_->waiting};
  if (starts) {
    if (!ctx.deadline() && !ctx.stop_token().stop_possible()) {
      l.unlock();
      return shared_->Run(key, pending);
    }
    try {
      std::thread([shared = shared_, key, pending] { shared->Run(key, pending); }).detach();
    } catch (const std::system_error& e) {
      shared_->under_way.erase(key);
      return errors::Fail(errors::New("no thread for the lookup of \"{}\": {}", name, e.code().message()));
    }
  }
  const auto found = [&pending] { return pending->found.has_value(); };
  while (!found() && !ctx.Err()) {
    if (ctx.deadline()) {
      pending->done.wait_until(l, ctx.stop_token(), *ctx.deadline(), found);
    } else {
      pending->done.wait(l, ctx.stop_token(), found);
    }
  }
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
