// Misbehaving network peers for tests of the executor's waits: a proxy on
// 127.0.0.1 that passes PostgreSQL sessions through to the test server and
// misbehaves on request, and a listener that completes a session's start-up
// and then says nothing more.
#ifndef CORVANE_LIB_DBX_TESTING_FAULT_PROXY_H_
#define CORVANE_LIB_DBX_TESTING_FAULT_PROXY_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/errors/errors.h"

namespace corvane::lib::dbx::testing {

// Every socket and thread of a peer ends with it.
class FaultProxy {
 public:
  // What becomes of a cancel request sent through the proxy.
  enum class Cancels {
    kPass,   // passed to the server; the proxy answers once the server has
    kHold,   // read and never answered: the sender waits until the proxy ends
    kClose,  // read and closed unanswered: the statement goes on
  };

  // A proxy in front of the server that `conninfo` names (a Unix socket
  // directory or a TCP host).
  static errors::Result<std::unique_ptr<FaultProxy>> Start(const std::string& conninfo);
  ~FaultProxy();

  // `conninfo` with the proxy as its host (no TLS, so the bytes can be read).
  const std::string& conninfo() const { return proxy_conninfo_; }

  void SetCancels(Cancels c) { cancels_ = c; }
  // From now on no byte passes either way on any session, and connections
  // that arrive are accepted and never answered: a network partition.
  void GoSilent() { silent_ = true; }
  // Holds back what the server sends on every session until a cancel request
  // has been passed to the server and answered (Cancels::kPass), or has
  // reached the proxy (kHold: the answer then comes while it is still out).
  void HoldRepliesUntilCancel() { hold_ = true; }
  // From now on what the clients send still reaches the server, and what
  // the server sends is dropped.
  void DropReplies() { drop_ = true; }
  // The next bytes the server sends on a session are dropped and that
  // session's client connection is closed.
  void CloseOnReply() { close_on_reply_ = true; }
  // Resets the client connection that comes from local port `port` (a TCP
  // reset, as a firewall or a balancer that forgot the connection sends);
  // the proxy then shuts the session's server connection. False when no
  // client connection comes from there. A TLS session passes through the
  // proxy as any other, its conninfo asking for TLS after conninfo()'s
  // sslmode.
  bool ResetClient(int port);
  // From now on nothing is read from the client connection that comes from
  // local port `port`, as from a peer that stopped reading: what the client
  // sends stays in the sockets' buffers, and a send of more than they hold
  // is left part-sent. False when no client connection comes from there.
  bool StopReadingClient(int port);
  // Ends what the proxy sends on the client connection from local port
  // `port` (a FIN, as a peer that ends the session sends): the client reads
  // the end, while its socket still takes what it sends. False when no
  // client connection comes from there.
  bool EndClient(int port);
  // The cancel requests that reached the proxy.
  int cancels_seen() const { return cancels_seen_; }
  // The bytes that clients have sent and the proxy has not read, such as
  // those of a message sent once it has gone silent.
  std::size_t unread() const;

 private:
  FaultProxy() = default;
  void AcceptLoop();
  void Serve(int client);
  void Pump(int client, int server);
  void PassCancel(int client, const char* packet);
  int DialServer() const;
  void Keep(int fd, bool client = false);
  // The client connection of clients_ from local port `port`, or -1; mu_ held.
  int ClientFrom(int port) const;
  bool Reads(int client) const;

  std::string server_path_;  // Unix socket, or empty for TCP
  std::string server_host_, server_port_;
  std::string proxy_conninfo_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written once at the end: every poll wakes
  std::atomic<Cancels> cancels_{Cancels::kPass};
  std::atomic<bool> silent_{false};
  std::atomic<bool> hold_{false};
  std::atomic<bool> drop_{false};
  std::atomic<bool> close_on_reply_{false};
  std::atomic<int> cancels_seen_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> threads_;  // guarded by mu_
  std::vector<int> fds_;              // guarded by mu_; closed at the end
  std::vector<int> clients_;          // guarded by mu_; those of fds_ accepted
  std::vector<int> unread_;           // guarded by mu_; those of clients_ no longer read
};

// A listener on 127.0.0.1 (or another local address) that answers a
// session's start-up (with or without the final ReadyForQuery) and then
// reads the first message and answers nothing, or fails as its Setup says.
class SilentServer {
 public:
  struct Setup {
    // The session reaches the state where libpq reports it open; otherwise
    // the listener goes silent after reading the start-up packet.
    bool complete_startup = true;
    // The start-up reports a read-only session that is not in hot standby,
    // as a server of version 14 or later does.
    bool read_only = false;
    std::string address = "127.0.0.1";  // numeric, IPv4 or IPv6
    int port = 0;                        // 0: one the kernel picks
    // What the open session does at the first message it is sent, such as
    // the query by which libpq checks target_session_attrs (the start-up
    // then reports the parameters of a server before version 14, which
    // libpq asks): nothing, a FATAL error and the end of the connection,
    // or the end of the connection alone.
    enum class AtFirstMessage { kSilent, kFatal, kClose };
    AtFirstMessage at_first_message = AtFirstMessage::kSilent;
    // The start-up asks for a password (in clear text) and refuses the one
    // it gets, as a server refuses a wrong password (SQLSTATE 28P01).
    bool refuses_password = false;
  };
  static errors::Result<std::unique_ptr<SilentServer>> Start(const Setup& setup);
  static errors::Result<std::unique_ptr<SilentServer>> Start(bool complete_startup) {
    return Start(Setup{.complete_startup = complete_startup});
  }
  ~SilentServer();
  std::string conninfo() const;
  int port() const { return port_; }
  // The start-up packets read so far, and the first messages read from
  // sessions it opened (such as the query that configures one).
  int startups_read() const { return startups_read_; }
  int messages_read() const { return messages_read_; }

 private:
  SilentServer() = default;
  void Loop();
  void Drain(int fd);
  void End(int fd);
  Setup setup_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> startups_read_{0};
  std::atomic<int> messages_read_{0};
  std::thread thread_;
  std::vector<int> fds_;
};

}  // namespace corvane::lib::dbx::testing

#endif  // CORVANE_LIB_DBX_TESTING_FAULT_PROXY_H_
