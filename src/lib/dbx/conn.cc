#include "lib/dbx/conn.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <libpq-fe.h>

#include "lib/base/fork.h"
#include "lib/dbx/cancel.h"
#include "lib/dbx/libpq_text.h"
#include "lib/dbx/lookup.h"
#include "lib/dbx/startup.h"
#include "lib/dbx/statement_name.h"
#include "lib/dbx/waits.h"
#include "lib/errors/text_value.h"

namespace corvane::lib::dbx {
namespace {

using errors::New;
using errors::Wrap;
using internal::MillisUntil;
using internal::PollTimeout;
using internal::StatementName;
using internal::TrimNewline;

using ResultPtr = std::shared_ptr<PGresult>;

ResultPtr Own(PGresult* r) { return ResultPtr(r, PQclear); }

// libpq's reads of an encrypted session (TLS, GSSAPI) that find it ended
// free its encryption state there, which takes OpenSSL's locks (or
// Kerberos'): inside the fork's wait, as a close (internal::EndSession).
// So do its sends and flushes (Sending). None waits: the session is
// non-blocking. Whether a session is encrypted is settled by its start-up
// (Conn::encrypted_).
bool Encrypted(PGconn* c) { return PQsslInUse(c) || PQgssEncInUse(c); }

int ConsumeInput(PGconn* c, bool encrypted) {
  if (!encrypted) return PQconsumeInput(c);
  base::ForkWaitsForCall call;
  return PQconsumeInput(c);
}

PGresult* NextResult(PGconn* c, bool encrypted) {
  if (!encrypted) return PQgetResult(c);
  base::ForkWaitsForCall call;
  return PQgetResult(c);
}

// A send or a flush of libpq's (`call`, returning its result): where the
// socket does not take what libpq has to send whole, or fails, libpq reads
// before it returns, and a read that finds the connection reset frees the
// session's encryption state there, as a waited read does.
template <typename Call>
int Sending(bool encrypted, const Call& call) {
  if (!encrypted) return call();
  base::ForkWaitsForCall wait;
  return call();
}

Error ResultError(const PGresult* r) {
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  std::string msg = primary ? primary : TrimNewline(PQresultErrorMessage(r));
  return Error(std::make_shared<PgError>(std::move(msg), state ? state : ""));
}

// libpq's account of the connection as `what` failed, after `lead`: lines
// of the server's that libpq's account does not hold, each ending in a line
// break (see Conn::EndingLine).
Error ConnError(PGconn* c, std::string_view what, std::string_view lead = {}) {
  return New("{}: {}{}", what, lead, TrimNewline(PQerrorMessage(c)));
}

// libpq's account of a connection that failed while a result was read,
// after `lead`. Outside a pipeline it holds the server's last error (a
// FATAL one, the session ending), as libpq gathers the connection's errors
// until the message is over: `held` is then null. In a pipeline libpq gives
// that error to the statement's result and starts each statement's account
// afresh, so a `held` result that ended the session leads the account there.
Error ReadFailed(PGconn* c, const PGresult* held, std::string lead) {
  const char* severity = held ? PQresultErrorField(held, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
  if (severity != nullptr && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC")) {
    lead += TrimNewline(PQresultErrorMessage(held)) + "\n";
  }
  return ConnError(c, "reading from the database", lead);
}

// An empty statement (an empty script) succeeds with nothing run.
bool Failed(const PGresult* r) {
  ExecStatusType st = PQresultStatus(r);
  return st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY;
}

bool HasState(const PGresult* r, std::string_view sqlstate) {
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  return state && state == sqlstate;
}

// The fixed session forms that the value readers rely on, and the client
// encoding that every text built or read byte by byte relies on (array and
// key texts): UTF-8, where no byte of a character of several is a quote or
// a backslash. A pooler carries DateStyle, TimeZone and client_encoding to
// each of its clients, setting them on whichever server session serves the
// client; it does not carry bytea_output, so that one is set only on a
// session of the Conn's own (the value reader reads both of its forms).
constexpr char kCarriedSettings[] = "SET datestyle TO ISO; SET timezone TO 'UTC'; SET client_encoding TO 'UTF8'";
constexpr char kOwnSessionSettings[] =
    "SET datestyle TO ISO; SET timezone TO 'UTC'; SET client_encoding TO 'UTF8'; SET bytea_output TO hex";

// Whether the session's client encoding, as libpq follows the server's
// reports of it, is UTF-8. libpq's number for UTF-8 is kept with no lock
// or guard (every lookup gives the same), so that a fork's child never
// finds its making under way.
bool SpeaksUtf8(const PGconn* c) {
  static constinit std::atomic<int> utf8{-1};
  int id = utf8.load(std::memory_order_relaxed);
  if (id < 0) {
    id = pg_char_to_encoding("UTF8");
    utf8.store(id, std::memory_order_relaxed);
  }
  return PQclientEncoding(c) == id;
}

// Whether a statement's result says it reset the session's settings.
bool ResetsSettings(const PGresult* r) {
  const std::string_view tag = PQcmdStatus(const_cast<PGresult*>(r));
  return tag == "RESET" || tag == "DISCARD ALL";
}

// Whether a statement that a result tagged SET names the client encoding
// (client_encoding, or its other name NAMES), as SET client_encoding TO
// DEFAULT does: behind a pooler the value it leaves is the server session's
// own, which may be UTF-8 still, so the server reports no change, but which
// then follows the server's configuration, and a reload can change it before
// any later statement is read. (A session of the Conn's own returns to the
// UTF-8 of its start-up, which no reload overrides.) Told by the text alone,
// so that any statement that might have done so counts.
bool MayResetClientEncoding(std::string_view sql) {
  // Allocates nothing: it runs once the statement's answer has come.
  auto holds = [sql](std::string_view word) {
    for (std::size_t i = 0; i + word.size() <= sql.size(); ++i) {
      std::size_t k = 0;
      while (k < word.size()) {
        const char c = sql[i + k];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c) != word[k]) break;
        ++k;
      }
      if (k == word.size()) return true;
    }
    return false;
  };
  return holds("client_encoding") || holds("names");
}

// The arrays libpq reads a statement's arguments from: each one's bytes
// (null for NULL), length, format (1: binary) and type as the call named it
// (0: the statement decides). On the stack up to kInline arguments, which
// most statements carry, so that a call allocates none of them: they come
// on every statement of every layer.
class ArgArrays {
 public:
  explicit ArgArrays(std::span<const Value> args) : n_(args.size()) {
    if (n_ > kInline) {
      many_values_.resize(n_);
      many_ints_.resize(2 * n_);
      many_types_.resize(n_);
      values_ = many_values_.data();
      lengths_ = many_ints_.data();
      formats_ = many_ints_.data() + n_;
      types_ = many_types_.data();
    }
    for (std::size_t i = 0; i < n_; ++i) {
      const Value& v = args[i];
      values_[i] = v.is_null() ? nullptr : v.data.data();
      lengths_[i] = static_cast<int>(v.data.size());
      formats_[i] = v.kind == Value::Kind::kBinary ? 1 : 0;
      types_[i] = v.type;
    }
  }
  ArgArrays(const ArgArrays&) = delete;
  ArgArrays& operator=(const ArgArrays&) = delete;

  int size() const { return static_cast<int>(n_); }
  const char* const* values() const { return values_; }
  const int* lengths() const { return lengths_; }
  const int* formats() const { return formats_; }
  std::span<const unsigned> types() const { return {types_, n_}; }

 private:
  static constexpr std::size_t kInline = 16;
  std::size_t n_;
  const char* few_values_[kInline];
  int few_lengths_[kInline];
  int few_formats_[kInline];
  unsigned few_types_[kInline];
  std::vector<const char*> many_values_;
  std::vector<int> many_ints_;  // the lengths, then the formats
  std::vector<unsigned> many_types_;
  const char** values_ = few_values_;
  int* lengths_ = few_lengths_;
  int* formats_ = few_formats_;
  unsigned* types_ = few_types_;
};

// A text goes to libpq as a C string: a NUL in it would end the statement
// there, and the server would run what stands before it. `what` names it.
Error NulIn(std::string_view what, std::string_view text) {
  const std::size_t at = text.find('\0');
  if (at == std::string_view::npos) return {};
  return New("{} holds a NUL byte at offset {}", what, at);
}

// Refuses, before anything is sent, an argument that cannot go out as the
// caller made it: one refused when it was made, and a text (or an element of
// a text array, which the server reads as a text) holding a NUL, which
// travels as a C string and would arrive cut short.
Error RefusedArgument(std::span<const Value> args) {
  for (const Value& v : args) {
    if (!v.refused.empty()) return New(v.refused);
    if (v.kind == Value::Kind::kText && v.data.find('\0') != std::string::npos) return errors::ErrNULInText();
    if (v.is_text_array() && !v.is_null()) {
      bool nul = false;
      ForEachTextArrayElement(v.data, [&](std::string_view text, bool) {
        nul = nul || text.find('\0') != std::string_view::npos;
      });
      if (nul) return errors::ErrNULInText();
    }
  }
  return {};
}

// Whether a statement's result says it dropped every prepared statement of
// the session, which no rollback takes back.
bool DropsPrepared(const PGresult* r) {
  const std::string_view tag = PQcmdStatus(const_cast<PGresult*>(r));
  return tag == "DEALLOCATE ALL" || tag == "DISCARD ALL";
}

// Why a prepared statement `name` failed in a way its text did not cause.
// Told by the SQLSTATE and the server's own fields, never by its wording,
// which follows the server's language.
enum class Cue {
  kNone,
  kDropped,  // the session holds no statement of that name
  kStale,    // a table changed shape since it was prepared ("SELECT *")
};

Cue CueOf(const PGresult* r, const std::string& name) {
  // Each cue is raised where the server itself looks the statement up or
  // checks its cached plan, and not from inside a function the statement
  // called (which would have a context): the server never ran the
  // statement, so running it again runs it once.
  const char* routine = PQresultErrorField(r, PG_DIAG_SOURCE_FUNCTION);
  const char* context = PQresultErrorField(r, PG_DIAG_CONTEXT);
  auto raised_in = [&](std::string_view where) { return routine && routine == where && context == nullptr; };
  if (HasState(r, "26000") && raised_in("FetchPreparedStatement")) {
    // And the statement looked up is this one (an EXECUTE of another name
    // fails in the same place). The server quotes the name in its message,
    // in whatever quotes its language uses; no text of the caller's holds a
    // name made from a hash.
    const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    return primary && std::string_view(primary).find(name) != std::string_view::npos ? Cue::kDropped : Cue::kNone;
  }
  if (HasState(r, "0A000") && raised_in("RevalidateCachedQuery")) return Cue::kStale;
  return Cue::kNone;
}

// Watches a send that libpq makes in its blocking mode, which has no bound
// of its own: once the context has ended and the send has gone on for
// kStopGrace more, the socket is shut down, which ends the send with a
// failure. Does nothing for a context that cannot end.
class SendWatch {
 public:
  SendWatch(const Context& ctx, int fd) {
    if (!ctx.deadline() && !ctx.stop_token().stop_possible()) return;
    try {
      thread_ = std::jthread([this, ctx, fd] { Watch(ctx, fd); });
    } catch (const std::system_error& e) {
      failure_ = New("sending to the database: no thread to watch the send: {}", e.code().message());
    }
  }
  ~SendWatch() { Finish(); }
  SendWatch(const SendWatch&) = delete;
  SendWatch& operator=(const SendWatch&) = delete;

  // Why the watch could not start; the send must not begin then.
  const Error& failure() const { return failure_; }

  // When the watch saw the context end, once Finish has returned.
  const std::optional<Context::Clock::time_point>& ended_at() const { return ended_at_; }

  // Ends the watch: true when it cut the send.
  bool Finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> l(mu_);
        over_ = true;
      }
      cv_.notify_all();
      thread_.join();
    }
    return cut_;
  }

 private:
  void Watch(const Context& ctx, int fd) {
    // Made before the lock is taken: it runs at once when the stop has
    // been asked already.
    std::stop_callback on_stop(ctx.stop_token(), [this] {
      std::lock_guard<std::mutex> l(mu_);
      stopped_ = true;
      cv_.notify_all();
    });
    std::unique_lock<std::mutex> l(mu_);
    auto ended = [this] { return over_ || stopped_; };
    if (ctx.deadline()) {
      cv_.wait_until(l, *ctx.deadline(), ended);
    } else {
      cv_.wait(l, ended);
    }
    if (over_) return;
    // A deadline ended the call where it lay, however late this thread woke.
    const auto now = Context::Clock::now();
    ended_at_ = ctx.deadline() && *ctx.deadline() <= now ? *ctx.deadline() : now;
    if (cv_.wait_until(l, *ended_at_ + Conn::kStopGrace, [this] { return over_; })) return;
    shutdown(fd, SHUT_RDWR);
    cut_ = true;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool over_ = false;     // guarded by mu_
  bool stopped_ = false;  // guarded by mu_
  bool cut_ = false;      // guarded by mu_; read after the join
  std::optional<Context::Clock::time_point> ended_at_;  // guarded by mu_; read after the join
  Error failure_;
  std::jthread thread_;
};

// libpq's own notice receiver, which gives each notice to the notice
// processor the notice names (its session's); the same for every session.
constinit std::atomic<PQnoticeReceiver> libpq_receiver{nullptr};

// The Conn whose read is under way on this thread (Conn::Await): the
// session whose notices Conn::HearNotice hears, whatever argument its
// caller gives it.
constinit thread_local Conn* reading = nullptr;

// Why a Conn was broken by an exception out of one of its calls. Open makes
// it before there is a Conn, so that breaking one allocates nothing.
const Error& ErrAbandoned() {
  return base::MadeAtFirstUseOf([] {
    return New("database connection closed: a call ended by an exception, which left the session's state unknown");
  });
}

// Why a Conn of another process's is closed in this one, and what every
// call on it there returns (a fork's child holds copies of its parent's
// Conns). Made by Open, as ErrAbandoned.
const Error& ErrOtherProcess() {
  return base::MadeAtFirstUseOf([] {
    return New("database connection closed: the connection belongs to the process that opened it, not to this one");
  });
}

}  // namespace

const Error& ErrNoRows() { return base::MadeAtFirstUseOf([] { return New("no rows in result set"); }); }

const Error& ErrOutcomeUnknown() {
  return base::MadeAtFirstUseOf([] { return New("the outcome of the statement is unknown"); });
}

std::string PgError::Message() const {
  if (sqlstate_.empty()) return message_;
  return message_ + " (SQLSTATE " + sqlstate_ + ")";
}

int Rows::size() const { return res_ ? PQntuples(res_.get()) : 0; }
int Rows::columns() const { return res_ ? PQnfields(res_.get()) : 0; }
std::string_view Rows::ColumnName(int c) const { return PQfname(res_.get(), c); }
unsigned Rows::TableOf(int c) const { return PQftable(res_.get(), c); }
Cell Rows::Get(int row, int col) const {
  if (PQgetisnull(res_.get(), row, col)) return Cell{};
  return Cell{std::string_view(PQgetvalue(res_.get(), row, col),
                               static_cast<size_t>(PQgetlength(res_.get(), row, col))),
              false};
}

Result<std::int64_t> ExecResult::RowsAffected() const {
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(tuples_.data(), tuples_.data() + tuples_.size(), n);
  if (tuples_.empty() || ec != std::errc() || p != tuples_.data() + tuples_.size()) {
    return errors::Fail(New("the statement reported no affected rows"));
  }
  return n;
}

Result<Rows> Executor::QueryRow(const Context& ctx, std::string_view sql,
                                std::span<const Value> args) {
  auto rows = Query(ctx, sql, args);
  if (!rows) return rows;
  if (rows->size() == 0) return errors::Fail(ErrNoRows());
  return rows;
}

// --- Conn -----------------------------------------------------------------------

Result<std::unique_ptr<Conn>> Conn::Open(const Context& ctx, const std::string& conninfo,
                                         const std::string& server_options) {
  // Inside a fork handler of the program's own that runs while the fork
  // holds the runtime's locks, what Open takes (a first use's lock, a
  // lookup's, the cancel courier's) would wait for this thread itself.
  if (base::HoldsForkLocks()) {
    return errors::Fail(New("connecting to the database: called inside a fork handler while the fork holds the "
                            "runtime's locks"));
  }
  // Made before there is a Conn: breaking one allocates nothing, nor does
  // QueryRow once its query has run, nor a call for the texts it returns
  // before it sends anything (a context's end, a text argument refused), so
  // the first call of a process keeps the rule of an exception as any later
  // one. ErrOutcomeUnknown and ErrCommitUnknown go out inside a message made
  // when they happen, which allocates anyway; they are made here with the
  // state that the process's Conns share (their cancel requests' registry
  // and courier, the lookups of host names, libpq's catalogue), so that no
  // call after the process's first Open makes any of them. Each is made
  // under the lock that a fork waits for (lib/base/fork.h), so that a fork
  // while another thread is in this Open leaves none half made in the
  // child; the first making sets the fork handlers, whose count of forks
  // the Conn records below: its copies in a fork's child are told by it.
  ErrAbandoned();
  ErrOtherProcess();
  ErrNoRows();
  ErrOutcomeUnknown();
  ErrCommitUnknown();
  ErrCanceled();
  ErrDeadlineExceeded();
  errors::ErrNULInText();
  internal::CancelRequest::MakeShared();
  internal::SystemLookup();
  internal::FindCatalogue();
  // libpq reads both as C strings: a NUL would end one there, and the
  // session would start on what stands before it. Refused before anything
  // is looked up or sent.
  if (Error e = NulIn("the connection string", conninfo)) return errors::Fail(Wrap(e, "connecting to the database"));
  if (Error e = NulIn("the text of the server options", server_options)) {
    return errors::Fail(Wrap(e, "connecting to the database"));
  }
  // The caller's context, or else the fixed bound, ended a step.
  auto ended = [&ctx](std::string_view what) {
    Error e = ctx.Err();
    return e ? Wrap(e, std::string(what)) : New("{}: timeout expired", what);
  };
  // The hosts and addresses as libpq tries them (lib/dbx/startup.h).
  Result<PGconn*> started = internal::StartSession(ctx, conninfo, server_options);
  if (!started) return errors::Fail(started.error());
  PGconn* c = *started;
  std::unique_ptr<PGconn, void (*)(PGconn*)> half_open(c, [](PGconn* h) { internal::EndSession(h); });
  // Every wait is the executor's own (poll with the context's bounds), and
  // libpq sends without blocking but for large messages (SendMessage).
  if (PQsetnonblocking(c, 1) != 0) return errors::Fail(ConnError(c, "connecting to the database"));
  // Server notices are not errors; a library does not print them.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  // The cancel request of a Conn that an exception closes while its
  // statement may still run, made while an allocation may still fail.
  auto ready = internal::CancelRequest::Prepare(c);
  if (!ready) return errors::Fail(Wrap(ready.error(), "connecting to the database"));
  std::unique_ptr<Conn> conn(new Conn(half_open.release()));
  // The Conn keeps the notice that gives the server's reason for ending the
  // session, and hands each notice on to libpq's own receiver, which gives
  // it to the notice processor (the one above, or a caller's set on raw()).
  if (const PQnoticeReceiver own = PQsetNoticeReceiver(c, &Conn::HearNotice, nullptr); own != &Conn::HearNotice) {
    libpq_receiver.store(own, std::memory_order_relaxed);
  }
  conn->encrypted_ = Encrypted(c);
  conn->forks_ = base::Forks();
  conn->opened_by_ = getpid();
  conn->abandon_cancel_ = std::move(*ready);
  // The session's fixed forms, and the process of the server session: a
  // pooler in between names a process of its own at the start-up. One
  // round trip: bytea_output is set where the process is the start-up's,
  // and on a pooler's server session it is left alone.
  const std::string own_pid = std::to_string(PQbackendPID(c));
  const std::string script = std::string("SELECT pg_backend_pid(); ") + kCarriedSettings +
                             "; SELECT set_config('bytea_output', 'hex', false) WHERE pg_backend_pid() = " + own_pid;
  if (!Sending(conn->encrypted_, [&] { return PQsendQuery(c, script.c_str()); })) {
    return errors::Fail(Wrap(ConnError(c, "sending to the database"), "configuring the session"));
  }
  // Behind a pooler the answer waits until the pool has a server session
  // for it, as every statement does: within the context, or kOpenBound when
  // it has no deadline. The session is closed when the wait ends: no cancel
  // request, for the session would not be handed out anyway.
  const Context waits = ctx.deadline() ? ctx : ctx.WithTimeout(kOpenBound);
  auto r = conn->Await(waits, /*cancel=*/false);
  if (!r) {
    if (waits.Err()) return errors::Fail(ended("configuring the session"));
    return errors::Fail(Wrap(r.error(), "configuring the session"));
  }
  const PGresult* res = r->result.get();
  if (Failed(res)) return errors::Fail(Wrap(ResultError(res), "configuring the session"));
  if (conn->broken_) return errors::Fail(Wrap(conn->broken_, "configuring the session"));
  conn->pooled_ = PQntuples(res) != 1 || std::string_view(PQgetvalue(res, 0, 0)) != own_pid;
  return conn;
}

Conn::~Conn() {
  if (conn_ == nullptr) return;
  if (!OfThisProcess(/*by_pid=*/true)) {
    LeaveToItsProcess();
    return;
  }
  ForgetSession(/*leave=*/false);
}

inline bool Conn::OfThisProcess(bool by_pid) const noexcept {
  return forks_ == base::Forks() && (!by_pid || opened_by_ == getpid());
}

// Inlined in every call: a load and a comparison.
inline bool Conn::LeftToItsProcess() noexcept {
  if (OfThisProcess()) [[likely]] return false;
  RefuseHere();
  return true;
}

void Conn::RefuseHere() noexcept {
  if (conn_) LeaveToItsProcess();
  broken_ = ErrOtherProcess();  // also where the other process had broken it
}

const Error& Conn::broken() const { return OfThisProcess() ? broken_ : ErrOtherProcess(); }

pg_conn* Conn::raw() const { return OfThisProcess() ? conn_ : nullptr; }

void Conn::LeaveToItsProcess() noexcept {
  // Nothing is sent on the other process's session (lib/dbx/startup.h),
  // and no cancel request, which would stop that process's statement.
  broken_ = ErrOtherProcess();
  ForgetSession(/*leave=*/true);
}

void Conn::ForgetSession(bool leave) noexcept {
  base::ForkWaitsForCall call;
  if (leave) {
    internal::LeaveSession(conn_);
  } else {
    internal::EndSession(conn_);
  }
  conn_ = nullptr;
  prepared_.clear();
  stale_.clear();
}

template <typename Call>
auto Conn::Guarded(Call&& call) -> decltype(call()) {
  const std::uint64_t sends = sends_;
  try {
    return call();
  } catch (...) {
    // A call that sent nothing has changed nothing, but outside a
    // transaction only: a transaction one of its statements threw in is
    // never committed.
    if (sends_ != sends || in_transaction()) Abandon();
    throw;
  }
}

bool Conn::in_transaction() const noexcept {
  return conn_ != nullptr && OfThisProcess() && PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

void Conn::Abandon() noexcept { AbandonSession(/*cancel=*/true); }

void Conn::AbandonSession(bool cancel) noexcept {
  if (conn_ == nullptr) return;  // broken already, for a reason of its own
  if (!OfThisProcess(/*by_pid=*/true)) {
    LeaveToItsProcess();
    return;
  }
  // A statement still running when its session closes runs on to its end,
  // and commits there outside a transaction: the server is asked to stop it
  // first, as a wait whose context ended asks, and the session closes once
  // the request was taken or kStopGrace has passed. Behind a pooler the
  // request reaches the statement only while the client's session is open.
  if (cancel && awaiting_ && abandon_cancel_) {
    internal::CancelRequest::Fire(abandon_cancel_);
    try {
      abandon_cancel_->WaitUntil(std::chrono::steady_clock::now() + kStopGrace);
    } catch (...) {
      // Only its lock can fail; the session closes all the same.
    }
  }
  broken_ = ErrAbandoned();
  ForgetSession(/*leave=*/false);
}

void Conn::Break(Error reason) {
  // Every call refuses a Conn of another process's before it sends; the
  // other process's session is never ended here.
  if (conn_ && !OfThisProcess(/*by_pid=*/true)) {
    LeaveToItsProcess();
    return;
  }
  broken_ = Wrap(std::move(reason), "database connection closed");
  ForgetSession(/*leave=*/false);
}

Error Conn::Lost(Error reason) {
  Break(reason);
  return reason;
}

void Conn::HearNotice(void*, const PGresult* notice) {
  // Its argument is the caller's where a receiver of the caller's set on
  // raw() calls it, or puts it back (libpq gives no way to read the one it
  // replaced): the Conn is the one whose read is under way. libpq's own
  // receiver reads its processor from the notice.
  if (const PQnoticeReceiver own = libpq_receiver.load(std::memory_order_relaxed)) own(nullptr, notice);
  Conn* self = reading;
  if (self == nullptr) return;
  // When the server ends every session (another server process crashed,
  // an immediate shutdown), each session is sent its reason as a WARNING
  // whose SQLSTATE is one of a session ended (57P01 admin_shutdown, 57P02
  // crash_shutdown) before the connection closes; libpq's account of the
  // closed connection holds none of it. Told by the server's own fields,
  // never by its wording; any other notice is dropped.
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  const char* state = PQresultErrorField(notice, PG_DIAG_SQLSTATE);
  if (severity == nullptr || state == nullptr || std::string_view(severity) != "WARNING" ||
      !std::string_view(state).starts_with("57P")) {
    return;
  }
  // Called inside libpq, which nothing may be thrown through: without room
  // for the reason, the error gives libpq's account alone.
  try {
    self->ending_ = TrimNewline(PQresultErrorMessage(notice));
  } catch (...) {
  }
}

std::string Conn::EndingLine() const {
  if (ending_.empty() || PQstatus(conn_) != CONNECTION_BAD) return "";
  return ending_ + "\n";
}

Result<Conn::Reply> Conn::Await(const Context& ctx, bool cancel, bool pipeline) {
  return Await(ctx, cancel, pipeline, PipelineRead());
}

Result<Conn::Reply> Conn::Await(const Context& ctx, bool cancel, bool pipeline, PipelineRead read) {
  using Clock = Context::Clock;
  Reply reply;
  std::optional<Clock::time_point> cut;  // set when the context ends: where the wait gives up
  std::shared_ptr<internal::CancelRequest> canceling;  // the request out, if any
  // One still queued when the wait ends, by an exception too, never goes out
  // (on the answer's path it has been withdrawn already).
  struct Unqueue {
    std::shared_ptr<internal::CancelRequest>& request;
    ~Unqueue() {
      try {
        if (request) request->Withdraw();
      } catch (...) {
        // Only its lock can fail, which leaves the request to go out.
      }
    }
  } unqueue{canceling};
  Clock::time_point next_cancel;  // when none is out: when the next one goes
  // Until the answer comes, the cancel request goes again once the one
  // before was handled and kCancelAgainAfter has passed: a pooler drops one
  // that comes while the statement waits for a server session.
  auto keep_canceling = [&](Clock::time_point now) {
    if (canceling && canceling->Handled()) {
      canceling.reset();
      next_cancel = now + kCancelAgainAfter;
    }
    if (!canceling && now >= next_cancel) {
      canceling = internal::CancelRequest::Start(conn_);
      if (!canceling) next_cancel = now + kCancelAgainAfter;  // none could be made now
    }
  };
  // How long a poll may block while the cancel requests go on: until the
  // next is due, and a short while when one is out (to see it handled).
  auto cancel_poll = [&]() {
    constexpr int kHandledCheckMs = 20;
    return std::min(MillisUntil(*cut), canceling ? kHandledCheckMs : MillisUntil(next_cancel));
  };
  auto give_up = [&]() {
    Break(New("no answer from the database after the call was stopped ({})", reply.stopped.Message()));
    return errors::Fail(reply.stopped);
  };
  // The notices libpq reads here are this session's (HearNotice); a read of
  // another Conn's inside this one (in a caller's notice processor) gives
  // this one back its own.
  struct Reading {
    Conn* outer;
    explicit Reading(Conn* c) : outer(std::exchange(reading, c)) {}
    ~Reading() { reading = outer; }
  } hearing(this);
  sent_ = false;
  // The grace of a large send's call counts from where its context ended.
  const std::optional<Clock::time_point> send_ended_at = std::exchange(send_ended_at_, std::nullopt);
  bool failed = false;
  // In a pipeline, the statement whose results come next, and the one that
  // answers (a Pipeline's call, after the setting's).
  int query = 0;
  const int answer = pipeline ? read.answer : 0;
  // A message of a Sync alone has its Sync for its whole answer.
  bool synced = false;
  while (true) {
    // Until libpq holds a whole result, sending what it still has to send.
    bool flushing = true;
    while (true) {
      if (flushing) {
        const int f = Sending(encrypted_, [this] { return PQflush(conn_); });
        if (f < 0) return errors::Fail(Lost(ConnError(conn_, "sending to the database", EndingLine())));
        flushing = f == 1;
        sent_ = !flushing;
      }
      if (!flushing && !PQisBusy(conn_)) break;
      pollfd p{PQsocket(conn_), static_cast<short>(POLLIN | (flushing ? POLLOUT : 0)), 0};
      const int n = poll(&p, 1, cut ? cancel_poll() : PollTimeout(ctx));
      if (n < 0 && errno != EINTR) return errors::Fail(New("waiting for the database: poll failed"));
      const Clock::time_point now = Clock::now();
      if (!cut) {
        if (Error e = ctx.Err()) {
          reply.stopped = e;
          if (!cancel) return give_up();
          // Ask the server to stop, then read what it answers so the session
          // stays usable; an answer that does not come in time breaks it. The
          // grace counts from where the context ended.
          const Clock::time_point ended_at =
              send_ended_at ? *send_ended_at : ctx.deadline() && *ctx.deadline() <= now ? *ctx.deadline() : now;
          cut = ended_at + kStopGrace;
          next_cancel = now;
          keep_canceling(now);
        }
      } else if (now >= *cut) {
        return give_up();
      } else {
        keep_canceling(now);
      }
      if (n > 0 && ConsumeInput(conn_, encrypted_) == 0) {
        return errors::Fail(Lost(ReadFailed(conn_, pipeline && failed ? reply.result.get() : nullptr, EndingLine())));
      }
    }
    PGresult* r = NextResult(conn_, encrypted_);
    // A statement's result read with the session still there: a WARNING
    // that gave a reason for ending the session came before it (a caller's
    // own RAISE with such a code), and was none.
    if (r != nullptr && !ending_.empty() && PQstatus(conn_) != CONNECTION_BAD) ending_.clear();
    if (r == nullptr) {
      // In a pipeline, the end of one statement's results: what follows is
      // the next statement's, or after the last what the server sends
      // before it is ready (the implicit transaction's commit failing),
      // and then the Sync, which alone ends the message.
      if (pipeline && PQstatus(conn_) != CONNECTION_BAD) {
        ++query;
        // A message that ended in a flush request has no Sync to wait for:
        // once its statements are answered the server waits for the next,
        // in the same exchange, and nothing of the session's runs.
        if (query == read.open_after) {
          awaiting_ = false;
          break;
        }
        continue;
      }
      awaiting_ = false;  // the server has finished with the message
      break;
    }
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      awaiting_ = false;
      synced = true;
      // Every result is read: libpq leaves pipeline mode, as the session
      // was before the message.
      if (PQexitPipelineMode(conn_) != 1) {
        return errors::Fail(Lost(ConnError(conn_, std::string("ending the pipeline of ") + read.what, EndingLine())));
      }
      break;
    }
    if (st == PGRES_PIPELINE_ABORTED) {
      // Skipped after the failure of an earlier statement, which answers.
      PQclear(r);
      continue;
    }
    if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
      PQclear(r);
      Break(New("the server started a COPY, which the executor does not run"));
      return errors::Fail(broken_);
    }
    if (ResetsSettings(r)) settings_lost_ = true;
    if (std::string_view(PQcmdStatus(r)) == "SET") reply.set = true;
    if (DropsPrepared(r)) {
      // The session holds none of the Conn's statements: the next use of a
      // text prepares it again, also inside the same transaction.
      prepared_.clear();
      stale_.clear();
      forgotten_ = false;
    }
    // The first failing result, else the first of the answer's statement.
    const bool f = Failed(r);
    if ((!reply.result && query == answer) || (f && !failed)) {
      reply.result = Own(r);
      failed = f;
    } else {
      PQclear(r);
    }
  }
  // The server reports a client encoding that changed (SET, set_config, a
  // rollback, a reset to the start-up's) before it says it is ready, which
  // libpq has read by now: another than UTF-8 is set back before the next
  // statement.
  if (!SpeaksUtf8(conn_)) settings_lost_ = true;
  if (!reply.result && !(synced && answer < 0)) {
    return errors::Fail(Lost(ConnError(conn_, "reading from the database", EndingLine())));
  }
  // The server ended the session (it was terminated, or it failed): the
  // answer is its last.
  if (PQstatus(conn_) == CONNECTION_BAD) {
    Break(failed ? ResultError(reply.result.get()) : ConnError(conn_, "reading from the database", EndingLine()));
  }
  // The server has answered, and its answer stands. A cancel request still
  // on its way could stop a later statement: one not yet sent is taken
  // back, one that does not arrive in time leaves the Conn broken.
  if (canceling && !canceling->Withdraw() && !canceling->WaitUntil(*cut)) {
    Break(New("a cancel request was still on its way when the database answered ({})",
              reply.stopped.Message()));
  }
  return reply;
}

// How libpq hands a message to the socket. A message of up to
// kBlockingSendFrom bytes goes in libpq's non-blocking mode; what the socket
// did not take Await sends. A larger one goes in libpq's blocking mode, in
// one pass: the non-blocking mode moves the unsent rest of its buffer to the
// front after every partial send, which makes a large message quadratic in
// its size. A SendWatch bounds that send. A fork waits for the non-blocking
// send of an encrypted session (Sending), not for the blocking one, which
// waits for the network: a reset that one finds frees the session's
// encryption state outside the fork's wait.
template <typename SendFn>
Error Conn::SendMessage(const Context& ctx, std::size_t size, const SendFn& send) {
  // Nothing changes until the message is about to go to libpq: the watch
  // may throw before.
  if (size < kBlockingSendFrom) {
    ++sends_;
    awaiting_ = true;
    send_ended_at_.reset();
    if (Sending(encrypted_, send)) return {};
    awaiting_ = false;  // nothing went out, or the Conn is broken
    return SendFailed();
  }
  SendWatch watch(ctx, PQsocket(conn_));
  if (watch.failure()) return watch.failure();  // nothing was written
  ++sends_;
  awaiting_ = true;
  send_ended_at_.reset();
  if (PQsetnonblocking(conn_, 0) != 0) return Lost(ConnError(conn_, "sending to the database", EndingLine()));
  const bool sent = send();
  const bool flushed = sent && PQflush(conn_) == 0;
  const bool cut = watch.Finish();
  send_ended_at_ = watch.ended_at();
  if (cut) {
    Error e = ctx.Err();
    Break(New("the statement could not be sent after the call was stopped ({})", e.Message()));
    return e;
  }
  if (!sent) {
    Error e = SendFailed();
    if (!broken_) {
      awaiting_ = false;
      PQsetnonblocking(conn_, 1);  // nothing was written
    }
    return e;
  }
  if (!flushed || PQsetnonblocking(conn_, 1) != 0) {
    return Lost(ConnError(conn_, "sending to the database", EndingLine()));
  }
  return {};
}

Error Conn::FailureOf(const Reply& reply) {
  // A statement the cancel request stopped says so (57014); an error the
  // server gave on its own after the deadline is still its own.
  if (reply.stopped && HasState(reply.result.get(), "57014")) return reply.stopped;
  return ResultError(reply.result.get());
}

Error Conn::SendFailed() {
  if (conn_ == nullptr) return broken_;  // broken by the send itself
  Error e = ConnError(conn_, "sending to the database", EndingLine());
  // libpq refuses some calls before writing anything (too many arguments),
  // and the session is as it was.
  if (PQstatus(conn_) == CONNECTION_BAD) Break(e);
  return e;
}

std::size_t Conn::StatementHash::operator()(StatementView s) const noexcept {
  std::size_t h = std::hash<std::string_view>()(s.text);
  for (unsigned t : s.types) h = h * 1000003 ^ t;
  return h;
}

bool Conn::StatementEq::operator()(StatementView a, StatementView b) const noexcept {
  return a.text == b.text && std::ranges::equal(a.types, b.types);
}

Error Conn::Prepare(const Context& ctx, const std::string& name, std::string_view sql,
                    std::span<const unsigned> types) {
  static_assert(std::is_same_v<Oid, unsigned>);
  Statement made{std::string(sql), {types.begin(), types.end()}};
  const std::string& text = made.text;
  const bool utf8 = SpeaksUtf8(conn_);
  if (Error e = SendMessage(ctx, text.size(), [&] {
        return PQsendPrepare(conn_, name.c_str(), text.c_str(), static_cast<int>(types.size()), types.data());
      })) {
    return e;
  }
  auto r = Await(ctx);
  if (!r) return r.error();  // the Conn is broken, or its session lost
  // What the server answered decides, whatever the context says: a statement
  // it prepared is kept (and counted), even when the call stops here.
  const bool failed = Failed(r->result.get());
  // Broken once the answer came (a cancel request still on its way): the
  // session, and its encoding, are gone, and the statement does not run.
  if (broken_) return failed ? FailureOf(*r) : r->stopped ? r->stopped : broken_;
  if (utf8 && !SpeaksUtf8(conn_)) {
    // The text may have been read in another encoding: the statement the
    // server holds is never run, and is deallocated.
    if (!failed) stale_.push_back(name);
    return New("the answer to preparing the statement came in client encoding {}",
               pg_encoding_to_char(PQclientEncoding(conn_)));
  }
  if (!failed) prepared_.emplace(std::move(made), name);
  if (failed) return FailureOf(*r);
  return r->stopped;
}

Error Conn::DeallocateStale(const Context& ctx) {
  std::string sql;
  for (const std::string& name : stale_) sql += "DEALLOCATE " + name + ";";
  if (Error e = SendMessage(ctx, sql.size(), [&] { return PQsendQuery(conn_, sql.c_str()); })) return e;
  auto r = Await(ctx);
  if (!r) return r.error();
  if (Failed(r->result.get())) {
    // Some were gone already (the caller deallocated them): which are left
    // is read again.
    forgotten_ = true;
  } else {
    stale_.clear();
  }
  return r->stopped;
}

Error Conn::ReadPrepared(const Context& ctx) {
  static constexpr char kSql[] =
      "select name, statement, parameter_types::oid[] from pg_prepared_statements where name like 'dbx\\_%'";
  if (Error e = SendMessage(ctx, sizeof kSql, [&] {
        return PQsendQueryParams(conn_, kSql, 0, nullptr, nullptr, nullptr, nullptr, 0);
      })) {
    return e;
  }
  auto r = Await(ctx);
  if (!r) return r.error();
  if (Failed(r->result.get())) {
    Break(Wrap(ResultError(r->result.get()), "reading the session's prepared statements"));
    return broken_;
  }
  if (broken_) return broken_;
  // A statement is the Conn's when its name is made from its text and the
  // types it was prepared with: those the Conn named (which the session
  // shows resolved where the statement decided), else those the session
  // shows. Any other is the caller's.
  const PGresult* res = r->result.get();
  std::unordered_map<std::string, Statement> known;
  for (auto& [statement, name] : prepared_) known.emplace(name, statement);
  std::vector<std::string> stale;
  prepared_.clear();
  for (int i = 0; i < PQntuples(res); ++i) {
    std::string name = PQgetvalue(res, i, 0);
    std::string text = PQgetvalue(res, i, 1);
    if (std::find(stale_.begin(), stale_.end(), name) != stale_.end()) {
      stale.push_back(std::move(name));
      continue;
    }
    if (auto k = known.find(name); k != known.end() && k->second.text == text) {
      prepared_.emplace(std::move(k->second), std::move(name));
      continue;
    }
    Statement held{std::move(text), {}};
    Int64Array oids;
    if (Scan(Cell{std::string_view(PQgetvalue(res, i, 2), static_cast<std::size_t>(PQgetlength(res, i, 2))),
                  PQgetisnull(res, i, 2) != 0},
             &oids)) {
      continue;
    }
    for (std::int64_t oid : oids.Elems) held.types.push_back(static_cast<unsigned>(oid));
    if (name == StatementName(held.text, held.types)) prepared_.emplace(std::move(held), std::move(name));
  }
  stale_ = std::move(stale);
  forgotten_ = false;
  return r->stopped;
}

Error Conn::RestoreSettings(const Context& ctx) {
  if (!settings_lost_ || PQtransactionStatus(conn_) == PQTRANS_INERROR) return {};
  const char* sql = pooled_ ? kCarriedSettings : kOwnSessionSettings;
  if (Error e = SendMessage(ctx, std::strlen(sql), [&] { return PQsendQuery(conn_, sql); })) {
    return Wrap(e, "restoring the session's settings");
  }
  auto r = Await(ctx);
  if (!r) return r.error();
  if (Failed(r->result.get())) return Wrap(FailureOf(*r), "restoring the session's settings");
  settings_lost_ = false;
  return r->stopped;
}

Error Conn::Unanswered(Error cause, bool lasting) const {
  // Whether the server ran the statement only its answer could have told.
  if (lasting && sent_) return New("{}: {}", ErrOutcomeUnknown(), cause);
  return cause;
}

Error Conn::ForeignAnswer(const Context& ctx) {
  const std::string encoding = pg_encoding_to_char(PQclientEncoding(conn_));
  if (PQtransactionStatus(conn_) == PQTRANS_IDLE) {
    // It may have read its arguments in that encoding, and run with others
    // than the caller's.
    return New("{}: its answer came in client encoding {}", ErrOutcomeUnknown(), encoding);
  }
  Error e = New("the statement's answer came in client encoding {}; the transaction is aborted", encoding);
  if (PQtransactionStatus(conn_) != PQTRANS_INTRANS) return e;
  // Any failing statement aborts the transaction: nothing in it can be
  // committed, and a COMMIT rolls it back. Where that cannot be made sure,
  // the session is closed, which rolls it back too.
  static constexpr char kAbort[] =
      "DO $$BEGIN RAISE EXCEPTION 'a statement''s answer came in another client encoding'; END$$";
  if (Error sent = SendMessage(ctx, sizeof kAbort, [&] { return PQsendQuery(conn_, kAbort); })) {
    if (!broken_) Break(Wrap(sent, "aborting the transaction"));
    return e;
  }
  auto r = Await(ctx);
  if (r && !broken_ && PQtransactionStatus(conn_) != PQTRANS_INERROR) {
    Break(New("the transaction could not be aborted after an answer came in client encoding {}", encoding));
  }
  return e;
}

Result<Conn::Reply> Conn::Send(const Context& ctx, std::string_view sql, std::span<const Value> args,
                               bool lasting, bool for_args) {
  if (broken_) return errors::Fail(broken_);
  if (Error e = ctx.Err()) return errors::Fail(e);
  if (Error e = NulIn("the statement's text", sql)) return errors::Fail(e);
  if (Error e = RefusedArgument(args)) return errors::Fail(e);
  std::size_t size = sql.size();
  for (const Value& v : args) size += v.data.size();
  const ArgArrays arrays(args);
  // The statement as the Conn prepares it: the text, and the types the
  // arguments name.
  const StatementView key{sql, arrays.types()};
  const int n = arrays.size();
  if (Error e = RestoreSettings(ctx)) return errors::Fail(e);

  // A statement that failed for a cause of the Conn's own (the session no
  // longer holds it, or its plan went stale) runs once more, prepared again,
  // outside a transaction; a second failure is the server's answer.
  for (int attempt = 0;; ++attempt) {
    if (!pooled_ && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
      if (forgotten_) {
        if (Error e = ReadPrepared(ctx)) return errors::Fail(e);
      }
      if (!stale_.empty()) {
        if (Error e = DeallocateStale(ctx)) return errors::Fail(e);
      }
    }
    // A statement planned for its arguments runs prepared, with the
    // session's plan_cache_mode set to force_custom_plan around it in the
    // same round trip (CustomPlans): the server keeps its parse and plans
    // each run for the values it carries. Where that cannot be (behind a
    // pooler, a server before 12, no room for the statement or the
    // setting's own) it runs unnamed, which plans each run as well.
    const CustomPlans plans = for_args ? CustomPlansFor() : CustomPlans{};
    // The setting's statements, before and after the call's, and the names
    // of the three (empty: none, or one that runs unnamed).
    const StatementView setting[2] = {{plans.set ? plans.set : "", {}}, {plans.restore ? plans.restore : "", {}}};
    // Each name is copied into the string the Conn keeps for it.
    std::string& name = sent_names_.call;
    std::string* const around[2] = {&sent_names_.before, &sent_names_.after};
    name.clear();
    around[0]->clear();
    around[1]->clear();
    bool prepared = false;
    if (!for_args || plans.set) {
      if (Error e = PreparedName(ctx, key, name)) return errors::Fail(e);
      prepared = !name.empty();
      for (int i = 0; prepared && for_args && i < 2; ++i) {
        if (setting[i].text.empty()) continue;
        if (Error e = PreparedName(ctx, setting[i], *around[i])) return errors::Fail(e);
        prepared = !around[i]->empty();
      }
    }
    const bool pipelined = prepared && for_args;
    const bool utf8 = SpeaksUtf8(conn_);
    // libpq reads an unnamed statement's text as a C string.
    const std::string text = prepared ? std::string() : std::string(sql);
    if (Error e = SendMessage(ctx, size, [&] {
          if (pipelined) {
            return SendPipeline(sent_names_, n, arrays.values(), arrays.lengths(), arrays.formats());
          }
          return prepared ? PQsendQueryPrepared(conn_, name.c_str(), n, arrays.values(), arrays.lengths(),
                                                arrays.formats(), 0)
                          : PQsendQueryParams(conn_, text.c_str(), n, arrays.types().data(), arrays.values(),
                                              arrays.lengths(), arrays.formats(), 0);
        })) {
      return errors::Fail(e);
    }
    auto r = Await(ctx, /*cancel=*/true, pipelined);
    if (!r) return errors::Fail(Unanswered(r.error(), lasting));
    if (pooled_ && r->set && MayResetClientEncoding(sql)) settings_lost_ = true;
    // Sent in UTF-8 (a transaction in error runs nothing but its end), the
    // statement succeeded and its answer came in another encoding: nothing
    // of it is read. (A failure is the server's answer: the server sends it
    // before it takes back what a failed transaction had set.)
    if (utf8 && !broken_ && !SpeaksUtf8(conn_) && !Failed(r->result.get())) {
      return errors::Fail(ForeignAnswer(ctx));
    }
    if (!prepared || r->stopped || broken_ || !Failed(r->result.get())) return r;
    // The statement, or one of the setting's around it, may be the one the
    // session no longer holds.
    const std::pair<const StatementView*, const std::string*> sent[] = {
        {&key, &name}, {&setting[0], around[0]}, {&setting[1], around[1]}};
    Cue cue = Cue::kNone;
    const StatementView* cued = nullptr;
    std::string cued_name;
    auto forget = [this](StatementView statement) {
      if (auto it = prepared_.find(statement); it != prepared_.end()) prepared_.erase(it);
    };
    for (const auto& [statement, sent_name] : sent) {
      if (cue != Cue::kNone || sent_name->empty()) continue;
      cue = CueOf(r->result.get(), *sent_name);
      cued = statement;
      cued_name = *sent_name;
    }
    switch (cue) {
      case Cue::kNone:
        return r;
      case Cue::kDropped:
        // A DEALLOCATE of the statement by name: what the session still
        // holds is read again once it is outside a transaction.
        forget(*cued);
        forgotten_ = true;
        break;
      case Cue::kStale:
        // The old statement is deallocated once the session is outside a
        // transaction, and then the text is prepared again.
        stale_.push_back(cued_name);
        forget(*cued);
        break;
    }
    if (attempt > 0 || PQtransactionStatus(conn_) != PQTRANS_IDLE) return r;
  }
}

Conn::CustomPlans Conn::CustomPlansFor() const {
  // plan_cache_mode came with PostgreSQL 12. Outside a transaction block
  // the statements of one round trip run in one implicit transaction, which
  // ends at its Sync and takes the setting (made for the transaction alone)
  // with it. Inside one the caller's value is kept in a setting of the
  // runtime's own and set back after the statement; a savepoint the caller
  // rolls back to takes both back, as it takes back every setting made
  // after it.
  static constexpr char kSet[] = "SELECT set_config('plan_cache_mode', 'force_custom_plan', true)";
  static constexpr char kKeepAndSet[] =
      "SELECT set_config('plan_cache_mode', 'force_custom_plan', true) "
      "WHERE set_config('corvane_dbx.plan_cache_mode', current_setting('plan_cache_mode'), true) IS NOT NULL";
  static constexpr char kSetBack[] =
      "SELECT set_config('plan_cache_mode', current_setting('corvane_dbx.plan_cache_mode'), true)";
  if (pooled_ || PQserverVersion(conn_) < 120000) return {};
  switch (PQtransactionStatus(conn_)) {
    case PQTRANS_IDLE:
      return {kSet, nullptr};
    case PQTRANS_INTRANS:
      return {kKeepAndSet, kSetBack};
    default:
      // A transaction in error runs nothing but its end.
      return {};
  }
}

Error Conn::PreparedName(const Context& ctx, StatementView statement, std::string& name) {
  auto it = prepared_.find(statement);
  if (it == prepared_.end()) {
    name.clear();
    if (pooled_ || prepared_.size() + stale_.size() >= kMaxPrepared) return {};
    const std::string made = StatementName(statement.text, statement.types);
    if (std::find(stale_.begin(), stale_.end(), made) != stale_.end()) return {};
    if (Error e = Prepare(ctx, made, statement.text, statement.types)) return e;
    it = prepared_.find(statement);
    if (it == prepared_.end()) return {};
  }
  name = it->second;
  return {};
}

int Conn::SendPipeline(const Pipeline& p, int n, const char* const* values, const int* lengths,
                       const int* formats) {
  // The statements go out as one message, each answered in turn, the
  // setting's with no arguments. A step that fails once something is
  // queued leaves the session's state unknown.
  if (PQenterPipelineMode(conn_) != 1) return 0;
  bool queued = false;
  auto step = [&](int sent) {
    if (sent == 1) {
      queued = true;
      return true;
    }
    if (queued) {
      Break(ConnError(conn_, "sending a statement planned for its arguments", EndingLine()));
    } else {
      PQexitPipelineMode(conn_);
    }
    return false;
  };
  if (!step(PQsendQueryPrepared(conn_, p.before.c_str(), 0, nullptr, nullptr, nullptr, 0))) return 0;
  if (!step(PQsendQueryPrepared(conn_, p.call.c_str(), n, values, lengths, formats, 0))) return 0;
  if (!p.after.empty() && !step(PQsendQueryPrepared(conn_, p.after.c_str(), 0, nullptr, nullptr, nullptr, 0))) {
    return 0;
  }
  if (!step(PQpipelineSync(conn_))) return 0;
  return 1;
}

Result<ResultPtr> Conn::Run(const Context& ctx, std::string_view sql, std::span<const Value> args,
                            bool lasting, bool for_args) {
  auto r = Send(ctx, sql, args, lasting, for_args);
  if (!r) return errors::Fail(r.error());
  // The server's answer decides: a statement it ran stays a success when the
  // context ended meanwhile.
  if (Failed(r->result.get())) return errors::Fail(FailureOf(*r));
  return std::move(r->result);
}

Result<ExecResult> Conn::RunExec(const Context& ctx, std::string_view sql, std::span<const Value> args,
                                 bool for_args) {
  return Guarded([&]() -> Result<ExecResult> {
    if (LeftToItsProcess()) return errors::Fail(broken_);
    auto r = Run(ctx, sql, args, /*lasting=*/true, for_args);
    if (!r) return errors::Fail(r.error());
    return ExecResult(PQcmdTuples(r->get()));
  });
}

Result<Rows> Conn::RunQuery(const Context& ctx, std::string_view sql, std::span<const Value> args, bool for_args) {
  return Guarded([&]() -> Result<Rows> {
    if (LeftToItsProcess()) return errors::Fail(broken_);
    auto r = Run(ctx, sql, args, /*lasting=*/true, for_args);
    if (!r) return errors::Fail(r.error());
    return Rows(std::move(*r));
  });
}

Result<ExecResult> Conn::Exec(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  return RunExec(ctx, sql, args, /*for_args=*/false);
}

Result<Rows> Conn::Query(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  return RunQuery(ctx, sql, args, /*for_args=*/false);
}

Result<ExecResult> Conn::ExecPlannedForArgs(const Context& ctx, std::string_view sql,
                                            std::span<const Value> args) {
  return RunExec(ctx, sql, args, /*for_args=*/true);
}

Result<Rows> Conn::QueryPlannedForArgs(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  return RunQuery(ctx, sql, args, /*for_args=*/true);
}

Result<ExecResult> Conn::ExecAfterDescribe(const Context& ctx, std::string_view question,
                                           std::span<const Value> question_args,
                                           const std::function<Error(const Rows&)>& check, std::string_view sql,
                                           std::span<const Value> args) {
  return Guarded([&]() -> Result<ExecResult> {
    if (LeftToItsProcess() || broken_) return errors::Fail(broken_);
    if (Error e = ctx.Err()) return errors::Fail(e);
    if (Error e = NulIn("the described statement's text", question)) return errors::Fail(e);
    if (Error e = NulIn("the statement's text", sql)) return errors::Fail(e);
    // The question's arguments are refused as the change's: its parse reads
    // their types alone, but a value refused when it was made is the
    // caller's mistake all the same, told before anything is sent.
    if (Error e = RefusedArgument(question_args)) return errors::Fail(e);
    if (Error e = RefusedArgument(args)) return errors::Fail(e);
    // libpq takes a description of more parameters than this for a loss of
    // the protocol's sync and closes the session (it reads no message of
    // another kind than rows, their description and notices past 30,000
    // bytes, and each parameter's type takes 4).
    constexpr std::size_t kMaxDescribedArgs = (30000 - 6) / 4;
    if (question_args.size() > kMaxDescribedArgs) {
      return errors::Fail(New("the described statement has {} arguments, more than the {} whose description libpq reads",
                              question_args.size(), kMaxDescribedArgs));
    }
    std::size_t size = sql.size();
    for (const Value& v : args) size += v.data.size();
    const ArgArrays asked(question_args);
    const ArgArrays arrays(args);
    // libpq reads both texts as C strings.
    const std::string question_text(question);
    const std::string text(sql);
    if (Error e = RestoreSettings(ctx)) return errors::Fail(e);
    const bool utf8 = SpeaksUtf8(conn_);

    // The question, parsed and described as the unnamed statement, and a
    // flush request in place of a Sync: the server answers both and then
    // waits, the exchange (and outside a transaction block its implicit
    // transaction, and behind a pooler its server session) still open. A
    // step that fails once something is queued leaves the session's state
    // unknown; the first failing leaves it as it was.
    if (Error e = SendMessage(ctx, question_text.size(), [&] {
          if (PQenterPipelineMode(conn_) != 1) return 0;
          if (PQsendPrepare(conn_, "", question_text.c_str(), asked.size(), asked.types().data()) != 1) {
            PQexitPipelineMode(conn_);
            return 0;
          }
          if (PQsendDescribePrepared(conn_, "") != 1 || PQsendFlushRequest(conn_) != 1) {
            Break(ConnError(conn_, "sending a statement to describe", EndingLine()));
            return 0;
          }
          return 1;
        })) {
      return errors::Fail(e);
    }
    // Its answer: the parse's failure, else the description. Without it
    // the Conn is broken, and nothing of `sql` went out.
    auto described = Await(ctx, /*cancel=*/true, /*pipeline=*/true,
                           {.answer = 1, .open_after = 2, .what = "a described statement"});
    if (!described) return errors::Fail(described.error());
    const bool refused = Failed(described->result.get());
    // Broken once the answer came (a cancel request still on its way): the
    // session is gone, and its transaction with it.
    if (broken_) {
      return errors::Fail(refused ? FailureOf(*described) : described->stopped ? described->stopped : broken_);
    }
    if (refused) return errors::Fail(EndDescribe(ctx, FailureOf(*described)));
    // A context that ended meanwhile, or while `check` ran, sends nothing
    // more of the call's.
    if (Error e = described->stopped ? described->stopped : ctx.Err()) return errors::Fail(EndDescribe(ctx, e));
    if (Error e = check(Rows(described->result))) return errors::Fail(EndDescribe(ctx, e));
    if (Error e = ctx.Err()) return errors::Fail(EndDescribe(ctx, e));

    // The change, unnamed (the server plans it for its arguments), and the
    // Sync that ends the exchange, which outside a transaction block
    // commits the implicit transaction or, where the change failed, rolls
    // it back.
    if (Error e = SendMessage(ctx, size, [&] {
          if (PQsendQueryParams(conn_, text.c_str(), arrays.size(), arrays.types().data(), arrays.values(),
                                arrays.lengths(), arrays.formats(), 0) != 1) {
            return 0;  // nothing queued: the exchange is ended by a Sync alone
          }
          if (PQpipelineSync(conn_) != 1) {
            Break(ConnError(conn_, "sending a statement after its description", EndingLine()));
            return 0;
          }
          return 1;
        })) {
      // Unsent, the change has not run: the server takes back nothing but
      // the question's parse, which held nothing (a closed session rolls
      // back a transaction it had open, the implicit one too).
      if (broken_) return errors::Fail(e);
      return errors::Fail(EndDescribe(ctx, e));
    }
    auto r = Await(ctx, /*cancel=*/true, /*pipeline=*/true, {.answer = 0, .what = "a statement after its description"});
    if (!r) return errors::Fail(Unanswered(r.error(), /*lasting=*/true));
    if (pooled_ && r->set && MayResetClientEncoding(sql)) settings_lost_ = true;
    if (utf8 && !broken_ && !SpeaksUtf8(conn_) && !Failed(r->result.get())) {
      return errors::Fail(ForeignAnswer(ctx));
    }
    // The server's answer decides: a change it ran stays a success when the
    // context ended meanwhile.
    if (Failed(r->result.get())) return errors::Fail(FailureOf(*r));
    return ExecResult(PQcmdTuples(r->result.get()));
  });
}

Error Conn::EndDescribe(const Context& ctx, Error why) {
  // Nothing of the session's runs on the server, which answers the Sync at
  // once. Past the context's end that answer is waited for kStopGrace, as a
  // call goes on past its context's end, and no cancel request goes out:
  // there is nothing to stop.
  const bool ended = static_cast<bool>(ctx.Err());
  const Context waits = ended ? Context().WithTimeout(kStopGrace) : ctx;
  if (Error e = SendMessage(waits, 0, [&] { return PQpipelineSync(conn_); })) {
    // The exchange stays open: the session's state is no longer the Conn's.
    if (!broken_) Break(e);
    return e;
  }
  auto r = Await(waits, /*cancel=*/!ended, /*pipeline=*/true, {.answer = -1, .what = "a described statement"});
  if (!r) return r.error();
  return why;
}

Error Conn::ExecScript(const Context& ctx, const std::string& sql) {
  return Guarded([&]() -> Error {
    if (LeftToItsProcess() || broken_) return broken_;
    if (Error e = ctx.Err()) return e;
    if (Error e = NulIn("the script's text", sql)) return e;
    if (Error e = RestoreSettings(ctx)) return e;
    const bool utf8 = SpeaksUtf8(conn_);
    if (Error e = SendMessage(ctx, sql.size(), [&] { return PQsendQuery(conn_, sql.c_str()); })) return e;
    // Every statement's result is read; the first failing one is the
    // answer (the server runs none after it).
    auto r = Await(ctx);
    if (!r) return Unanswered(r.error(), /*lasting=*/true);
    if (pooled_ && r->set && MayResetClientEncoding(sql)) settings_lost_ = true;
    if (utf8 && !broken_ && !SpeaksUtf8(conn_) && !Failed(r->result.get())) return ForeignAnswer(ctx);
    if (Failed(r->result.get())) return FailureOf(*r);
    return {};
  });
}

Result<std::unique_ptr<Tx>> Conn::Begin(const Context& ctx) {
  return Guarded([&]() -> Result<std::unique_ptr<Tx>> {
    if (LeftToItsProcess() || broken_) return errors::Fail(broken_);
    if (in_tx_) return errors::Fail(New("a transaction is already open on this connection"));
    // Made before BEGIN goes out, and finished until BEGIN has run, so that
    // no allocation stands between the two.
    std::unique_ptr<Tx> tx(new Tx(this));
    tx->done_ = true;
    // A BEGIN whose answer never came has left nothing: the session is
    // closed.
    auto r = Run(ctx, "BEGIN", {}, /*lasting=*/false);
    if (!r) {
      // A BEGIN the server ran although the call failed would leave every
      // later statement inside a transaction nobody ends.
      if (!broken_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
        Break(New("the outcome of BEGIN is unknown ({})", r.error().Message()));
      }
      return errors::Fail(r.error());
    }
    if (broken_) return errors::Fail(broken_);
    in_tx_ = true;
    tx->done_ = false;
    return tx;
  });
}

// --- Tx -------------------------------------------------------------------------

const Error& ErrCommitUnknown() {
  return base::MadeAtFirstUseOf([] { return New("the outcome of COMMIT is unknown"); });
}

Tx::~Tx() {
  if (done_) return;
  // A fork's child that drops its copy of its parent's transaction leaves
  // the transaction to the parent.
  if (!conn_->OfThisProcess(/*by_pid=*/true)) {
    if (conn_->conn_) conn_->LeaveToItsProcess();
    return;
  }
  // The ROLLBACK's answer is waited for until the bound, and not past it
  // with a cancel request's grace: a session left without its answer is
  // closed, which rolls the transaction back as well, as it does when the
  // rollback throws.
  try {
    Finish(Context().WithTimeout(kDropBound), "ROLLBACK", /*cancel=*/false);
  } catch (...) {
    // No cancel request: a ROLLBACK is not stopped, and the closed session
    // rolls back as well.
    conn_->AbandonSession(/*cancel=*/false);
  }
}

// Guarded as a whole: the error of a transaction that is over may throw
// while another transaction is open on the Conn.
template <typename Call>
auto Tx::WhileOpen(const Call& call) -> decltype(call()) {
  return conn_->Guarded([&]() -> decltype(call()) {
    if (conn_->LeftToItsProcess() || conn_->broken_) return errors::Fail(conn_->broken_);
    if (done_) return errors::Fail(New("transaction has already been committed or rolled back"));
    return call();
  });
}

Result<ExecResult> Tx::Exec(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  return WhileOpen([&] { return conn_->Exec(ctx, sql, args); });
}

Result<Rows> Tx::Query(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  return WhileOpen([&] { return conn_->Query(ctx, sql, args); });
}

Result<ExecResult> Tx::ExecPlannedForArgs(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  return WhileOpen([&] { return conn_->ExecPlannedForArgs(ctx, sql, args); });
}

Result<Rows> Tx::QueryPlannedForArgs(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  return WhileOpen([&] { return conn_->QueryPlannedForArgs(ctx, sql, args); });
}

Result<ExecResult> Tx::ExecAfterDescribe(const Context& ctx, std::string_view question,
                                         std::span<const Value> question_args,
                                         const std::function<Error(const Rows&)>& check, std::string_view sql,
                                         std::span<const Value> args) {
  return WhileOpen([&] { return conn_->ExecAfterDescribe(ctx, question, question_args, check, sql, args); });
}

Error Tx::Finish(const Context& ctx, const char* sql, bool cancel) {
  Conn& c = *conn_;
  if (c.LeftToItsProcess() || c.broken_) return c.broken_;
  if (done_) return New("transaction has already been committed or rolled back");
  // The transaction is marked over once nothing that can throw with nothing
  // sent is left: its text made, or its statement about to go out.
  auto over = [&] {
    done_ = true;
    c.in_tx_ = false;
  };
  if (PQtransactionStatus(c.conn_) == PQTRANS_IDLE) {
    Error e = New("the transaction was already ended by a statement run in it");
    over();
    return e;
  }
  const bool commit = std::string_view(sql) == "COMMIT";
  // Not sent: the closed session rolls the transaction back.
  auto not_sent = [&](Error e) {
    c.Break(New("{} was not sent ({}); the server rolls the transaction back", sql, e.Message()));
    return e;
  };
  if (Error e = ctx.Err()) return not_sent(e);
  over();
  ++c.sends_;
  c.awaiting_ = true;
  if (!Sending(c.encrypted_, [&] { return PQsendQuery(c.conn_, sql); })) {
    return not_sent(ConnError(c.conn_, "sending to the database", c.EndingLine()));
  }
  auto r = c.Await(ctx, cancel);
  if (!r) {
    // Await has closed the session. When the statement had not all gone
    // out the server rolls back; else only its answer could have told.
    if (!c.sent_ || !commit) return r.error();
    return New("{}: {}", ErrCommitUnknown(), r.error());
  }
  // The server's answer decides, also when the context ended meanwhile or
  // the Conn broke after the answer.
  Error err;
  if (Failed(r->result.get())) {
    err = Conn::FailureOf(*r);
  } else if (commit && std::string_view(PQcmdStatus(r->result.get())) == "ROLLBACK") {
    err = New("the transaction was rolled back, not committed: a statement in it had failed");
  }
  if (!c.broken_ && PQtransactionStatus(c.conn_) != PQTRANS_IDLE) {
    c.Break(New("the session is still in a transaction after {}", sql));
  }
  return err;
}

Error Tx::Commit(const Context& ctx) {
  return conn_->Guarded([&] { return Finish(ctx, "COMMIT"); });
}

Error Tx::Rollback(const Context& ctx) {
  return conn_->Guarded([&] { return Finish(ctx, "ROLLBACK"); });
}

std::uint64_t Tx::sends() const { return conn_->sends(); }
bool Tx::in_transaction() const noexcept { return conn_->in_transaction(); }
void Tx::Abandon() noexcept { conn_->Abandon(); }

}  // namespace corvane::lib::dbx
