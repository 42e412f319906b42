#include "lib/dbx/conn.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "lib/dbx/cancel.h"
#include "lib/dbx/startup.h"
#include "lib/errors/text_value.h"

namespace corvane::lib::dbx {
namespace {

using errors::New;
using errors::Wrap;

using ResultPtr = std::shared_ptr<PGresult>;

ResultPtr Own(PGresult* r) { return ResultPtr(r, PQclear); }

std::string TrimNewline(const char* msg) {
  std::string s = msg ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

Error ResultError(const PGresult* r) {
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  std::string msg = primary ? primary : TrimNewline(PQresultErrorMessage(r));
  return Error(std::make_shared<PgError>(std::move(msg), state ? state : ""));
}

Error ConnError(PGconn* c, std::string_view what) {
  return New("{}: {}", what, TrimNewline(PQerrorMessage(c)));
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

// Milliseconds until `t` for poll(), rounded up so that the wait does not end
// just before it.
int MillisUntil(Context::Clock::time_point t) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Context::Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left) + 1;
}

// How long one poll() may block before the context is looked at again: until
// its deadline, and no more than 50 ms while it can be canceled; -1 when
// nothing can end it.
int PollTimeout(const Context& ctx) {
  int timeout = ctx.stop_token().stop_possible() ? 50 : -1;
  if (ctx.deadline()) {
    int left = MillisUntil(*ctx.deadline());
    if (timeout < 0 || left < timeout) timeout = left;
  }
  return timeout;
}

// Watches a send that libpq makes in its blocking mode, which has no bound
// of its own: once the context has ended and the send has gone on for
// kStopGrace more, the socket is shut down, which ends the send with a
// failure. Does nothing for a context that cannot end.
class SendWatch {
 public:
  SendWatch(const Context& ctx, int fd) {
    if (!ctx.deadline() && !ctx.stop_token().stop_possible()) return;
    thread_ = std::jthread([this, ctx, fd] { Watch(ctx, fd); });
  }
  ~SendWatch() { Finish(); }
  SendWatch(const SendWatch&) = delete;
  SendWatch& operator=(const SendWatch&) = delete;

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
    if (cv_.wait_until(l, Context::Clock::now() + Conn::kStopGrace, [this] { return over_; })) return;
    shutdown(fd, SHUT_RDWR);
    cut_ = true;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool over_ = false;     // guarded by mu_
  bool stopped_ = false;  // guarded by mu_
  bool cut_ = false;      // guarded by mu_; read after the join
  std::jthread thread_;
};

}  // namespace

const Error& ErrNoRows() {
  static const Error err = New("no rows in result set");
  return err;
}

std::string PgError::Message() const {
  if (sqlstate_.empty()) return message_;
  return message_ + " (SQLSTATE " + sqlstate_ + ")";
}

int Rows::size() const { return res_ ? PQntuples(res_.get()) : 0; }
int Rows::columns() const { return res_ ? PQnfields(res_.get()) : 0; }
std::string_view Rows::ColumnName(int c) const { return PQfname(res_.get(), c); }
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
  // The caller's context, or else the fixed bound, ended a step.
  auto ended = [&ctx](std::string_view what) {
    Error e = ctx.Err();
    return e ? Wrap(e, std::string(what)) : New("{}: timeout expired", what);
  };
  // The hosts and addresses as libpq tries them (lib/dbx/startup.h).
  Result<PGconn*> started = internal::StartSession(ctx, conninfo, server_options);
  if (!started) return errors::Fail(started.error());
  PGconn* c = *started;
  std::unique_ptr<PGconn, void (*)(PGconn*)> half_open(c, PQfinish);
  // Every wait is the executor's own (poll with the context's bounds), and
  // libpq sends without blocking but for large messages (SendMessage).
  if (PQsetnonblocking(c, 1) != 0) return errors::Fail(ConnError(c, "connecting to the database"));
  // Server notices are not errors; a library does not print them.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  std::unique_ptr<Conn> conn(new Conn(half_open.release()));
  // Fixed session forms that the value readers rely on.
  const Context bounded = ctx.WithTimeout(kOpenBound);
  if (!PQsendQuery(c, "SET datestyle TO ISO; SET timezone TO 'UTC'; SET bytea_output TO hex")) {
    return errors::Fail(Wrap(ConnError(c, "sending to the database"), "configuring the session"));
  }
  auto r = conn->Await(bounded, /*cancel=*/false);
  if (!r) {
    if (bounded.Err()) return errors::Fail(ended("configuring the session"));
    return errors::Fail(Wrap(r.error(), "configuring the session"));
  }
  if (Failed(r->result.get())) return errors::Fail(Wrap(ResultError(r->result.get()), "configuring the session"));
  return conn;
}

Conn::~Conn() {
  if (conn_) PQfinish(conn_);
}

void Conn::Break(Error reason) {
  broken_ = Wrap(std::move(reason), "database connection closed");
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
  stale_.clear();
}

Error Conn::Lost(Error reason) {
  Break(reason);
  return reason;
}

Result<Conn::Reply> Conn::Await(const Context& ctx, bool cancel) {
  using Clock = Context::Clock;
  Reply reply;
  std::optional<Clock::time_point> cut;  // set when the context ends: where the wait gives up
  std::shared_ptr<internal::CancelRequest> canceling;
  auto give_up = [&]() {
    Break(New("no answer from the database after the call was stopped ({})", reply.stopped.Message()));
    return errors::Fail(reply.stopped);
  };
  sent_ = false;
  bool failed = false;
  while (true) {
    // Until libpq holds a whole result, sending what it still has to send.
    bool flushing = true;
    while (true) {
      if (flushing) {
        const int f = PQflush(conn_);
        if (f < 0) return errors::Fail(Lost(ConnError(conn_, "sending to the database")));
        flushing = f == 1;
        sent_ = !flushing;
      }
      if (!flushing && !PQisBusy(conn_)) break;
      pollfd p{PQsocket(conn_), static_cast<short>(POLLIN | (flushing ? POLLOUT : 0)), 0};
      const int n = poll(&p, 1, cut ? MillisUntil(*cut) : PollTimeout(ctx));
      if (n < 0 && errno != EINTR) return errors::Fail(New("waiting for the database: poll failed"));
      if (!cut) {
        if (Error e = ctx.Err()) {
          reply.stopped = e;
          if (!cancel) return give_up();
          // Ask the server to stop, then read what it answers so the session
          // stays usable; an answer that does not come in time breaks it.
          cut = Clock::now() + kStopGrace;
          canceling = internal::CancelRequest::Start(conn_);
        }
      } else if (Clock::now() >= *cut) {
        return give_up();
      }
      if (n > 0 && PQconsumeInput(conn_) == 0) {
        return errors::Fail(Lost(ConnError(conn_, "reading from the database")));
      }
    }
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) break;
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
      PQclear(r);
      Break(New("the server started a COPY, which the executor does not run"));
      return errors::Fail(broken_);
    }
    // The first failing result, else the first.
    const bool f = Failed(r);
    if (!reply.result || (f && !failed)) {
      reply.result = Own(r);
      failed = f;
    } else {
      PQclear(r);
    }
  }
  if (!reply.result) return errors::Fail(Lost(ConnError(conn_, "reading from the database")));
  // The server ended the session (it was terminated, or it failed): the
  // answer is its last.
  if (PQstatus(conn_) == CONNECTION_BAD) {
    Break(failed ? ResultError(reply.result.get()) : ConnError(conn_, "reading from the database"));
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
// its size. A SendWatch bounds that send.
template <typename SendFn>
Error Conn::SendMessage(const Context& ctx, std::size_t size, const SendFn& send) {
  if (size < kBlockingSendFrom) return send() ? Error() : SendFailed();
  if (PQsetnonblocking(conn_, 0) != 0) return Lost(ConnError(conn_, "sending to the database"));
  SendWatch watch(ctx, PQsocket(conn_));
  const bool sent = send();
  const bool flushed = sent && PQflush(conn_) == 0;
  if (watch.Finish()) {
    Error e = ctx.Err();
    Break(New("the statement could not be sent after the call was stopped ({})", e.Message()));
    return e;
  }
  if (!sent) {
    Error e = SendFailed();
    if (!broken_) PQsetnonblocking(conn_, 1);  // nothing was written
    return e;
  }
  if (!flushed || PQsetnonblocking(conn_, 1) != 0) return Lost(ConnError(conn_, "sending to the database"));
  return {};
}

Error Conn::SendFailed() {
  Error e = ConnError(conn_, "sending to the database");
  // libpq refuses some calls before writing anything (too many arguments),
  // and the session is as it was.
  if (PQstatus(conn_) == CONNECTION_BAD) Break(e);
  return e;
}

Error Conn::Prepare(const Context& ctx, const std::string& name, std::string_view sql,
                    std::size_t nargs) {
  std::string text(sql);
  if (Error e = SendMessage(ctx, text.size(), [&] {
        return PQsendPrepare(conn_, name.c_str(), text.c_str(), static_cast<int>(nargs), nullptr);
      })) {
    return e;
  }
  auto r = Await(ctx);
  if (!r) return r.error();  // the Conn is broken, or its session lost
  // What the server answered decides, whatever the context says: a statement
  // it prepared is kept (and counted), even when the call stops here.
  const bool failed = Failed(r->result.get());
  if (!failed && !broken_) prepared_.emplace(std::move(text), name);
  if (r->stopped) return r->stopped;
  if (failed) return ResultError(r->result.get());
  return {};
}

Error Conn::DeallocateStale(const Context& ctx) {
  std::string sql;
  for (const std::string& name : stale_) sql += "DEALLOCATE " + name + ";";
  if (!PQsendQuery(conn_, sql.c_str())) return SendFailed();
  auto r = Await(ctx);
  if (!r) return r.error();
  if (Failed(r->result.get())) {
    // The server's count of prepared statements is no longer known.
    Break(Wrap(ResultError(r->result.get()), "deallocating prepared statements"));
    return broken_;
  }
  stale_.clear();
  if (r->stopped) return r->stopped;
  return {};
}

Error Conn::ReadPrepared(const Context& ctx) {
  // Their names are ours alone, and the texts are the statements as sent.
  if (!PQsendQueryParams(conn_,
                         "select name, statement from pg_prepared_statements where name ~ '^dbx_[0-9]+$'",
                         0, nullptr, nullptr, nullptr, nullptr, 0)) {
    return SendFailed();
  }
  auto r = Await(ctx);
  if (!r) return r.error();
  if (Failed(r->result.get())) {
    Break(Wrap(ResultError(r->result.get()), "reading the session's prepared statements"));
    return broken_;
  }
  if (broken_) return broken_;
  prepared_.clear();
  stale_.clear();
  const PGresult* res = r->result.get();
  for (int i = 0; i < PQntuples(res); ++i) {
    std::string name = PQgetvalue(res, i, 0);
    if (!prepared_.emplace(PQgetvalue(res, i, 1), name).second) stale_.push_back(std::move(name));
  }
  forgotten_ = false;
  return r->stopped;
}

Result<Conn::Reply> Conn::Send(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  if (broken_) return errors::Fail(broken_);
  if (Error e = ctx.Err()) return errors::Fail(e);
  // Text arguments travel as C strings: one holding a NUL would arrive cut
  // short, so it is refused before anything is sent.
  std::size_t size = sql.size();
  for (const Value& v : args) {
    if (!v.refused.empty()) return errors::Fail(New(v.refused));
    if (v.kind == Value::Kind::kText && v.data.find('\0') != std::string::npos) {
      return errors::Fail(errors::ErrNULInText());
    }
    size += v.data.size();
  }
  std::vector<const char*> values(args.size());
  std::vector<int> lengths(args.size());
  std::vector<int> formats(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const Value& v = args[i];
    values[i] = v.is_null() ? nullptr : v.data.data();
    lengths[i] = static_cast<int>(v.data.size());
    formats[i] = v.kind == Value::Kind::kBinary ? 1 : 0;
  }
  const int n = static_cast<int>(args.size());

  if (PQtransactionStatus(conn_) == PQTRANS_IDLE) {
    if (forgotten_) {
      if (Error e = ReadPrepared(ctx)) return errors::Fail(e);
    }
    if (!stale_.empty()) {
      if (Error e = DeallocateStale(ctx)) return errors::Fail(e);
    }
  }
  std::string key(sql);
  auto it = prepared_.find(key);
  if (it == prepared_.end() && prepared_.size() + stale_.size() < kMaxPrepared) {
    std::string name = "dbx_" + std::to_string(++prepared_count_);
    if (Error e = Prepare(ctx, name, sql, args.size())) return errors::Fail(e);
    it = prepared_.find(key);
  }
  const bool prepared = it != prepared_.end();
  const std::string name = prepared ? it->second : "";
  if (Error e = SendMessage(ctx, size, [&] {
        return prepared ? PQsendQueryPrepared(conn_, name.c_str(), n, values.data(), lengths.data(),
                                              formats.data(), 0)
                        : PQsendQueryParams(conn_, key.c_str(), n, nullptr, values.data(), lengths.data(),
                                            formats.data(), 0);
      })) {
    return errors::Fail(e);
  }
  auto r = Await(ctx);
  if (r && prepared && !r->stopped && !broken_ && Failed(r->result.get())) {
    const PGresult* res = r->result.get();
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const bool idle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    if (HasState(res, "0A000") && primary &&
        std::string_view(primary).find("cached plan must not change result type") != std::string_view::npos) {
      // A table changed shape since the statement was prepared ("SELECT *"
      // after a new column): prepare it again, and outside a transaction run
      // it once more. The old statement is deallocated once the session is
      // outside a transaction.
      stale_.push_back(name);
      prepared_.erase(key);
      if (idle) return Send(ctx, sql, args);
    } else if (HasState(res, "26000") && primary &&
               std::string_view(primary) == "prepared statement \"" + name + "\" does not exist") {
      // The session dropped the statement (DEALLOCATE ALL, DISCARD ALL: what
      // a pooler's reset does): what it still holds is read again once it is
      // outside a transaction, and there the statement runs once more.
      prepared_.erase(key);
      forgotten_ = true;
      if (idle) return Send(ctx, sql, args);
    }
  }
  return r;
}

Result<ResultPtr> Conn::Run(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  auto r = Send(ctx, sql, args);
  if (!r) return errors::Fail(r.error());
  // The server's answer decides: a statement it ran stays a success when the
  // context ended meanwhile, and one it failed after the cancel request
  // fails with the context's reason.
  if (Failed(r->result.get())) return errors::Fail(r->stopped ? r->stopped : ResultError(r->result.get()));
  return std::move(r->result);
}

Result<ExecResult> Conn::Exec(const Context& ctx, std::string_view sql,
                              std::span<const Value> args) {
  auto r = Run(ctx, sql, args);
  if (!r) return errors::Fail(r.error());
  return ExecResult(PQcmdTuples(r->get()));
}

Result<Rows> Conn::Query(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  auto r = Run(ctx, sql, args);
  if (!r) return errors::Fail(r.error());
  return Rows(std::move(*r));
}

Error Conn::ExecScript(const Context& ctx, const std::string& sql) {
  if (broken_) return broken_;
  if (Error e = ctx.Err()) return e;
  if (Error e = SendMessage(ctx, sql.size(), [&] { return PQsendQuery(conn_, sql.c_str()); })) return e;
  // Every statement's result is read; the first failing one is the answer
  // (the server runs none after it).
  auto r = Await(ctx);
  if (!r) return r.error();
  if (Failed(r->result.get())) return r->stopped ? r->stopped : ResultError(r->result.get());
  return {};
}

Result<std::unique_ptr<Tx>> Conn::Begin(const Context& ctx) {
  if (broken_) return errors::Fail(broken_);
  if (in_tx_) return errors::Fail(New("a transaction is already open on this connection"));
  auto r = Exec(ctx, "BEGIN", {});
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
  return std::unique_ptr<Tx>(new Tx(this));
}

// --- Tx -------------------------------------------------------------------------

const Error& ErrCommitUnknown() {
  static const Error err = New("the outcome of COMMIT is unknown");
  return err;
}

Tx::~Tx() {
  if (!done_) Rollback(Context().WithTimeout(kDropBound));
}

Result<ExecResult> Tx::Exec(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  if (conn_->broken_) return errors::Fail(conn_->broken_);
  if (done_) return errors::Fail(New("transaction has already been committed or rolled back"));
  return conn_->Exec(ctx, sql, args);
}

Result<Rows> Tx::Query(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  if (conn_->broken_) return errors::Fail(conn_->broken_);
  if (done_) return errors::Fail(New("transaction has already been committed or rolled back"));
  return conn_->Query(ctx, sql, args);
}

Error Tx::Finish(const Context& ctx, const char* sql) {
  Conn& c = *conn_;
  if (c.broken_) {
    done_ = true;
    return c.broken_;
  }
  if (done_) return New("transaction has already been committed or rolled back");
  done_ = true;
  c.in_tx_ = false;
  const bool commit = std::string_view(sql) == "COMMIT";
  // Not sent: the closed session rolls the transaction back.
  auto not_sent = [&](Error e) {
    c.Break(New("{} was not sent ({}); the server rolls the transaction back", sql, e.Message()));
    return e;
  };
  if (Error e = ctx.Err()) return not_sent(e);
  if (!PQsendQuery(c.conn_, sql)) return not_sent(ConnError(c.conn_, "sending to the database"));
  auto r = c.Await(ctx);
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
    err = r->stopped ? r->stopped : ResultError(r->result.get());
  } else if (commit && std::string_view(PQcmdStatus(r->result.get())) == "ROLLBACK") {
    err = New("the transaction was rolled back, not committed: a statement in it had failed");
  }
  if (!c.broken_ && PQtransactionStatus(c.conn_) != PQTRANS_IDLE) {
    c.Break(New("the session is still in a transaction after {}", sql));
  }
  return err;
}

Error Tx::Commit(const Context& ctx) { return Finish(ctx, "COMMIT"); }
Error Tx::Rollback(const Context& ctx) { return Finish(ctx, "ROLLBACK"); }

}  // namespace corvane::lib::dbx
