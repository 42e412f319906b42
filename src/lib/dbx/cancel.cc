#include "lib/dbx/cancel.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <libpq-fe.h>

#include "lib/base/fork.h"

namespace corvane::lib::dbx::internal {

// The senders and queue of one server.
struct CancelServer {
  std::string key;
  int senders = 0;
  std::deque<std::shared_ptr<CancelRequest>> queue;
};

namespace {

using base::ForkHooks;

// One mutex for every server's count and queue and every request's state:
// cancel requests are rare, and no lock is held while one is sent.
struct Registry {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<CancelServer>> servers;  // guarded by mu

  // The server of `key`, made when there is none; when making it fails,
  // the map is as it was.
  std::shared_ptr<CancelServer> Server(const std::string& key) {
    auto it = servers.find(key);
    if (it == servers.end()) {
      auto made = std::make_shared<CancelServer>();
      made->key = key;
      it = servers.emplace(key, std::move(made)).first;
    }
    return it->second;
  }

  // A server whose last sender has come back and whose queue is empty is
  // forgotten, so the map holds only servers with requests out.
  void ForgetIfIdle(const std::shared_ptr<CancelServer>& s) {
    if (s->senders == 0 && s->queue.empty()) servers.erase(s->key);
  }

  // Last, so that a fork sees the registry whole. A fork's child starts
  // with no server: the parent's senders are not there, and the requests
  // it counted or queued are the parent's, sent by its threads or by none.
  // They are left unreachable, never destroyed (a request's condition
  // variable may count waiters of the parent's).
  ForkHooks hooks{{[](void* r) { static_cast<Registry*>(r)->mu.lock(); },
                   [](void* r) { static_cast<Registry*>(r)->mu.unlock(); },
                   [](void* r) {
                     auto* reg = static_cast<Registry*>(r);
                     new (&reg->mu) std::mutex;
                     new (&reg->servers) decltype(reg->servers);
                   }},
                  this};
};

// Never destroyed: sender threads may still use it while the process exits.
// Made by MakeShared.
Registry& registry() {
  static constinit base::MadeAtFirstUse<Registry> r;
  return r.Get();
}

}  // namespace

std::string CancelServerKey(PGconn* conn) {
  const char* addr = PQhostaddr(conn);
  const char* host = PQhost(conn);
  const char* port = PQport(conn);
  std::string key = addr && *addr ? addr : (host ? host : "");
  return key + "\n" + (port ? port : "");
}

CancelRequest::CancelRequest(PGcancel* cancel, std::shared_ptr<CancelServer> server)
    : cancel_(cancel), server_(std::move(server)) {}

CancelRequest::~CancelRequest() {
  if (cancel_) PQfreeCancel(cancel_);
}

std::shared_ptr<CancelRequest> CancelRequest::Start(PGconn* conn) {
  std::unique_ptr<PGcancel, void (*)(PGcancel*)> cancel(PQgetCancel(conn), PQfreeCancel);
  if (cancel == nullptr) return nullptr;
  // Whatever fails on the way (an allocation, a thread that cannot start)
  // leaves no request, and the server's count and queue as they were.
  try {
    const std::string key = CancelServerKey(conn);
    auto request = std::make_shared<CancelRequest>(cancel.get(), nullptr);
    cancel.release();  // the request's now
    if (!Submit(request, key)) return nullptr;
    return request;
  } catch (...) {
    return nullptr;
  }
}

bool CancelRequest::Submit(const std::shared_ptr<CancelRequest>& request, const std::string& key) {
  Registry& reg = registry();
  try {
    std::lock_guard<std::mutex> l(reg.mu);
    auto done = [&] {
      request->state_ = State::kDone;
      request->done_.notify_all();
      return false;
    };
    std::shared_ptr<CancelServer> server;
    try {
      server = reg.Server(key);
    } catch (...) {
      return done();
    }
    request->server_ = server;
    if (server->senders >= kSendersPerServer) {
      if (static_cast<int>(server->queue.size()) >= kQueuedPerServer) return done();
      try {
        server->queue.push_back(request);  // goes out when a sender comes back
      } catch (...) {
        reg.ForgetIfIdle(server);
        return done();
      }
      request->state_ = State::kQueued;
      return true;
    }
    request->state_ = State::kSending;
    ++server->senders;
    try {
      // Detached: a sender waits for its server for as long as the server
      // keeps the request's socket, and nothing may wait for it to end (not
      // even the process's exit). It owns everything it uses.
      std::thread(SenderLoop, request).detach();
    } catch (...) {
      --server->senders;
      reg.ForgetIfIdle(server);
      return done();
    }
    return true;
  } catch (...) {
    // Only the lock can fail here, before anything changed.
    return false;
  }
}

// The courier's list of fired requests, and whether its thread runs. Never
// destroyed: the courier waits on it to the process's end. Made by
// MakeShared.
struct Courier {
  std::mutex mu;
  std::condition_variable fired;
  bool running = false;              // guarded by mu
  CancelRequest* first = nullptr;    // guarded by mu
  CancelRequest* last = nullptr;     // guarded by mu
  // Last, so that a fork sees the courier whole. A fork's child has no
  // courier until its next Prepare starts one; the requests fired in the
  // parent are the parent's courier's, left unreachable.
  ForkHooks hooks{{[](void* c) { static_cast<Courier*>(c)->mu.lock(); },
                   [](void* c) { static_cast<Courier*>(c)->mu.unlock(); },
                   [](void* c) {
                     auto* courier = static_cast<Courier*>(c);
                     new (&courier->mu) std::mutex;
                     new (&courier->fired) std::condition_variable;
                     courier->running = false;
                     courier->first = courier->last = nullptr;
                   }},
                  this};

  static Courier& Get() {
    static constinit base::MadeAtFirstUse<Courier> c;
    return c.Get();
  }

  // Takes the fired requests in turn and submits each; what it allocates
  // is its own thread's.
  void Loop() {
    while (true) {
      std::shared_ptr<CancelRequest> request;
      {
        std::unique_lock<std::mutex> l(mu);
        fired.wait(l, [this] { return first != nullptr; });
        request = std::move(first->fired_self_);
        first = std::exchange(first->next_fired_, nullptr);
        if (first == nullptr) last = nullptr;
      }
      // One it cannot send is handled, and its close waits no longer.
      CancelRequest::Submit(request, request->key_);
    }
  }
};

void CancelRequest::MakeShared() {
  registry();
  Courier::Get();
}

errors::Result<std::shared_ptr<CancelRequest>> CancelRequest::Prepare(PGconn* conn) {
  std::unique_ptr<PGcancel, void (*)(PGcancel*)> cancel(PQgetCancel(conn), PQfreeCancel);
  if (cancel == nullptr) return errors::Fail(errors::New("no cancel request for the connection"));
  auto request = std::make_shared<CancelRequest>(cancel.get(), nullptr);
  cancel.release();  // the request's now
  request->key_ = CancelServerKey(conn);
  request->state_ = State::kPrepared;
  Courier& c = Courier::Get();
  std::lock_guard<std::mutex> l(c.mu);
  if (!c.running) {
    try {
      // Detached, as the senders are: it waits for fired requests to the
      // process's end, on state that is never destroyed.
      std::thread([&c] { c.Loop(); }).detach();
    } catch (const std::system_error& e) {
      return errors::Fail(errors::New("no thread for cancel requests: {}", e.code().message()));
    }
    c.running = true;
  }
  return request;
}

void CancelRequest::Fire(const std::shared_ptr<CancelRequest>& request) noexcept {
  if (request == nullptr) return;
  try {
    {
      std::lock_guard<std::mutex> l(registry().mu);
      if (request->state_ != State::kPrepared) return;
      request->state_ = State::kFired;
    }
    Courier& c = Courier::Get();
    {
      std::lock_guard<std::mutex> l(c.mu);
      request->fired_self_ = request;  // a count taken, nothing allocated
      if (c.last) {
        c.last->next_fired_ = request.get();
      } else {
        c.first = request.get();
      }
      c.last = request.get();
    }
    c.fired.notify_one();
  } catch (...) {
    // Only a lock can fail, which leaves the request unsent.
  }
}

// Throws nothing (it allocates nothing, and the registry was made by the
// Start that started it), so its server's count always comes back.
void CancelRequest::SenderLoop(std::shared_ptr<CancelRequest> request) {
  Registry& reg = registry();
  while (request) {
    char errbuf[256];
    PQcancel(request->cancel_, errbuf, sizeof errbuf);  // a failure leaves the wait to its bound
    std::lock_guard<std::mutex> l(reg.mu);
    PQfreeCancel(request->cancel_);
    request->cancel_ = nullptr;
    request->state_ = State::kDone;
    request->done_.notify_all();
    CancelServer& server = *request->server_;
    std::shared_ptr<CancelServer> keep = request->server_;
    request.reset();
    if (!server.queue.empty()) {
      request = std::move(server.queue.front());
      server.queue.pop_front();
      request->state_ = State::kSending;
    } else {
      --server.senders;
      reg.ForgetIfIdle(keep);
    }
  }
}

bool CancelRequest::Withdraw() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> l(reg.mu);
  if (state_ != State::kQueued) return false;
  auto& queue = server_->queue;
  queue.erase(std::find_if(queue.begin(), queue.end(), [this](const auto& r) { return r.get() == this; }));
  state_ = State::kDone;
  PQfreeCancel(cancel_);
  cancel_ = nullptr;
  reg.ForgetIfIdle(server_);
  return true;
}

bool CancelRequest::WaitUntil(std::chrono::steady_clock::time_point t) {
  std::unique_lock<std::mutex> l(registry().mu);
  return done_.wait_until(l, t, [this] { return state_ == State::kDone; });
}

bool CancelRequest::Handled() {
  std::lock_guard<std::mutex> l(registry().mu);
  return state_ == State::kDone;
}

}  // namespace corvane::lib::dbx::internal
