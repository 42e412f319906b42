#include "lib/dbx/conn.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <libpq-fe.h>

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

bool Failed(const PGresult* r) {
  ExecStatusType st = PQresultStatus(r);
  return st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK;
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

// A cancel request sent on a thread of its own: PQcancel waits for the
// server to take the request with no bound of its own, and the executor's
// wait for it must have one. The thread owns its copy of the request and
// ends when the server or the network answers, even after the Conn is gone;
// it cannot be joined then, so it is detached. A peer that takes cancel
// requests and never answers would keep such threads for good, so at most
// kMaxInFlight are out at once: past that no cancel is sent, the wait ends at
// its grace bound and the Conn breaks, which ends the session.
class CancelCall {
 public:
  static constexpr int kMaxInFlight = 16;

  // Null when no request could be made.
  static std::shared_ptr<CancelCall> Start(PGconn* c) {
    if (in_flight_.fetch_add(1) >= kMaxInFlight) {
      in_flight_.fetch_sub(1);
      return nullptr;
    }
    PGcancel* cancel = PQgetCancel(c);
    if (cancel == nullptr) {
      in_flight_.fetch_sub(1);
      return nullptr;
    }
    auto call = std::make_shared<CancelCall>();
    try {
      std::thread([cancel, call] {
        char buf[256];
        PQcancel(cancel, buf, sizeof buf);
        PQfreeCancel(cancel);
        in_flight_.fetch_sub(1);
        {
          std::lock_guard<std::mutex> l(call->mu_);
          call->done_ = true;
        }
        call->cv_.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      PQfreeCancel(cancel);
      in_flight_.fetch_sub(1);
      return nullptr;
    }
    return call;
  }

  // True once the request has been handled (or has failed) by `t`.
  bool WaitUntil(Context::Clock::time_point t) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_until(l, t, [this] { return done_; });
  }

 private:
  static inline std::atomic<int> in_flight_{0};

  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

// Waits until `fd` is ready for `events`; false once the context has ended.
bool WaitSocket(int fd, short events, const Context& ctx) {
  while (true) {
    if (ctx.Err()) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, PollTimeout(ctx));
    if (n > 0 || (n < 0 && errno != EINTR)) return true;  // a failure shows in the next step
  }
}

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
  const Context bounded = ctx.WithTimeout(kOpenBound);
  // The caller's context, or else the fixed bound, ended the wait.
  auto ended = [&ctx](std::string_view what) {
    Error e = ctx.Err();
    return e ? Wrap(e, std::string(what)) : New("{}: timeout expired", what);
  };
  // The connection string is expanded first; the options entry that follows
  // it overrides one given inside it.
  const char* keys[] = {"dbname", "options", "connect_timeout", nullptr};
  const char* values[] = {conninfo.c_str(), server_options.empty() ? nullptr : server_options.c_str(),
                          "10", nullptr};
  if (server_options.empty()) {
    keys[1] = "connect_timeout";
    values[1] = "10";
    keys[2] = nullptr;
  }
  // The start-up runs step by step, so that its waits end with the context.
  PGconn* c = PQconnectStartParams(keys, values, /*expand_dbname=*/1);
  if (c == nullptr) return errors::Fail(New("connecting to the database: out of memory"));
  std::unique_ptr<PGconn, void (*)(PGconn*)> half_open(c, PQfinish);
  PostgresPollingStatusType step = PGRES_POLLING_WRITING;
  while (PQstatus(c) != CONNECTION_BAD && step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED) {
    if (!WaitSocket(PQsocket(c), step == PGRES_POLLING_READING ? POLLIN : POLLOUT, bounded)) {
      return errors::Fail(ended("connecting to the database"));
    }
    step = PQconnectPoll(c);
  }
  if (PQstatus(c) != CONNECTION_OK) return errors::Fail(ConnError(c, "connecting to the database"));
  // Every wait is the executor's own (poll with the context's bounds), and
  // libpq never blocks in a send.
  if (PQsetnonblocking(c, 1) != 0) return errors::Fail(ConnError(c, "connecting to the database"));
  // Server notices are not errors; a library does not print them.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  std::unique_ptr<Conn> conn(new Conn(half_open.release()));
  // Fixed session forms that the value readers rely on.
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

Result<Conn::Reply> Conn::Await(const Context& ctx, bool cancel) {
  using Clock = Context::Clock;
  Reply reply;
  std::optional<Clock::time_point> cut;  // set when the context ends: where the wait gives up
  std::shared_ptr<CancelCall> canceling;
  auto give_up = [&]() {
    Break(New("no answer from the database after the call was stopped ({})", reply.stopped.Message()));
    return errors::Fail(reply.stopped);
  };
  bool failed = false;
  while (true) {
    // Until libpq holds a whole result, sending what it still has to send.
    bool flushing = true;
    while (true) {
      if (flushing) {
        const int f = PQflush(conn_);
        if (f < 0) return errors::Fail(ConnError(conn_, "sending to the database"));
        flushing = f == 1;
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
          canceling = CancelCall::Start(conn_);
        }
      } else if (Clock::now() >= *cut) {
        return give_up();
      }
      if (n > 0 && PQconsumeInput(conn_) == 0) {
        return errors::Fail(ConnError(conn_, "reading from the database"));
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
  // A cancel request still on its way could stop a later statement.
  if (canceling && !canceling->WaitUntil(*cut)) return give_up();
  if (!reply.result) return errors::Fail(ConnError(conn_, "reading from the database"));
  return reply;
}

Error Conn::Prepare(const Context& ctx, const std::string& name, std::string_view sql,
                    std::size_t nargs) {
  std::string text(sql);
  if (!PQsendPrepare(conn_, name.c_str(), text.c_str(), static_cast<int>(nargs), nullptr)) {
    return ConnError(conn_, "sending to the database");
  }
  auto r = Await(ctx);
  if (!r) return r.error();  // the Conn is broken, or its session lost
  // What the server answered decides, whatever the context says: a statement
  // it prepared is kept (and counted), even when the call stops here.
  const bool failed = Failed(r->result.get());
  if (!failed) prepared_.emplace(std::move(text), name);
  if (r->stopped) return r->stopped;
  if (failed) return ResultError(r->result.get());
  return {};
}

Error Conn::DeallocateStale(const Context& ctx) {
  std::string sql;
  for (const std::string& name : stale_) sql += "DEALLOCATE " + name + ";";
  if (!PQsendQuery(conn_, sql.c_str())) return ConnError(conn_, "sending to the database");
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

Result<Conn::Reply> Conn::Send(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  if (broken_) return errors::Fail(broken_);
  if (Error e = ctx.Err()) return errors::Fail(e);
  // Text arguments travel as C strings: one holding a NUL would arrive cut
  // short, so it is refused before anything is sent.
  for (const Value& v : args) {
    if (!v.refused.empty()) return errors::Fail(New(v.refused));
    if (v.kind == Value::Kind::kText && v.data.find('\0') != std::string::npos) {
      return errors::Fail(errors::ErrNULInText());
    }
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

  if (!stale_.empty() && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
    if (Error e = DeallocateStale(ctx)) return errors::Fail(e);
  }
  std::string key(sql);
  auto it = prepared_.find(key);
  if (it == prepared_.end() && prepared_.size() + stale_.size() < kMaxPrepared) {
    std::string name = "dbx_" + std::to_string(++prepared_count_);
    if (Error e = Prepare(ctx, name, sql, args.size())) return errors::Fail(e);
    it = prepared_.find(key);
  }
  const bool prepared = it != prepared_.end();
  int sent = prepared ? PQsendQueryPrepared(conn_, it->second.c_str(), n, values.data(),
                                            lengths.data(), formats.data(), 0)
                      : PQsendQueryParams(conn_, key.c_str(), n, nullptr, values.data(),
                                          lengths.data(), formats.data(), 0);
  if (!sent) return errors::Fail(ConnError(conn_, "sending to the database"));
  auto r = Await(ctx);
  if (r && prepared && !r->stopped && Failed(r->result.get())) {
    // A table changed shape since the statement was prepared ("SELECT *"
    // after a new column): prepare it again, and outside a transaction run
    // it once more. The old statement is deallocated once the session is
    // outside a transaction.
    const char* state = PQresultErrorField(r->result.get(), PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(r->result.get(), PG_DIAG_MESSAGE_PRIMARY);
    if (state && std::string_view(state) == "0A000" && primary &&
        std::string_view(primary).find("cached plan must not change result type") != std::string_view::npos) {
      stale_.push_back(it->second);
      prepared_.erase(it);
      if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return Send(ctx, sql, args);
    }
  }
  return r;
}

Result<ResultPtr> Conn::Run(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  auto r = Send(ctx, sql, args);
  if (!r) return errors::Fail(r.error());
  if (r->stopped) return errors::Fail(r->stopped);
  if (Failed(r->result.get())) return errors::Fail(ResultError(r->result.get()));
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
  if (!PQsendQuery(conn_, sql.c_str())) return ConnError(conn_, "sending to the database");
  // Every statement's result is read; the first failing one is the answer
  // (the server runs none after it).
  auto r = Await(ctx);
  if (!r) return r.error();
  if (r->stopped) return r->stopped;
  if (Failed(r->result.get())) return ResultError(r->result.get());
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
  in_tx_ = true;
  return std::unique_ptr<Tx>(new Tx(this));
}

// --- Tx -------------------------------------------------------------------------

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

Error Tx::Finish(const Context& ctx, std::string_view sql) {
  Conn& c = *conn_;
  if (c.broken_) {
    done_ = true;
    return c.broken_;
  }
  if (done_) return New("transaction has already been committed or rolled back");
  done_ = true;
  c.in_tx_ = false;
  if (Error e = ctx.Err()) {
    c.Break(New("{} was not sent ({}); the server rolls the transaction back", sql, e.Message()));
    return e;
  }
  auto r = c.Send(ctx, sql, {});
  Error err;
  if (!r) {
    err = r.error();
  } else if (Failed(r->result.get())) {
    err = r->stopped ? r->stopped : ResultError(r->result.get());
  } else if (sql == "COMMIT" && std::string_view(PQcmdStatus(r->result.get())) == "ROLLBACK") {
    err = New("the transaction was rolled back, not committed: a statement in it had failed");
  }
  // The transaction is over only when the server says so.
  if (!c.broken_ && PQtransactionStatus(c.conn_) != PQTRANS_IDLE) {
    c.Break(New("the outcome of {} is unknown ({})", sql, err ? err.Message() : "no answer"));
  }
  return err;
}

Error Tx::Commit(const Context& ctx) { return Finish(ctx, "COMMIT"); }
Error Tx::Rollback(const Context& ctx) { return Finish(ctx, "ROLLBACK"); }

}  // namespace corvane::lib::dbx
