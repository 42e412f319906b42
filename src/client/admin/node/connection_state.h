// What the admin connection (NodeClient), the calls on its channel and its
// per-call credentials share: whether it is closed, the calls in flight that
// closing cancels, and the threads that ask the token source.
//
// gRPC offers no way to close a channel whose calls are still going: Close
// cancels every call in flight on the channel, whoever made it (the
// channel's interceptor, NewCallTracker, keeps each call here from its first
// batch to its end), ends the context that the credentials' asks run under,
// and refuses every call and ask after it.
// Safe for concurrent use; shared by whoever holds it, and the owner joins
// its threads (JoinAsks) before it lets go.
#ifndef CORVANE_CLIENT_ADMIN_NODE_CONNECTION_STATE_H_
#define CORVANE_CLIENT_ADMIN_NODE_CONNECTION_STATE_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <grpc/grpc.h>
#include <grpcpp/support/client_interceptor.h>

#include "lib/context/context.h"

namespace corvane::client::admin {

class ConnectionState {
 public:
  ConnectionState();
  ConnectionState(const ConnectionState&) = delete;
  ConnectionState& operator=(const ConnectionState&) = delete;

  // Keeps `call`, whose first batch is about to start, for Close to cancel
  // until Forget; the caller holds a reference to it meanwhile. Once closed,
  // cancels it at once instead (CANCELLED "grpc: the client connection is
  // closing") and returns false: it is not kept.
  bool Keep(grpc_call* call);
  // Forgets `call`; once it returns, Close no longer touches it.
  void Forget(grpc_call* call);

  // Runs `ask` on a thread of the connection's with the context of the
  // connection's asks, which Close ends; a thread that has answered waits
  // for the next ask, and one more starts when all are busy. False once
  // closed: `ask` does not run. Every ask accepted runs, also after Close.
  // The owner calls JoinAsks before it lets go of the state.
  using AskFn = std::function<void(const lib::context::Context&)>;
  bool Ask(AskFn ask);

  // The context of the connection's asks, which Close ends.
  const lib::context::Context& asks_context() const { return asks_ctx_; }

  // Cancels the calls in flight with CANCELLED "grpc: the client connection
  // is closing", ends the asks' context and refuses what follows. False when
  // the connection was closed already.
  bool Close();
  bool closed() const;

  // After Close: waits until every ask accepted has run and the threads have ended.
  void JoinAsks();

 private:
  void Answer();  // a thread's loop

  mutable std::mutex mu_;
  bool closed_ = false;                   // guarded by mu_
  std::set<grpc_call*> calls_;            // guarded by mu_
  std::deque<AskFn> asks_;                // guarded by mu_
  std::vector<std::thread> threads_;      // guarded by mu_
  int idle_ = 0;                          // threads waiting for an ask; guarded by mu_
  std::condition_variable asked_;
  lib::context::Context asks_ctx_;
  lib::context::CancelFunc end_asks_;
};

// Marks this thread as starting `call` for as long as it lives: the channel's
// interceptor below holds one while the call's first batch starts, that is
// while gRPC takes the call's header and, when the channel has a connection
// ready, picks it and asks the call's credentials for the first attempt's
// entries, all before the start returns. gRPC asks for them on another
// thread, or on this one after the start, once the call had to wait for a
// connection (for the node) instead.
class StartingCall {
 public:
  explicit StartingCall(grpc_call* call);
  ~StartingCall();
  StartingCall(const StartingCall&) = delete;
  StartingCall& operator=(const StartingCall&) = delete;

  // Whether this thread is starting `call`'s first batch right now.
  static bool Is(const grpc_call* call);

 private:
  grpc_call* previous_;
};

// The channel's interceptor that keeps each call and stream in `connection`
// from its first batch (its header, before anything is sent) until its status
// has arrived or its context has gone: it holds its own reference to gRPC's
// call meanwhile, so closing never touches a call that has gone. The start of
// the first batch runs under a StartingCall.
std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface> NewCallTracker(
    std::shared_ptr<ConnectionState> connection);

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_NODE_CONNECTION_STATE_H_
