#include "lib/dbx/conn.h"

#include <poll.h>

#include <cerrno>
#include <charconv>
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

Result<std::unique_ptr<Conn>> Conn::Open(const std::string& conninfo,
                                         const std::string& server_options) {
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
  PGconn* c = PQconnectdbParams(keys, values, /*expand_dbname=*/1);
  if (c == nullptr) return errors::Fail(New("connecting to the database: out of memory"));
  if (PQstatus(c) != CONNECTION_OK) {
    Error err = ConnError(c, "connecting to the database");
    PQfinish(c);
    return errors::Fail(err);
  }
  // Server notices are not errors; a library does not print them.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  // Fixed session forms that the value readers rely on.
  PGresult* r = PQexec(c, "SET datestyle TO ISO; SET timezone TO 'UTC'; SET bytea_output TO hex");
  Error err;
  if (PQresultStatus(r) != PGRES_COMMAND_OK) err = Wrap(ResultError(r), "configuring the session");
  PQclear(r);
  if (err) {
    PQfinish(c);
    return errors::Fail(err);
  }
  return std::unique_ptr<Conn>(new Conn(c));
}

Conn::~Conn() { PQfinish(conn_); }

Result<ResultPtr> Conn::Await(const Context& ctx) {
  const int fd = PQsocket(conn_);
  bool canceled = false;
  Error stop;
  while (PQisBusy(conn_)) {
    int timeout = -1;
    if (!canceled && (ctx.deadline() || ctx.stop_token().stop_possible())) {
      timeout = 50;
      if (ctx.deadline()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        *ctx.deadline() - Context::Clock::now())
                        .count();
        if (left < timeout) timeout = left < 0 ? 0 : static_cast<int>(left) + 1;
      }
    }
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, timeout);
    if (n < 0 && errno != EINTR) return errors::Fail(New("waiting for the database: poll failed"));
    if (!canceled) {
      if (Error e = ctx.Err()) {
        // Ask the server to stop, then read what it answers so the session
        // stays usable.
        stop = e;
        canceled = true;
        if (PGcancel* cancel = PQgetCancel(conn_)) {
          char buf[256];
          PQcancel(cancel, buf, sizeof buf);
          PQfreeCancel(cancel);
        }
      }
    }
    if (PQconsumeInput(conn_) == 0) return errors::Fail(ConnError(conn_, "reading from the database"));
  }
  ResultPtr first;
  while (PGresult* r = PQgetResult(conn_)) {
    if (!first) {
      first = Own(r);
    } else {
      PQclear(r);
    }
  }
  if (stop) return errors::Fail(stop);
  if (!first) return errors::Fail(ConnError(conn_, "reading from the database"));
  ExecStatusType st = PQresultStatus(first.get());
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return errors::Fail(ResultError(first.get()));
  return first;
}

Error Conn::Prepare(const Context& ctx, const std::string& name, std::string_view sql,
                    std::size_t nargs) {
  std::string text(sql);
  if (!PQsendPrepare(conn_, name.c_str(), text.c_str(), static_cast<int>(nargs), nullptr)) {
    return ConnError(conn_, "sending to the database");
  }
  auto r = Await(ctx);
  if (!r) return r.error();
  return {};
}

Result<ResultPtr> Conn::Run(const Context& ctx, std::string_view sql, std::span<const Value> args) {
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

  std::string key(sql);
  auto it = prepared_.find(key);
  if (it == prepared_.end() && prepared_.size() < kMaxPrepared) {
    std::string name = "dbx_" + std::to_string(++prepared_count_);
    if (Error e = Prepare(ctx, name, sql, args.size())) return errors::Fail(e);
    it = prepared_.emplace(std::move(key), std::move(name)).first;
  }
  const bool prepared = it != prepared_.end();
  int sent = prepared ? PQsendQueryPrepared(conn_, it->second.c_str(), n, values.data(),
                                            lengths.data(), formats.data(), 0)
                      : PQsendQueryParams(conn_, std::string(sql).c_str(), n, nullptr, values.data(),
                                          lengths.data(), formats.data(), 0);
  if (!sent) return errors::Fail(ConnError(conn_, "sending to the database"));
  auto r = Await(ctx);
  if (!r && prepared) {
    // A table changed shape since the statement was prepared ("SELECT *"
    // after a new column): prepare it again, and outside a transaction run
    // it once more.
    const auto* pg = errors::As<PgError>(r.error());
    if (pg && pg->sqlstate() == "0A000" &&
        pg->primary().find("cached plan must not change result type") != std::string::npos) {
      const std::string name = it->second;
      prepared_.erase(it);
      if (PQtransactionStatus(conn_) == PQTRANS_IDLE && PQsendQuery(conn_, ("DEALLOCATE " + name).c_str())) {
        if (Await(ctx)) return Run(ctx, sql, args);
      }
    }
  }
  return r;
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
  if (Error e = ctx.Err()) return e;
  if (!PQsendQuery(conn_, sql.c_str())) return ConnError(conn_, "sending to the database");
  auto r = Await(ctx);
  if (!r) return r.error();
  return {};
}

Result<std::unique_ptr<Tx>> Conn::Begin(const Context& ctx) {
  if (in_tx_) return errors::Fail(New("a transaction is already open on this connection"));
  auto r = Exec(ctx, "BEGIN", {});
  if (!r) return errors::Fail(r.error());
  in_tx_ = true;
  return std::unique_ptr<Tx>(new Tx(this));
}

// --- Tx -------------------------------------------------------------------------

Tx::~Tx() {
  if (!done_) Rollback(Context());
}

Result<ExecResult> Tx::Exec(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  if (done_) return errors::Fail(New("transaction has already been committed or rolled back"));
  return conn_->Exec(ctx, sql, args);
}

Result<Rows> Tx::Query(const Context& ctx, std::string_view sql, std::span<const Value> args) {
  if (done_) return errors::Fail(New("transaction has already been committed or rolled back"));
  return conn_->Query(ctx, sql, args);
}

Error Tx::Finish(const Context& ctx, std::string_view sql) {
  if (done_) return New("transaction has already been committed or rolled back");
  done_ = true;
  conn_->in_tx_ = false;
  auto r = conn_->Exec(ctx, sql, {});
  if (!r) return r.error();
  return {};
}

Error Tx::Commit(const Context& ctx) { return Finish(ctx, "COMMIT"); }
Error Tx::Rollback(const Context& ctx) { return Finish(ctx, "ROLLBACK"); }

}  // namespace corvane::lib::dbx
