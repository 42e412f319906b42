// A program that forks, for the fork tests whose parent must be a process
// of its own: one that has never sent a cancel request, or one that ends in
// the child by exit() or by returning from main.
//
//   dbx_fork_child first-cancel CONNINFO
// opens a Conn and has a thread run a long statement on it, then forks; the
// program's own prepare handler (registered before the runtime's, so that it
// runs after them, the runtime's locks taken) stops the thread's call and
// holds the fork until that thread waits on a lock: the fork lands inside
// the process's first cancel request. The child opens a Conn of its own and
// runs a statement whose deadline passes: the child's first cancel. Prints
//   child: ERROR                                (the child's call)
//   child's Conn: usable                        (or why it is broken)
//   landed: the first cancel waited on a lock  (or: "... never waited ...")
//   parent: ERROR                               (the thread's call)
// with "child: hangs" in place of the child's lines when the child has not
// ended within 20 s (it is killed then).
//
//   dbx_fork_child first-use KIND CONNINFO OPTIONS
// opens a Conn (OPTIONS, the server options, name the schema of the dbxtest
// layer's tables) and forks as first-cancel does, the prepare handler having
// a thread start the process's first call of KIND and holding the fork until
// that thread waits on a lock or for the server's answer: the fork lands
// inside the first use of whatever that call makes first. KIND is
//   statement  the first statement prepared (its name made)
//   layer      the first operation on a table (its description made)
//   load       a to-one load whose other table is first used there
//   list       the first UpdateAll of a list past kRepeatedKeyLimit records
// The child opens a Conn of its own and makes the same call. Prints
//   child: RESULT                                (the child's call)
//   landed: the first use waited on a lock      (or: "the call waited on no lock")
//   parent: RESULT                               (the thread's call)
// with "child: hangs" in place of the child's line when the child has not
// ended within 20 s (it is killed then).
//
//   dbx_fork_child forks-in-first-statement CONNINFO
// opens a Conn, has a thread run the process's first statement, and forks 6
// children meanwhile, some 100 us apart; each opens a Conn of its own and
// runs its own first statement. Prints "children: ended", or for each child
// that has not ended within a minute of the last fork "child N: hangs".
//
//   dbx_fork_child forks-in-start-ups PARENTS CHILDS
// starts three threads that open Conns with the connection string PARENTS
// one after another (the process's first Open among them), and forks 12
// children meanwhile, 0-600 us apart; each opens a Conn with CHILDS and
// runs a statement on it. Prints "children: ended", or for each child that
// has not ended within 30 s of the last fork "child N: hangs at its
// start-up" (or "... at its statement"), for one that failed "child N:
// ERROR", for one that a signal ended "child N: ended by signal N"; then
// "parent's threads: ERROR" when an Open of theirs failed.
//
//   dbx_fork_child forks-in-session-ends PARENTS CHILDS
// as forks-in-start-ups, each of the three threads running a statement on
// each Conn it opens that has the server end the session (libpq finds the
// end in the statement's read, and frees the session's TLS state there).
//
//   dbx_fork_child forks-in-reset-sends PARENTS CHILDS
// as forks-in-start-ups, the threads' sessions going through a proxy (with
// TLS, to the server PARENTS names) that resets each one's connection once
// the session is open (as a firewall that forgot it does): each thread,
// once the reset has come, runs a statement of 17 KB on it (libpq finds
// the reset in the statement's send, and frees the session's TLS state
// there). The children fork once a thread has, some 0-20 ms apart.
// Prints "parent's threads: ..." too when a statement went out on a reset
// session.
//
//   dbx_fork_child forks-in-ended-flushes PARENTS CHILDS
// as forks-in-reset-sends, the proxy having stopped reading each session
// once it is open; each thread runs a statement of 600 KB, far more than
// the sockets hold, on it, and once the statement's send has returned
// part-sent the proxy ends the session (a FIN): libpq finds the end where
// the statement's wait sends the rest (the socket takes nothing, and libpq
// reads before it returns) and frees the session's TLS state there. The
// program's own PQsendQueryParams and PQsendPrepare have the proxy end the
// session there. Prints "parent's threads: ..." too when a statement went
// out, or its session's end was found elsewhere.
//
//   dbx_fork_child forks-in-refused-start-ups PARENTS CHILDS
// as forks-in-start-ups, PARENTS naming a TLS start-up that the server
// refuses after the hand-shake (a database that is not there, named in
// PARENTS as no_such_database): the attempt's close frees its TLS state.
// The children fork once one was refused, some 0-20 ms apart. Prints
// "parent's threads: ..." too when a start-up was taken, or refused for
// another cause.
//
//   dbx_fork_child nested-forks-in-start-ups prepare|child DEPTH PARENTS CHILDS
// registers a fork handler of its own (before the runtime's), opens a Conn
// with PARENTS and forks once; the handler, prepare or child, forks once
// more, and so on DEPTH times, each in the handler of the fork before (a
// prepare handler forks in the process that forks first, a child handler
// in the child). The last of those children, inside the handlers of the
// forks around it, runs forks-in-start-ups PARENTS CHILDS (threads of its
// own, forks of its own) and prints its lines; every other child ends at
// once. Prints "fork N inside a handler: hangs" when the child of the Nth
// of those forks has not ended within 2 minutes (it is killed then).
//
//   dbx_fork_child fork-in-key-hook exit|open|return TLS KEYED
// in a process of its own (reaped within 2 minutes: "the process: hangs"),
// starts three threads that open Conns with TLS one after another and
// opens one with KEYED (a client certificate whose key is encrypted), whose
// start-up calls the program's PQsetSSLKeyPassHook_OpenSSL hook; the hook
// forks, once, and its child ends at once (exit), opens a Conn with TLS and
// runs a statement (open), or gives the password and goes on with the
// parent's start-up (return). Prints
//   child: RESULT         (0 for exit; the statement's value, or the error)
//   parent: session       (its Open with KEYED; "ended" for return, whose
//                          child's start-up may have spoiled the parent's)
//   parent's threads: went on        (each opened a Conn after the fork)
// with "child: hangs" when the child has not ended within 30 s.
//
//   dbx_fork_child open-in-handler prepare|child FAILING PARENTS CHILDS
// in a process of its own (reaped within 3 minutes: "the process: hangs"),
// registers a fork handler of its own (before the runtime's: its prepare
// handler runs while the runtime's hold their locks, its child handler
// before the child's state is made anew) that, once, opens a Conn with
// FAILING and drops a Conn opened before with PARENTS; forks once. Prints
//   in the prepare handler: ERROR; a Conn dropped    (or "in the child handler: ...")
// then runs forks-in-start-ups PARENTS CHILDS and prints its lines.
//
//   dbx_fork_child nested-fork prepare|child CONNINFO
// registers a fork handler of its own (before the runtime's: its prepare
// handler runs after theirs, its child handler before theirs), opens a Conn
// and forks once; the handler, prepare or child, forks once more. Each
// child, the nested one (reaped by the handler) and the outer one, runs a
// statement on its parent's Conn, then opens a Conn of its own and runs
// the same statement there; the parent then runs it on its Conn. Prints
//   nested child: the parent's Conn: ERROR
//   nested child: its own Conn: 2
//   outer child: the parent's Conn: ERROR
//   outer child: its own Conn: 2
//   parent: 2
// with "NAME: hangs" in place of a child's lines when it has not ended
// within 20 s (it is killed then).
//
//   dbx_fork_child exit|return CONNINFO TABLE
// opens two Conns, each with a transaction that inserted a row of its own
// into TABLE (an int column, `id`), one held by main's frame and one by a
// static; forks, and the child ends by exit(0) or by returning 0 from main
// with both alive (exit destroys the static's, a return both). The parent
// then goes on with both transactions, on the sessions they had, and
// commits them. Prints
//   child: STATUS
//   same sessions: yes
//   main's: committed
//   static's: committed
//   statement: N rows                            (a statement the parent had run)
//
//   dbx_fork_child first-uses CONNINFO
// for each first use of a value that calls return or keep (what the
// process's first Open makes, a text of the runtime's, libpq's catalogue, a
// package's list of its tables) and for every n, forks a process that has a
// thread make that use and forks again while the thread is stopped at its nth
// step (an allocation, or a look-up of a text in a catalogue), or once the
// use is over: so the fork lands at every step of the value's making, where
// that is not done before (by Open). A fork that waits on a lock the thread
// holds lets the thread go on, and comes once it is let go. Each last child
// opens a Conn of its own, runs its first statement on it and makes the same
// use. After the first Open's use the program opens a Conn (its first Open)
// and runs a statement on it: that Conn is another process's in the later
// ones. Prints a line for each use
//   USE: every child ended                       (or: "a child hangs", ...)
// after what a child or the thread found that it should not have; after a
// use that hangs (its last child, or the process that made it, has not
// ended within its bound and was killed) the later ones are not made:
//   USE: not made after a hang
//
// Ends with 0 once it has printed its lines, 2 when it could not start.
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "lib/dbx/conn.h"
#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/fault_proxy.h"
#include "lib/dbx/testing/program.h"

namespace {

namespace dbx = corvane::lib::dbx;
using dbx::Conn;
using dbx::Context;
using dbx::Tx;

Context Far() { return Context().WithTimeout(std::chrono::minutes(2)); }

// The system call that thread `tid` of this process is in, as the kernel
// shows it; -1 when it runs, or when that cannot be read. Allocates
// nothing (it runs in a prepare handler).
long SystemCallOf(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[32] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0 || text[0] < '0' || text[0] > '9') return -1;
  return std::strtol(text, nullptr, 10);
}

bool InPoll(long call) {
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll;
}

// Waits for a fork's child (20 s at most) and for the parent's call,
// and prints how the child ended when it did not end with 0.
void ReportChild(pid_t pid, std::thread& calling) {
  const std::string ended = dbx::testing::Reap(pid, std::chrono::seconds(20));
  calling.join();
  if (ended == "hangs") std::printf("child: hangs\n");
  if (ended != "0" && ended != "hangs") std::printf("child ended: %s\n", ended.c_str());
}

// Reaps each of `n` children, `within` for them all (a child found hung has
// given the others as long), and calls `report(i, ended)` for each one that
// did not end with 0 (`ended` as Reap gives it); true when all did.
template <typename Report>
bool ReapAll(const pid_t* children, int n, std::chrono::seconds within, Report report) {
  const auto end = std::chrono::steady_clock::now() + within;
  bool all = true;
  for (int i = 0; i < n; ++i) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now());
    const std::string ended = dbx::testing::Reap(children[i], std::max(left, std::chrono::seconds(1)));
    if (ended == "0") continue;
    all = false;
    report(i, ended);
  }
  return all;
}

// Forks `n` children into `children`, child i running `in_child(i)`, which
// ends it, and waits `gap(i)` after each; false when a fork failed (the
// children forked before it run on).
template <typename InChild, typename Gap>
bool ForkEach(pid_t* children, int n, InChild in_child, Gap gap) {
  for (int i = 0; i < n; ++i) {
    children[i] = fork();
    if (children[i] < 0) return false;
    if (children[i] == 0) in_child(i);
    std::this_thread::sleep_for(gap(i));
  }
  return true;
}

// --- first-cancel -------------------------------------------------------------

std::atomic<bool> armed{false};
std::atomic<pid_t> caller{0};          // the thread whose call the fork stops
std::atomic<bool> call_over{false};    // its call has returned
std::atomic<bool> landed{false};       // the fork came while it waited on a lock
std::stop_source* stop = nullptr;      // first-cancel: stops the thread's call
std::atomic<bool> go{false};           // first-use: the thread starts its call

// Runs after the runtime's prepare handlers, whose locks are then taken.
void HoldTheFork() {
  if (!armed) return;
  // first-cancel: the thread sees the stop within its poll's slice and
  // starts its cancel request, which waits on a lock the fork holds.
  // first-use: the thread, which spins until then, starts its call, and
  // either waits on a lock or passes every first use to its wait for the
  // server. Bounded, so that a runtime whose call takes no lock forks anyway.
  const bool first_use = stop == nullptr;
  if (first_use) {
    go = true;
  } else {
    stop->request_stop();
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < end && !call_over) {
    const long call = SystemCallOf(caller);
    if (call == SYS_futex) {
      landed = true;
      return;
    }
    if (first_use && InPoll(call)) return;  // past every first use, in its wait for the server
    sched_yield();
  }
}

int FirstCancel(const std::string& conninfo) {
  // Before any of the runtime's: prepare handlers run last registered first.
  if (pthread_atfork(HoldTheFork, nullptr, nullptr) != 0) return 2;
  auto opened = Conn::Open(Far(), conninfo);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().Message().c_str());
    return 2;
  }
  Conn& conn = **opened;
  stop = new std::stop_source();
  std::string parent;
  std::thread calling([&] {
    caller = static_cast<pid_t>(syscall(SYS_gettid));
    auto r = conn.Exec(Far().WithStopToken(stop->get_token()), "select pg_sleep(60)", {});
    parent = r ? "succeeded" : r.error().Message();
    call_over = true;
  });
  // Forked once the call waits for the server's answer.
  while (caller == 0 || !InPoll(SystemCallOf(caller))) {
    if (call_over) {
      std::fprintf(stderr, "the call ended before the fork: %s\n", parent.c_str());
      calling.join();
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  armed = true;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    auto own = Conn::Open(Far(), conninfo);
    if (!own) {
      std::printf("child: open: %s\n", own.error().Message().c_str());
    } else {
      auto r = (*own)->Exec(Context().WithTimeout(std::chrono::milliseconds(20)), "select pg_sleep(60)", {});
      std::printf("child: %s\n", r ? "succeeded" : r.error().Message().c_str());
      std::printf("child's Conn: %s\n", (*own)->broken() ? (*own)->broken().Message().c_str() : "usable");
    }
    std::fflush(stdout);
    _exit(0);
  }
  armed = false;
  ReportChild(pid, calling);
  std::printf("landed: %s\n",
              landed ? "the first cancel waited on a lock" : "the first cancel never waited on a lock");
  std::printf("parent: %s\n", parent.c_str());
  return 0;
}

// --- first-use --------------------------------------------------------------------

namespace dbxtest = dbx::dbxtest;

// The call of `kind` (see the top), made on `conn`: what it returned.
std::string FirstUseOf(const std::string& kind, Conn& conn) {
  if (kind == "statement") {
    dbx::Value arg = dbx::Value::Text("1");
    arg.type = 23;  // int4
    const dbx::Value args[] = {arg};
    auto r = conn.QueryRow(Far(), "select $1::int4 + 1", args);
    return r ? std::string(r->Get(0, 0).text) : r.error().Message();
  }
  if (kind == "layer") {
    auto n = dbxtest::DbxItems().Count(Far(), conn);
    return n ? std::to_string(*n) + " rows" : n.error().Message();
  }
  if (kind == "load") {
    auto note = std::make_shared<dbxtest::DbxNote>();
    note->NodeID = dbx::NullString("n1");
    dbx::Error e = note->L.LoadNode(Far(), conn, true, *note);
    return e ? e.Message() : note->GetNode() ? "loaded" : "loaded none";
  }
  if (kind == "list") {
    dbxtest::DbxItemSlice list;
    for (std::size_t i = 0; i <= dbx::kRepeatedKeyLimit; ++i) {
      list.push_back(std::make_shared<dbxtest::DbxItem>());
      list.back()->ID = "item-" + std::to_string(i);
    }
    auto n = list.UpdateAll(Far(), conn, {{"name", "set"}});
    return n ? std::to_string(*n) + " rows" : n.error().Message();
  }
  return "no call of kind " + kind;
}

int FirstUse(const std::string& kind, const std::string& conninfo, const std::string& options) {
  if (pthread_atfork(HoldTheFork, nullptr, nullptr) != 0) return 2;
  auto opened = Conn::Open(Far(), conninfo, options);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().Message().c_str());
    return 2;
  }
  Conn& conn = **opened;
  // What the call of the kind makes first is its own: what comes before it
  // in the process (a load's own table, a list's table) is made here.
  if (kind == "load") dbxtest::DbxNote::Table();
  if (kind == "list") dbxtest::DbxItem::Table();
  std::string parent;
  std::thread calling([&] {
    caller = static_cast<pid_t>(syscall(SYS_gettid));
    while (!go) sched_yield();  // no lock: the handler tells this wait from the call's
    parent = FirstUseOf(kind, conn);
    call_over = true;
  });
  while (caller == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  armed = true;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    auto own = Conn::Open(Far(), conninfo, options);
    std::printf("child: %s\n",
                own ? FirstUseOf(kind, **own).c_str() : ("open: " + own.error().Message()).c_str());
    std::fflush(stdout);
    _exit(0);
  }
  armed = false;
  ReportChild(pid, calling);
  // Past every first use with no lock taken, the fork came in the call's
  // wait for the server or after the call: the same to the child.
  std::printf("landed: %s\n", landed ? "the first use waited on a lock" : "the call waited on no lock");
  std::printf("parent: %s\n", parent.c_str());
  return 0;
}

// --- forks-in-first-statement -----------------------------------------------------

int ForksInFirstStatement(const std::string& conninfo) {
  constexpr int kChildren = 6;
  auto opened = Conn::Open(Far(), conninfo);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().Message().c_str());
    return 2;
  }
  Conn& conn = **opened;
  std::atomic<bool> started{false};
  std::thread calling([&] {
    started = true;
    (void)FirstUseOf("statement", conn);
  });
  while (!started) sched_yield();
  std::fflush(stdout);
  pid_t children[kChildren];
  const bool forked = ForkEach(
      children, kChildren,
      [&](int) {
        auto own = Conn::Open(Far(), conninfo);
        if (own) (void)FirstUseOf("statement", **own);
        _exit(0);
      },
      [](int) { return std::chrono::microseconds(100); });
  calling.join();
  if (!forked) return 2;
  const bool all = ReapAll(children, kChildren, std::chrono::minutes(1), [](int i, const std::string& ended) {
    std::printf("child %d: %s\n", i, ended.c_str());
  });
  if (all) std::printf("children: ended\n");
  return 0;
}

// --- forks-in-start-ups ------------------------------------------------------

// How far a child went, in memory that its parent shares.
enum Stage : unsigned char { kForked, kStarting, kStatement };

// The threads' sessions: each closed by its drop, ended by the server (a
// statement that terminates its own session), which libpq finds in the
// statement's read, reset (by a proxy, kReset) before a large statement,
// which libpq finds in the statement's send, or refused by the server
// after the TLS hand-shake, which libpq finds in a start-up step and the
// attempt's close frees. Or ended by the proxy once a statement's send has
// returned part-sent, which libpq finds where the statement's wait sends
// the rest (kEndedWhileUnsent).
enum class SessionEnd { kDropped, kByTheServer, kReset, kRefused, kEndedWhileUnsent };

// The proxy that resets or ends the threads' sessions (kReset,
// kEndedWhileUnsent).
dbx::testing::FaultProxy* reset_proxy = nullptr;

// The local port of the session on socket `fd`, or -1.
int PortOf(int fd) {
  sockaddr_in own{};
  socklen_t len = sizeof own;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len) == 0 ? ntohs(own.sin_port) : -1;
}

// Has the proxy reset the session on socket `fd` (or with `end`, end it)
// and waits until the reset (the end) has come: "" then, else what went
// otherwise.
std::string ResetAndAwait(int fd, bool end = false) {
  const int port = PortOf(fd);
  if (port < 0 || !(end ? reset_proxy->EndClient(port) : reset_proxy->ResetClient(port))) {
    return "the proxy reset no session";
  }
  pollfd reset{fd, POLLIN, 0};
  if (poll(&reset, 1, 30000) != 1) return "the reset did not come";
  return "";
}

// Set by a thread whose next statement's send the proxy ends the session
// after (kEndedWhileUnsent), and cleared there by the program's own libpq
// sends below; what went otherwise there.
thread_local bool end_after_send = false;
thread_local std::string end_failure;

void EndAfterSend(const PGconn* c) {
  if (!end_after_send) return;
  end_after_send = false;
  end_failure = ResetAndAwait(PQsocket(c), /*end=*/true);
}

// One session of a thread's: "" when it went as `ends` says, else what
// went otherwise.
std::string OneSession(const std::string& parents, SessionEnd ends) {
  auto opened = Conn::Open(Far(), parents);
  if (ends == SessionEnd::kRefused) {
    if (opened) return "a start-up the server should refuse was taken";
    const std::string refused = opened.error().Message();
    return refused.find("no_such_database") == std::string::npos ? refused : "";
  }
  if (!opened) return opened.error().Message();
  if (ends == SessionEnd::kByTheServer) {
    (void)(*opened)->Exec(Far(), "select pg_terminate_backend(pg_backend_pid())", {});
  }
  if (ends == SessionEnd::kEndedWhileUnsent) {
    // The proxy reads nothing more of the session, whose socket holds a few
    // KB: the statement, far larger than what the sockets hold, is left
    // part-sent; the session's end comes once its send has returned. (libpq
    // takes what it sends on a reset connection as sent: a reset there
    // would be found where the wait reads.)
    const int fd = PQsocket((*opened)->raw());
    const int small = 8192;
    if (!reset_proxy->StopReadingClient(PortOf(fd)) ||
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small) != 0) {
      return "the proxy stopped reading no session";
    }
    static const std::string kUnsent = "select '" + std::string(600000, 'x') + "'";
    end_failure.clear();
    end_after_send = true;
    auto r = (*opened)->Exec(Far(), kUnsent, {});
    end_after_send = false;
    if (!end_failure.empty()) return end_failure;
    if (r) return "a statement went out on an ended session";
    // Found where the wait sends the rest, not where it reads.
    const std::string failed = r.error().Message();
    return failed.find("sending to the database") == std::string::npos ? failed : "";
  }
  if (ends != SessionEnd::kReset) return "";
  // Once the proxy has reset the connection, a statement larger than
  // libpq's 8 KiB of output kept before a send, prepared first.
  if (std::string wrong = ResetAndAwait(PQsocket((*opened)->raw())); !wrong.empty()) return wrong;
  static const std::string kLarge = "select '" + std::string(17000, 'x') + "'";
  auto r = (*opened)->Exec(Far(), kLarge, {});
  return r ? "a statement went out on a reset session" : "";
}

int ForksInStartups(const std::string& parents, const std::string& childs,
                    SessionEnd ends = SessionEnd::kDropped) {
  constexpr int kThreads = 3;
  constexpr int kChildren = 12;
  void* shared = mmap(nullptr, kChildren, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 2;
  auto* stages = static_cast<std::atomic<unsigned char>*>(shared);
  std::atomic<bool> stop{false};
  std::atomic<int> sessions{0};  // the threads' sessions that ended as `ends` says
  std::atomic<int> running{kThreads};
  std::mutex mu;
  std::string failure;  // guarded by mu: the threads' first
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        std::string wrong = OneSession(parents, ends);
        if (wrong.empty()) {
          ++sessions;
          continue;
        }
        std::lock_guard<std::mutex> l(mu);
        if (failure.empty()) failure = std::move(wrong);
        break;
      }
      --running;
    });
  }
  // A reset session's send and a refused start-up's close each come once a
  // session has gone some way: the children fork once one has, spread over
  // some of the threads' sessions.
  const bool later = ends != SessionEnd::kDropped && ends != SessionEnd::kByTheServer;
  while (later && sessions == 0 && running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::fflush(stdout);
  pid_t children[kChildren];
  const bool forked = ForkEach(
      children, kChildren,
      [&](int i) {
        stages[i] = kStarting;
        auto own = Conn::Open(Far(), childs);
        std::string ended = own ? "" : own.error().Message();
        if (own) {
          stages[i] = kStatement;
          auto r = (*own)->QueryRow(Far(), "select 1", {});
          if (!r) ended = r.error().Message();
        }
        if (!ended.empty()) std::printf("child %d: %s\n", i, ended.c_str());
        std::fflush(stdout);
        _exit(ended.empty() ? 0 : 1);
      },
      // The gaps go around 0-600 us, or 0-20 ms after a session's first end.
      [&](int i) { return std::chrono::microseconds(i * 277 % 601 * (later ? 33 : 1)); });
  stop = true;
  for (auto& t : threads) t.join();
  if (!forked) return 2;
  const bool all = ReapAll(children, kChildren, std::chrono::seconds(30), [&](int i, const std::string& ended) {
    if (ended == "hangs") {
      std::printf("child %d: hangs at its %s\n", i, stages[i] == kStatement ? "statement" : "start-up");
    } else if (ended.starts_with("signal")) {
      std::printf("child %d: ended by %s\n", i, ended.c_str());
    }
  });
  if (all) std::printf("children: ended\n");
  if (!failure.empty()) std::printf("parent's threads: %s\n", failure.c_str());
  return 0;
}

// Forks beside sessions that a proxy resets before a large statement, or
// ends while one is part-sent (`ends`).
int ForksInResetSends(const std::string& parents, const std::string& childs, SessionEnd ends = SessionEnd::kReset) {
  auto proxy = dbx::testing::FaultProxy::Start(parents);
  if (!proxy) {
    std::fprintf(stderr, "the proxy: %s\n", proxy.error().Message().c_str());
    return 2;
  }
  reset_proxy = proxy->get();
  return ForksInStartups((*proxy)->conninfo() + " sslmode=require", childs, ends);
}

// --- nested-forks-in-start-ups ----------------------------------------------------

int handler_forks_left = 0;          // forks still to make inside the handlers
int handler_forks_made = 0;
bool handler_forks_in_prepare = false;
std::string handler_parents, handler_childs;

// The program's handler: forks once more while forks are left.
void ForkInAHandler(bool in_prepare) {
  if (in_prepare != handler_forks_in_prepare || handler_forks_left == 0) return;
  const bool last = --handler_forks_left == 0;
  const int made = ++handler_forks_made;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (last && ForksInStartups(handler_parents, handler_childs) != 0) std::printf("could not start\n");
    std::fflush(stdout);
    _exit(0);
  }
  if (pid < 0) {
    std::printf("fork %d inside a handler: no fork\n", made);
  } else if (dbx::testing::Reap(pid, std::chrono::minutes(2)) == "hangs") {
    std::printf("fork %d inside a handler: hangs\n", made);
  }
}

int NestedForksInStartups(const std::string& where, int depth, const std::string& parents,
                          const std::string& childs) {
  if ((where != "prepare" && where != "child") || depth < 1) return 2;
  if (pthread_atfork([] { ForkInAHandler(true); }, nullptr, [] { ForkInAHandler(false); }) != 0) return 2;
  handler_parents = parents;
  handler_childs = childs;
  auto opened = Conn::Open(Far(), parents);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().Message().c_str());
    return 2;
  }
  handler_forks_in_prepare = where == "prepare";
  handler_forks_left = depth;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) _exit(0);
  if (dbx::testing::Reap(pid, std::chrono::minutes(2)) == "hangs") std::printf("the outer child: hangs\n");
  return 0;
}

// --- fork-in-key-hook --------------------------------------------------------------

constexpr char kKeyPassword[] = "key-password";

std::atomic<bool> hook_armed{false};
std::string hook_child;  // exit, open or return
std::string hook_tls;
std::atomic<pid_t> hook_forked{0};

// Called inside a start-up step of the Open with the encrypted key.
int KeyPassHook(char* buf, int size, PGconn*) {
  const int n = static_cast<int>(std::strlen(kKeyPassword));
  if (size <= n) return 0;
  std::memcpy(buf, kKeyPassword, n + 1);
  if (!hook_armed.exchange(false)) return n;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (hook_child == "exit") _exit(0);
    if (hook_child == "open") {
      auto own = Conn::Open(Far(), hook_tls);
      std::string got;
      if (!own) {
        got = "open: " + own.error().Message();
      } else {
        auto r = (*own)->QueryRow(Far(), "select 1", {});
        got = r ? std::string(r->Get(0, 0).text) : r.error().Message();
      }
      std::printf("child: %s\n", got.c_str());
      std::fflush(stdout);
      _exit(0);
    }
    hook_forked = -1;  // this child goes on, inside its parent's start-up
    return n;
  }
  hook_forked = pid;
  return n;
}

[[noreturn]] void ForkInKeyHook(const std::string& tls, const std::string& keyed) {
  hook_tls = tls;
  PQsetSSLKeyPassHook_OpenSSL(KeyPassHook);
  std::atomic<bool> stop{false};
  std::atomic<int> after{0};  // the threads that opened a Conn after the fork, or failed
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      bool counted = false;
      while (!stop) {
        const bool forked = hook_forked > 0;
        auto opened = Conn::Open(Far(), tls);
        if (!opened) {
          std::printf("parent's threads: %s\n", opened.error().Message().c_str());
          failed = true;
          if (!counted) ++after;
          return;
        }
        if (forked && !counted) {
          counted = true;
          ++after;
        }
      }
    });
  }
  // Once the threads are in their start-ups.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  hook_armed = true;
  auto keyed_open = Conn::Open(Far(), keyed);
  if (hook_forked < 0) {
    // The child that went on with its parent's start-up.
    std::printf("child: %s\n", keyed_open ? "session" : keyed_open.error().Message().c_str());
    std::fflush(stdout);
    _exit(0);
  }
  const pid_t pid = hook_forked;
  std::string ended = pid > 0 ? dbx::testing::Reap(pid, std::chrono::seconds(30)) : "no fork";
  if (hook_child == "exit" || ended != "0") std::printf("child: %s\n", ended.c_str());
  if (hook_child == "return") {
    std::printf("parent: ended\n");
  } else {
    std::printf("parent: %s\n", keyed_open ? "session" : keyed_open.error().Message().c_str());
  }
  while (after < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  for (auto& t : threads) t.join();
  if (!failed) std::printf("parent's threads: went on\n");
  std::fflush(stdout);
  _exit(0);
}

int ForkInKeyHookOfItsOwn(const std::string& child, const std::string& tls, const std::string& keyed) {
  if (child != "exit" && child != "open" && child != "return") return 2;
  hook_child = child;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) ForkInKeyHook(tls, keyed);
  if (dbx::testing::Reap(pid, std::chrono::minutes(2)) == "hangs") std::printf("the process: hangs\n");
  return 0;
}

// --- open-in-handler -------------------------------------------------------------

std::atomic<int> open_in{0};  // 1: the prepare handler opens, 2: the child handler; 0: neither
std::string open_failing;
std::unique_ptr<Conn> dropped_in_handler;

void OpenInAHandler(int where) {
  if (!open_in.compare_exchange_strong(where, 0)) return;
  auto c = Conn::Open(Far(), open_failing);
  dropped_in_handler.reset();
  std::printf("in the %s handler: %s; a Conn dropped\n", where == 1 ? "prepare" : "child",
              c ? "a session" : c.error().Message().c_str());
  std::fflush(stdout);
}

int OpenInHandlerHere(const std::string& where, const std::string& failing, const std::string& parents,
                      const std::string& childs) {
  open_failing = failing;
  if (pthread_atfork([] { OpenInAHandler(1); }, nullptr, [] { OpenInAHandler(2); }) != 0) return 2;
  auto opened = Conn::Open(Far(), parents);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().Message().c_str());
    return 2;
  }
  dropped_in_handler = std::move(*opened);
  open_in = where == "prepare" ? 1 : 2;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    std::fflush(stdout);
    _exit(0);
  }
  open_in = 0;  // the child handler ran in the child alone
  if (dbx::testing::Reap(pid, std::chrono::minutes(1)) == "hangs") std::printf("the child: hangs\n");
  return ForksInStartups(parents, childs);
}

int OpenInHandler(const std::string& where, const std::string& failing, const std::string& parents,
                  const std::string& childs) {
  if (where != "prepare" && where != "child") return 2;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    const int status = OpenInHandlerHere(where, failing, parents, childs);
    std::fflush(stdout);
    _exit(status);
  }
  const std::string ended = dbx::testing::Reap(pid, std::chrono::minutes(3));
  if (ended == "hangs") std::printf("the process: hangs\n");
  return ended == "0" || ended == "hangs" ? 0 : 2;
}

// --- nested-fork ----------------------------------------------------------------

constexpr char kNestedStatement[] = "select $1::int + 1";

Conn* nested_parents = nullptr;       // the Conn the parent opened
std::atomic<int> nest_in{0};          // 1: the prepare handler forks once more, 2: the child handler; 0: neither

// The statement run on `conn`: its first value, or its error.
std::string NestedStatement(Conn& conn) {
  dbx::Value arg = dbx::Value::Text("1");
  arg.type = 23;  // int4
  const dbx::Value args[] = {arg};
  auto r = conn.QueryRow(Far(), kNestedStatement, args);
  return r ? std::string(r->Get(0, 0).text) : r.error().Message();
}

// A child's lines: the statement on its parent's Conn, then on its own.
void ChildsLines(const char* who, const std::string& conninfo) {
  std::printf("%s: the parent's Conn: %s\n", who, NestedStatement(*nested_parents).c_str());
  auto own = Conn::Open(Far(), conninfo);
  std::printf("%s: its own Conn: %s\n", who, own ? NestedStatement(**own).c_str() : own.error().Message().c_str());
  std::fflush(stdout);
}

std::string nested_conninfo;

void ForkOnceMore(int where) {
  if (!nest_in.compare_exchange_strong(where, 0)) return;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    ChildsLines("nested child", nested_conninfo);
    _exit(0);
  }
  if (pid > 0 && dbx::testing::Reap(pid, std::chrono::seconds(20)) == "hangs") std::printf("nested child: hangs\n");
}

int NestedFork(const std::string& where, const std::string& conninfo) {
  if (where != "prepare" && where != "child") return 2;
  nested_conninfo = conninfo;
  if (pthread_atfork([] { ForkOnceMore(1); }, nullptr, [] { ForkOnceMore(2); }) != 0) return 2;
  auto opened = Conn::Open(Far(), conninfo);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().Message().c_str());
    return 2;
  }
  nested_parents = opened->get();
  nest_in = where == "prepare" ? 1 : 2;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ChildsLines("outer child", conninfo);
    _exit(0);
  }
  if (dbx::testing::Reap(pid, std::chrono::seconds(40)) == "hangs") std::printf("outer child: hangs\n");
  std::printf("parent: %s\n", NestedStatement(**opened).c_str());
  return 0;
}

// --- exit and return ----------------------------------------------------------

// Destroyed by exit, in the child as in the parent: the transaction first.
std::unique_ptr<Conn> static_conn;
std::unique_ptr<Tx> static_tx;

// The backend process that serves `exec` now: inside a transaction, the
// session's own also behind a pooler.
std::string Backend(dbx::Executor& exec) {
  auto r = exec.QueryRow(Far(), "select pg_backend_pid()", {});
  return r ? std::string(r->Get(0, 0).text) : "error: " + r.error().Message();
}

std::string Committed(Tx& tx, const std::string& table, int id) {
  auto in = tx.Exec(Far(), "insert into " + table + " values (" + std::to_string(id) + ")", {});
  if (!in) return "insert: " + in.error().Message();
  dbx::Error e = tx.Commit(Far());
  return e ? "commit: " + e.Message() : "committed";
}

int Ends(bool by_exit, const std::string& conninfo, const std::string& table) {
  auto a = Conn::Open(Far(), conninfo);
  auto b = Conn::Open(Far(), conninfo);
  if (!a || !b) {
    std::fprintf(stderr, "open: %s\n", (a ? b : a).error().Message().c_str());
    return 2;
  }
  static_conn = std::move(*b);
  const std::string count = "select count(*) from " + table;
  auto counted = static_conn->QueryRow(Far(), count, {});  // prepared, on a session of its own
  auto main_tx = (*a)->Begin(Far());
  auto held = static_conn->Begin(Far());
  if (!counted || !main_tx || !held) {
    std::fprintf(stderr, "before the fork: %s\n",
                 (!counted ? counted.error() : !main_tx ? main_tx.error() : held.error()).Message().c_str());
    return 2;
  }
  static_tx = std::move(*held);
  auto in_main = (*main_tx)->Exec(Far(), "insert into " + table + " values (1)", {});
  auto in_static = static_tx->Exec(Far(), "insert into " + table + " values (3)", {});
  if (!in_main || !in_static) return 2;
  const std::string backends = Backend(**main_tx) + " " + Backend(*static_tx);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    if (by_exit) std::exit(0);
    return 0;
  }
  std::printf("child: %s\n", dbx::testing::Reap(pid, std::chrono::minutes(1)).c_str());
  std::printf("same sessions: %s\n",
              Backend(**main_tx) + " " + Backend(*static_tx) == backends ? "yes" : backends.c_str());
  std::printf("main's: %s\n", Committed(**main_tx, table, 2).c_str());
  std::printf("static's: %s\n", Committed(*static_tx, table, 4).c_str());
  auto again = static_conn->QueryRow(Far(), count, {});
  std::printf("statement: %s\n",
              again ? (std::string(again->Get(0, 0).text) + " rows").c_str() : again.error().Message().c_str());
  return 0;
}

// --- first-uses ---------------------------------------------------------------

// The step (counted from 1) at which the thread making a use stops, and the
// steps it has made; 0: it never stops.
thread_local long t_stop_at = 0;
thread_local long t_steps = 0;
std::atomic<bool> stopped{false};  // the thread is stopped at its step
std::atomic<bool> go_on{false};    // and goes on

void Step() {
  if (t_stop_at == 0 || ++t_steps != t_stop_at) return;
  stopped = true;
  while (!go_on) sched_yield();
}

using DgettextFn = char* (*)(const char*, const char*);
DgettextFn real_dgettext = nullptr;
using DcgettextFn = char* (*)(const char*, const char*, int);
DcgettextFn real_dcgettext = nullptr;

constexpr char kOtherProcess[] =
    "database connection closed: the connection belongs to the process that opened it, not to this one";

struct Use {
  const char* name;
  // The use, on `own` (a Conn of this process's, which it may close) and
  // `theirs` (the program's); what it returned. A use of the process's
  // first Open is made where neither is (both null).
  std::function<std::string(Conn* own, Conn* theirs, const std::string& conninfo)> make;
  // What it returns, or with `suffix` how it ends.
  std::string want;
  bool suffix = false;
  bool first_open = false;
};

template <typename T>
std::string TextOf(const dbx::Result<T>& r) {
  return r ? "succeeded" : r.error().Message();
}

// The first statement on a Conn of its own: "1", or what it failed with.
std::string FirstStatement(const std::string& conninfo) {
  auto own = Conn::Open(Far(), conninfo);
  if (!own) return "open: " + own.error().Message();
  auto one = (*own)->QueryRow(Far(), "select 1", {});
  return one ? std::string(one->Get(0, 0).text) : "select 1: " + one.error().Message();
}

std::vector<Use> Uses() {
  return {
      {"the process's first Open",
       [](Conn*, Conn*, const std::string& conninfo) { return FirstStatement(conninfo); }, "1", false, true},
      {"no rows",
       [](Conn* own, Conn*, const std::string&) { return TextOf(own->QueryRow(Far(), "select 1 where false", {})); },
       "no rows in result set"},
      {"a deadline passed",
       [](Conn* own, Conn*, const std::string&) {
         const Context ended = Context().WithDeadline(Context::Clock::now() - std::chrono::seconds(1));
         return TextOf(own->Exec(ended, "select 1", {}));
       },
       "context deadline exceeded"},
      {"a stop asked",
       [](Conn* own, Conn*, const std::string&) {
         std::stop_source asked;
         asked.request_stop();
         return TextOf(own->Exec(Far().WithStopToken(asked.get_token()), "select 1", {}));
       },
       "context canceled"},
      {"a text holding a NUL",
       [](Conn* own, Conn*, const std::string&) {
         const dbx::Value arg[] = {dbx::Value::Text(std::string("a\0b", 3))};
         return TextOf(own->Exec(Far(), "select $1::text", arg));
       },
       "text value holds a NUL byte"},
      {"an answer in another client encoding",
       [](Conn* own, Conn*, const std::string&) { return TextOf(own->Exec(Far(), "SET client_encoding TO SJIS", {})); },
       "the outcome of the statement is unknown: its answer came in client encoding SJIS"},
      {"a Conn abandoned",
       [](Conn* own, Conn*, const std::string&) {
         own->Abandon();
         return TextOf(own->Exec(Far(), "select 1", {}));
       },
       "database connection closed: a call ended by an exception, which left the session's state unknown"},
      {"a Conn of another process's",
       [](Conn*, Conn* theirs, const std::string&) { return TextOf(theirs->QueryRow(Far(), "select 1", {})); },
       kOtherProcess},
      {"libpq's catalogue",
       [](Conn*, Conn*, const std::string& conninfo) {
         return TextOf(Conn::Open(Far(), conninfo + " connect_timeout=2s"));
       },
       "invalid integer value \"2s\" for connection option \"connect_timeout\"", true},
      // Each table's description, made at the list's first use, and the list.
      {"a package's list of its tables",
       [](Conn*, Conn*, const std::string&) {
         const auto& tables = dbxtest::Tables();
         for (const dbx::TableDef* t : tables) {
           if (t == nullptr || t->quoted().empty()) return "a table's description is missing";
         }
         return tables.empty() ? "no table" : "every table's description";
       },
       "every table's description"},
      {"a package's error of an insert's sync",
       [](Conn*, Conn*, const std::string&) { return dbxtest::ErrInsertSync().Message(); },
       "models: failed to synchronize data after insert"},
  };
}

bool AsWanted(const Use& use, const std::string& got) {
  return use.suffix ? got.ends_with(use.want) : got == use.want;
}

// A fork's child: its own Open, its first statement, the use. Ends with 0
// when each gave what it should, else 1 having printed why.
[[noreturn]] void CheckInTheChild(const Use& use, Conn* theirs, const std::string& conninfo) {
  auto own = Conn::Open(Far(), conninfo);
  std::string wrong;
  if (!own) {
    wrong = "open: " + own.error().Message();
  } else if (auto one = (*own)->QueryRow(Far(), "select 1", {}); !one || one->Get(0, 0).text != "1") {
    wrong = "the first statement gave: " + TextOf(one);
  } else if (const std::string got = use.make(own->get(), theirs, conninfo); !AsWanted(use, got)) {
    wrong = "the use gave: " + got;
  }
  if (!wrong.empty()) std::printf("%s: child: %s\n", use.name, wrong.c_str());
  std::fflush(stdout);
  _exit(wrong.empty() ? 0 : 1);
}

// How a process that made the use, stopped at one of its steps, ended.
enum Verdict {
  kStepped = 0,     // every child ended, and the use went past the step
  kOver = 1,        // every child ended, and the use was over before the step
  kHangs = 3,       // a child hangs
  kChildFailed = 4, // a child ended otherwise (it printed why)
  kUseFailed = 5,   // the use gave what it should not have (printed)
};

// In a process of its own (a fork of the program's, where no use has been
// made): a thread makes the use and stops at its nth step, the process forks
// there (or once the use is over), and the child checks its own calls. A
// fork that waits on a lock the stopped thread holds (its making of a value
// under the first-use lock, say) lets the thread go on, and comes once the
// lock is let go.
[[noreturn]] void StopAtStep(const Use& use, long n, Conn* theirs, const std::string& conninfo) {
  std::unique_ptr<Conn> own;
  if (!use.first_open) {
    auto opened = Conn::Open(Far(), conninfo);
    if (!opened) {
      std::printf("%s: open: %s\n", use.name, opened.error().Message().c_str());
      std::fflush(stdout);
      _exit(kUseFailed);
    }
    own = std::move(*opened);
  }
  std::atomic<bool> done{false};
  bool reached = false;
  std::string got;
  std::thread making([&] {
    t_stop_at = n;
    t_steps = 0;
    got = use.make(own.get(), theirs, conninfo);
    reached = t_steps >= n;
    t_stop_at = 0;
    done = true;
  });
  while (!stopped && !done) sched_yield();
  const pid_t forking = static_cast<pid_t>(syscall(SYS_gettid));
  std::thread letting_go([forking] {
    while (!go_on) {
      if (SystemCallOf(forking) == SYS_futex) go_on = true;
      sched_yield();
    }
  });
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) CheckInTheChild(use, theirs, conninfo);
  go_on = true;
  letting_go.join();
  making.join();
  const std::string ended = pid < 0 ? "no fork" : dbx::testing::Reap(pid, std::chrono::seconds(20));
  if (ended == "hangs") _exit(kHangs);
  if (ended != "0") {
    if (ended != "1") std::printf("%s: child ended with %s\n", use.name, ended.c_str());
    std::fflush(stdout);
    _exit(kChildFailed);
  }
  if (!AsWanted(use, got)) {
    std::printf("%s: the use gave: %s\n", use.name, got.c_str());
    std::fflush(stdout);
    _exit(kUseFailed);
  }
  _exit(reached ? kStepped : kOver);
}

// Stops the use at each of its steps in turn, and once after it.
std::string ForkAtEachStep(const Use& use, Conn* theirs, const std::string& conninfo) {
  for (long n = 1;; ++n) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) StopAtStep(use, n, theirs, conninfo);
    const std::string ended = dbx::testing::Reap(pid, std::chrono::minutes(1));
    if (ended == std::to_string(kOver)) return "every child ended";
    if (ended == std::to_string(kStepped)) continue;
    if (ended == std::to_string(kHangs)) return "a child hangs";
    if (ended == std::to_string(kChildFailed)) return "a child failed";
    if (ended == std::to_string(kUseFailed)) return "the use failed";
    return "the process that made it ended with " + ended;
  }
}

int FirstUses(const std::string& conninfo) {
  real_dgettext = reinterpret_cast<DgettextFn>(dlsym(RTLD_NEXT, "dgettext"));
  real_dcgettext = reinterpret_cast<DcgettextFn>(dlsym(RTLD_NEXT, "dcgettext"));
  if (real_dgettext == nullptr || real_dcgettext == nullptr) return 2;
  // Opened once the uses of the process's first Open are over.
  std::unique_ptr<Conn> theirs;
  // Each hang takes its whole bound: the uses after one are not made, so
  // that the program ends well within a test's time.
  bool hung = false;
  for (const Use& use : Uses()) {
    if (hung) {
      std::printf("%s: not made after a hang\n", use.name);
      continue;
    }
    if (!use.first_open && theirs == nullptr) {
      auto opened = Conn::Open(Far(), conninfo);
      if (!opened) {
        std::fprintf(stderr, "open: %s\n", opened.error().Message().c_str());
        return 2;
      }
      theirs = std::move(*opened);
      auto one = theirs->QueryRow(Far(), "select 1", {});
      if (!one) {
        std::fprintf(stderr, "select 1: %s\n", one.error().Message().c_str());
        return 2;
      }
    }
    const std::string ended = ForkAtEachStep(use, theirs.get(), conninfo);
    std::printf("%s: %s\n", use.name, ended.c_str());
    hung = ended.ends_with("hangs");
  }
  return 0;
}

}  // namespace

// The program's allocations, each a step of a thread making a use.
void* operator new(std::size_t size) {
  Step();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

// A text looked up in a catalogue (libpq's own, or the runtime's in libpq's
// catalogue): a step too.
extern "C" char* dgettext(const char* domain, const char* msgid) {
  Step();
  if (real_dgettext == nullptr) real_dgettext = reinterpret_cast<DgettextFn>(dlsym(RTLD_NEXT, "dgettext"));
  return real_dgettext(domain, msgid);
}
extern "C" char* dcgettext(const char* domain, const char* msgid, int category) {
  Step();
  if (real_dcgettext == nullptr) real_dcgettext = reinterpret_cast<DcgettextFn>(dlsym(RTLD_NEXT, "dcgettext"));
  return real_dcgettext(domain, msgid, category);
}

// libpq's sends of a statement, each going on to libpq's: where the proxy
// ends a thread's session once the send has returned (kEndedWhileUnsent).
extern "C" int PQsendQueryParams(PGconn* c, const char* command, int n, const Oid* types,
                                 const char* const* values, const int* lengths, const int* formats, int result_format) {
  using Fn = int (*)(PGconn*, const char*, int, const Oid*, const char* const*, const int*, const int*, int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQsendQueryParams"));
  const int sent = real(c, command, n, types, values, lengths, formats, result_format);
  EndAfterSend(c);
  return sent;
}
extern "C" int PQsendPrepare(PGconn* c, const char* name, const char* query, int n, const Oid* types) {
  using Fn = int (*)(PGconn*, const char*, const char*, int, const Oid*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQsendPrepare"));
  const int sent = real(c, name, query, n, types);
  EndAfterSend(c);
  return sent;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "first-cancel") == 0) return FirstCancel(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "first-use") == 0) return FirstUse(argv[2], argv[3], argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "forks-in-first-statement") == 0) return ForksInFirstStatement(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "first-uses") == 0) return FirstUses(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "forks-in-start-ups") == 0) return ForksInStartups(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "forks-in-session-ends") == 0) {
    return ForksInStartups(argv[2], argv[3], SessionEnd::kByTheServer);
  }
  if (argc == 4 && std::strcmp(argv[1], "forks-in-reset-sends") == 0) return ForksInResetSends(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "forks-in-ended-flushes") == 0) {
    return ForksInResetSends(argv[2], argv[3], SessionEnd::kEndedWhileUnsent);
  }
  if (argc == 4 && std::strcmp(argv[1], "forks-in-refused-start-ups") == 0) {
    return ForksInStartups(argv[2], argv[3], SessionEnd::kRefused);
  }
  if (argc == 4 && std::strcmp(argv[1], "nested-fork") == 0) return NestedFork(argv[2], argv[3]);
  if (argc == 6 && std::strcmp(argv[1], "nested-forks-in-start-ups") == 0) {
    return NestedForksInStartups(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
  }
  if (argc == 5 && std::strcmp(argv[1], "fork-in-key-hook") == 0) return ForkInKeyHookOfItsOwn(argv[2], argv[3], argv[4]);
  if (argc == 6 && std::strcmp(argv[1], "open-in-handler") == 0) {
    return OpenInHandler(argv[2], argv[3], argv[4], argv[5]);
  }
  if (argc == 4 && (std::strcmp(argv[1], "exit") == 0 || std::strcmp(argv[1], "return") == 0)) {
    return Ends(std::strcmp(argv[1], "exit") == 0, argv[2], argv[3]);
  }
  std::fprintf(stderr,
               "usage: %s first-cancel CONNINFO | first-use KIND CONNINFO OPTIONS | forks-in-first-statement CONNINFO"
               " | first-uses CONNINFO | forks-in-start-ups PARENTS CHILDS | forks-in-session-ends PARENTS CHILDS"
               " | forks-in-reset-sends PARENTS CHILDS | forks-in-ended-flushes PARENTS CHILDS"
               " | forks-in-refused-start-ups PARENTS CHILDS"
               " | nested-fork prepare|child CONNINFO"
               " | nested-forks-in-start-ups prepare|child DEPTH PARENTS CHILDS"
               " | fork-in-key-hook exit|open|return TLS KEYED | open-in-handler prepare|child FAILING PARENTS CHILDS"
               " | exit|return CONNINFO TABLE\n",
               argv[0]);
  return 2;
}
