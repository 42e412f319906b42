#include "lib/dbx/cancel.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <libpq-fe.h>

#include "lib/base/no_destructor.h"

namespace corvane::lib::dbx::internal {

// The senders and queue of one server.
struct CancelServer {
  std::string key;
  int senders = 0;
  std::deque<std::shared_ptr<CancelRequest>> queue;
};

namespace {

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
};

// Never destroyed: sender threads may still use it while the process exits.
Registry& registry() {
  static base::NoDestructor<Registry> r;
  return *r;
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
    Registry& reg = registry();
    std::lock_guard<std::mutex> l(reg.mu);
    std::shared_ptr<CancelServer> server = reg.Server(key);
    request->server_ = server;
    if (server->senders >= kSendersPerServer) {
      if (static_cast<int>(server->queue.size()) >= kQueuedPerServer) return nullptr;
      server->queue.push_back(request);  // goes out when a sender comes back
      return request;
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
      request->state_ = State::kDone;
      reg.ForgetIfIdle(server);
      return nullptr;
    }
    return request;
  } catch (...) {
    return nullptr;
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
