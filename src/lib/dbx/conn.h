// The executor: runs statements with numbered arguments on a PostgreSQL
// connection (libpq) or inside a transaction on one.
#ifndef CORVANE_LIB_DBX_CONN_H_
#define CORVANE_LIB_DBX_CONN_H_

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/dbx/context.h"
#include "lib/dbx/value.h"
#include "lib/errors/errors.h"

struct pg_conn;
struct pg_result;

namespace corvane::lib::dbx {

// The executor's distinguished "no row" outcome of a one-row query; compared
// by identity and never wrapped by the operations that return it.
const Error& ErrNoRows();

// A failure reported by the server; its text is the server's primary message
// followed by the SQLSTATE, e.g. `column "x" does not exist (SQLSTATE 42703)`.
class PgError final : public errors::ErrorNode {
 public:
  PgError(std::string message, std::string sqlstate)
      : message_(std::move(message)), sqlstate_(std::move(sqlstate)) {}
  std::string Message() const override;
  const std::string& sqlstate() const { return sqlstate_; }
  const std::string& primary() const { return message_; }

 private:
  std::string message_;
  std::string sqlstate_;
};

// A fully received result set.
class Rows {
 public:
  Rows() = default;
  int size() const;
  int columns() const;
  std::string_view ColumnName(int c) const;
  Cell Get(int row, int col) const;

 private:
  friend class Conn;
  explicit Rows(std::shared_ptr<pg_result> res) : res_(std::move(res)) {}
  std::shared_ptr<pg_result> res_;
};

// The outcome of a statement run for its effect.
class ExecResult {
 public:
  ExecResult() = default;
  explicit ExecResult(std::string command_tuples) : tuples_(std::move(command_tuples)) {}
  // The number of rows the statement affected; fails for statements that do
  // not report one.
  Result<std::int64_t> RowsAffected() const;

 private:
  std::string tuples_;
};

// What the data-access operations run their statements on.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual Result<ExecResult> Exec(const Context& ctx, std::string_view sql,
                                  std::span<const Value> args) = 0;
  virtual Result<Rows> Query(const Context& ctx, std::string_view sql,
                             std::span<const Value> args) = 0;
  // The first row of the result, or ErrNoRows().
  Result<Rows> QueryRow(const Context& ctx, std::string_view sql, std::span<const Value> args);
};

class Tx;

// One database session; used by one thread at a time. Statements are
// prepared on first use and kept per connection (up to a bound), so the
// repeated statements of the data-access layers are parsed once.
class Conn final : public Executor {
 public:
  // `conninfo` is a libpq connection string or URI; `server_options` goes to
  // the server as its "options" parameter (e.g. "-c search_path=s1").
  static Result<std::unique_ptr<Conn>> Open(const std::string& conninfo,
                                            const std::string& server_options = "");
  ~Conn() override;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  Result<ExecResult> Exec(const Context& ctx, std::string_view sql,
                          std::span<const Value> args) override;
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::span<const Value> args) override;

  // Runs a script of one or more statements without arguments (PostgreSQL's
  // simple query protocol), e.g. a schema's DDL.
  Error ExecScript(const Context& ctx, const std::string& sql);

  // Starts a transaction; statements go through the returned Tx until it
  // commits or rolls back (it rolls back when dropped unfinished).
  Result<std::unique_ptr<Tx>> Begin(const Context& ctx);

  // The libpq handle, for callers that measure against plain libpq.
  pg_conn* raw() const { return conn_; }

 private:
  friend class Tx;
  explicit Conn(pg_conn* conn) : conn_(conn) {}
  Result<std::shared_ptr<pg_result>> Run(const Context& ctx, std::string_view sql,
                                         std::span<const Value> args);
  Result<std::shared_ptr<pg_result>> Await(const Context& ctx);
  Error Prepare(const Context& ctx, const std::string& name, std::string_view sql,
                std::size_t nargs);

  static constexpr std::size_t kMaxPrepared = 512;
  pg_conn* conn_;
  std::unordered_map<std::string, std::string> prepared_;  // statement text -> name
  std::uint64_t prepared_count_ = 0;
  bool in_tx_ = false;
};

// A transaction on a Conn; the Conn must outlive it.
class Tx final : public Executor {
 public:
  ~Tx() override;
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql,
                          std::span<const Value> args) override;
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::span<const Value> args) override;
  Error Commit(const Context& ctx);
  Error Rollback(const Context& ctx);

 private:
  friend class Conn;
  explicit Tx(Conn* conn) : conn_(conn) {}
  Error Finish(const Context& ctx, std::string_view sql);
  Conn* conn_;
  bool done_ = false;
};

}  // namespace corvane::lib::dbx

#endif  // CORVANE_LIB_DBX_CONN_H_
