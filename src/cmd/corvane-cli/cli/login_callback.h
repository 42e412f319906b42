// The loopback listener that receives the authorization code of a login.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_LOGIN_CALLBACK_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_LOGIN_CALLBACK_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/context/context.h"
#include "lib/errors/errors.h"
#include "lib/task/channel.h"

namespace httplib {
class Server;
}

namespace corvane::cli {

// The page the browser shows after a callback request.
inline constexpr char kLoginSucceededPage[] =
    "Successfully logged in. You may close the browser window and go back to CLI.\n";
inline constexpr char kLoginFailedPage[] = "Unable to login. You may close the browser window and try again.\n";

// An HTTP listener on the loopback addresses (127.0.0.1, and ::1 where the
// machine has it) at the port of the redirect URL, serving only its path.
// Other paths are answered 404 and do not count as a callback.
class CallbackEndpoint {
 public:
  // Answers one callback request: the first values of its query parameters
  // "code" and "state"; returns the page to show.
  using Handler = std::function<std::string(const std::string& code, const std::string& state)>;

  // Binds and starts serving. A port that cannot be bound fails here, with
  // the reason (such as "listen tcp 127.0.0.1:8080: bind: address already in use").
  static lib::errors::Result<std::unique_ptr<CallbackEndpoint>> New(const std::string& redirect_url, Handler handler);
  ~CallbackEndpoint();

  // Waits for the first request at the callback path, then shuts the
  // listener down gracefully (the answer is sent first); or for the end of
  // `ctx`, which fails with "ctx.Err: <why>".
  lib::errors::Error Wait(const lib::context::Context& ctx);

  // The bound port (the redirect's, unless that was 0).
  int port() const { return port_; }

 private:
  CallbackEndpoint() = default;
  void Signal();
  void Stop();

  std::vector<std::unique_ptr<httplib::Server>> servers_;
  std::vector<std::jthread> serving_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool signalled_ = false;
  std::mutex stop_mu_;
};

// Listens for the authorization code of one login: the first callback request
// with a non-empty code and exactly the expected state puts the code into a
// queue of capacity 1; the queue is closed when the listener has stopped,
// which it does after its first callback request, or when `ctx` ends.
class AuthorizationCodeReceiver {
 public:
  static lib::errors::Result<std::unique_ptr<AuthorizationCodeReceiver>> Start(const lib::context::Context& ctx,
                                                                               std::string state,
                                                                               const std::string& redirect_url);
  // Stops listening and waits for the listener's tasks.
  ~AuthorizationCodeReceiver();

  lib::task::Channel<std::string>& codes() { return codes_; }
  int port() const { return endpoint_->port(); }

 private:
  AuthorizationCodeReceiver() = default;

  lib::task::Channel<std::string> codes_{1};
  std::unique_ptr<CallbackEndpoint> endpoint_;
  lib::context::CancelFunc cancel_;
  std::jthread waiter_;
};

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_LOGIN_CALLBACK_H_
