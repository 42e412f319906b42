// Cancel requests for the statement in flight on a connection; internal to
// the executor.
//
// libpq's PQcancel waits, with no bound of its own, until the server has
// taken the request, and the executor's waits must have one. So a request
// goes out on a sender thread that owns it and may outlive the Conn that
// asked for it: the Conn waits for it only as long as it waits for the
// server's answer.
//
// Senders are counted per server (the address the request goes to): at most
// kSendersPerServer are out for one server at a time, and the requests past
// that wait in that server's queue (at most kQueuedPerServer) and go out, in
// order, as its senders come back. A healthy server so gets the cancel of
// every wait whose context ended, however many end at once, while a peer
// that takes requests and never answers holds its own senders and queue and
// never those of another server.
//
// A request that has been handled may not have reached the statement (a
// pooler drops one for a client it has not yet given a server session): the
// executor then starts another, one at a time per connection, so a
// connection never has more than one request out but for the one its close
// may add.
//
// A connection closed where nothing may be allocated (an exception out of a
// call, say) while its statement may still run has its request made ahead:
// Prepare makes it while the connection opens, and Fire hands it, with no
// allocation, to the courier, a thread of the process's own that sends it as
// Start sends its requests (the same server's senders and queue).
//
// A fork's child starts with no server counted and no courier (lib/dbx/
// fork.h): the parent's senders, queued and fired requests are the
// parent's, and the child's first Prepare starts its own courier. The state
// they live in is made by MakeShared, at the start of Open: a fork that
// came while a thread made it would leave it half made in the child, and
// the child's first cancel request waiting for it for ever.
//
//   auto cancel = CancelRequest::Start(conn);  // null: none could be made
//   ... read the server's answer; once cancel->Handled(), Start another ...
//   if (!cancel->Withdraw() && !cancel->WaitUntil(cut)) { /* still out */ }
//
//   auto ready = CancelRequest::Prepare(conn);  // at the connection's opening
//   CancelRequest::Fire(ready);                 // no allocation, nothing thrown
//   ready->WaitUntil(bound);
#ifndef CORVANE_LIB_DBX_CANCEL_H_
#define CORVANE_LIB_DBX_CANCEL_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>

#include "lib/errors/errors.h"

struct pg_conn;
struct pg_cancel;

namespace corvane::lib::dbx::internal {

struct CancelServer;

class CancelRequest {
 public:
  static constexpr int kSendersPerServer = 16;
  static constexpr int kQueuedPerServer = 4096;

  // Makes the process's registry of servers and the courier's list, once;
  // every later call finds them made. An allocation that fails is thrown.
  static void MakeShared();

  // The request to stop what runs on `conn` now, sent or queued; null when
  // none can be made (libpq has none for the connection, the server's queue
  // is full, no thread can be started, or an allocation failed), and the
  // server's count and queue are then as they were.
  static std::shared_ptr<CancelRequest> Start(pg_conn* conn);

  // A request to stop what will run on `conn`, made now and sent only by
  // Fire. Starts the courier when it does not run yet. Fails when libpq has
  // no request for the connection or the courier's thread cannot start; an
  // allocation that fails is thrown.
  static errors::Result<std::shared_ptr<CancelRequest>> Prepare(pg_conn* conn);

  // Has the courier send a request Prepare made: allocates nothing and
  // throws nothing. A request fired before, or one not Prepare's, is left
  // as it is. It counts as handled once its server took it, or once the
  // courier could not send it.
  static void Fire(const std::shared_ptr<CancelRequest>& request) noexcept;

  // Takes back a request that is still queued: true when it never goes out.
  bool Withdraw();

  // True once the request has been handled by `t`: the server took it (or
  // sending it failed), or it was withdrawn.
  bool WaitUntil(std::chrono::steady_clock::time_point t);

  // Whether the request has been handled, without waiting.
  bool Handled();

  CancelRequest(pg_cancel* cancel, std::shared_ptr<CancelServer> server);
  ~CancelRequest();
  CancelRequest(const CancelRequest&) = delete;
  CancelRequest& operator=(const CancelRequest&) = delete;

 private:
  friend struct CancelServer;
  friend struct Courier;
  enum class State { kPrepared, kFired, kQueued, kSending, kDone };

  // Sends `request` or queues it behind its server's senders; false when it
  // can do neither (the queue is full, no thread starts, an allocation
  // failed), and the request is then done with the server's count and queue
  // as they were.
  static bool Submit(const std::shared_ptr<CancelRequest>& request, const std::string& key);

  // Sends `first`, then the server's queued requests, until none is left.
  static void SenderLoop(std::shared_ptr<CancelRequest> first);

  // All guarded by the registry's one mutex.
  pg_cancel* cancel_;  // owned until sent or withdrawn
  std::shared_ptr<CancelServer> server_;
  State state_ = State::kQueued;
  std::condition_variable done_;
  // A prepared request's: where it goes, made by Prepare.
  std::string key_;
  // Guarded by the courier's mutex: the courier's list of fired requests,
  // each holding itself until the courier takes it.
  CancelRequest* next_fired_ = nullptr;
  std::shared_ptr<CancelRequest> fired_self_;
};

// Where cancel requests for `conn` go: its server's address and port.
std::string CancelServerKey(pg_conn* conn);

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_CANCEL_H_
