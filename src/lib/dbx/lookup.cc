#include "lib/dbx/lookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/base/fork.h"

namespace corvane::lib::dbx::internal {
namespace {

using base::ForkHooks;
using Key = std::pair<std::string, std::string>;  // the name and the port

// One lookup under way, shared by the run and every call that waits for
// it: the last of them to let go frees it.
struct Pending {
  std::condition_variable_any done;
  // All guarded by Shared::mu. Once over, what the lookup found, or what it
  // threw.
  bool over = false;
  Addresses found;
  std::exception_ptr thrown;
};

// Why no thread could be started, from inside the handler of what starting
// it threw: the system's reason, or "out of memory"; anything else is thrown
// on.
std::string WhyNoThread() {
  try {
    throw;
  } catch (const std::system_error& e) {
    return e.code().message();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

}  // namespace

struct SharedLookup::Shared {
  explicit Shared(Lookup l) : lookup(std::move(l)) {}

  // Runs the lookup of `key` for `pending`, and hands its answer, or what
  // it threw, to the calls that wait for it. Throws nothing.
  void Run(const Key& key, const std::shared_ptr<Pending>& pending) {
    Addresses found;
    std::exception_ptr thrown;
    try {
      found = lookup(key.first, key.second);
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard<std::mutex> l(mu);
    pending->over = true;
    pending->found = std::move(found);
    pending->thrown = std::move(thrown);
    pending->done.notify_all();
    under_way.erase(key);
  }

  // Registers a lookup of `key` as under way and starts its run on a thread
  // of its own; `self` is this. Anything that fails on the way leaves
  // nothing registered. Called with mu held.
  errors::Result<std::shared_ptr<Pending>> Start(const std::shared_ptr<Shared>& self, const Key& key) {
    auto it = under_way.end();
    try {
      it = under_way.emplace(key, std::make_shared<Pending>()).first;
      std::thread([self, key, pending = it->second] { self->Run(key, pending); }).detach();
      return it->second;
    } catch (...) {
      if (it != under_way.end()) under_way.erase(it);
      return errors::Fail(errors::New("no thread for the lookup of \"{}\": {}", key.first, WhyNoThread()));
    }
  }

  const Lookup lookup;
  std::mutex mu;
  std::map<Key, std::shared_ptr<Pending>> under_way;  // guarded by mu
  int waiting = 0;                                     // guarded by mu
  // Last, so that a fork sees the lookups whole. A fork's child has none
  // under way and no caller waiting: the parent's runs and callers are not
  // there, and a lookup of the same name in the child starts its own. The
  // parent's are left unreachable, never destroyed (a caller's condition
  // variable may count waiters of the parent's).
  ForkHooks hooks{{[](void* s) { static_cast<Shared*>(s)->mu.lock(); },
                   [](void* s) { static_cast<Shared*>(s)->mu.unlock(); },
                   [](void* s) {
                     auto* shared = static_cast<Shared*>(s);
                     new (&shared->mu) std::mutex;
                     new (&shared->under_way) decltype(shared->under_way);
                     shared->waiting = 0;
                   }},
                  this};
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
  // Freed also when a text cannot be kept (std::bad_alloc).
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(res, freeaddrinfo);
  for (addrinfo* a = res; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (const int rc = getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
        rc == 0) {
      out.numeric.emplace_back(text);
    } else {
      out.failure = rc;
    }
  }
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
  const Key key(name, port);
  std::unique_lock<std::mutex> l(shared_->mu);
  std::shared_ptr<Pending> pending;
  if (auto it = shared_->under_way.find(key); it != shared_->under_way.end()) {
    pending = it->second;
  } else {
    // None is under way: this call starts it.
    auto started = shared_->Start(shared_, key);
    if (!started) return errors::Fail(started.error());
    pending = std::move(*started);
  }
  const auto over = [&pending] { return pending->over; };
  ++shared_->waiting;
  while (!over() && !ctx.Err()) {
    if (ctx.deadline()) {
      pending->done.wait_until(l, ctx.stop_token(), *ctx.deadline(), over);
    } else {
      pending->done.wait(l, ctx.stop_token(), over);
    }
  }
  --shared_->waiting;
  if (!over()) return errors::Fail(ctx.Err());
  // Each caller it served sees what it threw, as one that ran it would.
  if (pending->thrown) std::rethrow_exception(pending->thrown);
  return pending->found;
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
  static constinit base::MadeAtFirstUse<SharedLookup> system;
  return system.Get(LookUp);
}

}  // namespace corvane::lib::dbx::internal
