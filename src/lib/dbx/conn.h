// The executor: runs statements with numbered arguments on a PostgreSQL
// connection (libpq) or inside a transaction on one.
#ifndef CORVANE_LIB_DBX_CONN_H_
#define CORVANE_LIB_DBX_CONN_H_

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/dbx/context.h"
#include "lib/dbx/value.h"
#include "lib/errors/errors.h"

struct pg_conn;
struct pg_result;

namespace corvane::lib::dbx {
namespace internal {
class CancelRequest;
}  // namespace internal

// The executor's distinguished "no row" outcome of a one-row query; compared
// by identity and never wrapped by the operations that return it.
const Error& ErrNoRows();

// What a Commit returns when COMMIT went out and no answer came (the
// connection failed, or the server did not answer in time after the call was
// stopped): the transaction may or may not have been committed. The error
// returned holds it and the cause in its chain (errors::Is), e.g.
// "the outcome of COMMIT is unknown: context deadline exceeded". A Commit
// that fails otherwise did not commit.
const Error& ErrCommitUnknown();

// What a statement returns when it went out whole and no answer came (the
// connection failed, or the server did not answer within kStopGrace after
// the call was stopped): the Conn is broken, and the statement may have run,
// or may still run (behind a pooler). The error returned holds it and the
// cause in its chain (errors::Is), e.g. "the outcome of the statement is
// unknown: context deadline exceeded". Exec, Query and ExecScript return it,
// in a transaction too; outside a transaction they return it as well for a
// statement that succeeded and whose answer came in a client encoding other
// than UTF-8 ("...: its answer came in client encoding SJIS"), whose
// arguments the server may have read in that encoding (the Conn is not
// broken then); Commit has ErrCommitUnknown in its place, and Begin
// and Rollback the cause alone, for the closed session keeps nothing of
// either. A statement that fails otherwise either did not reach the server
// whole or was answered.
const Error& ErrOutcomeUnknown();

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
  // The table a column comes from, by its OID (libpq's PQftable): a column
  // that reads a table's column, also through a subquery or a WITH query,
  // has that table's (a view's, the view's); one of no table (an
  // expression, an aggregate, a constant, a UNION's) has 0.
  unsigned TableOf(int c) const;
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

// What the data-access operations run their statements on. An executor of
// the caller's own (one that times, logs or retries the statements of a Conn
// or a Tx it wraps) says what it does with each call: every one but
// QueryRow is pure, so that a wrapper written against Exec and Query alone
// does not compile, where it would run the key statements as Exec and Query
// run theirs and leave a session that an exception cut short as it was. One
// that forwards each call to the executor it wraps keeps what that executor
// promises. Two mistakes in a wrapper compile all the same: sending the
// PlannedForArgs calls to the wrapped Exec and Query (from a text's sixth
// run the server may then run its key statements with the one plan it kept
// for the text, made without their keys), and returning from sends(),
// in_transaction() and Abandon() the constants below in place of the wrapped
// executor's answers (an exception in an operation of several statements
// then leaves the wrapped session as it was, and a transaction open in it
// keeps what the operation had written, for a later Commit to commit).
class Executor {
 public:
  virtual ~Executor() = default;
  virtual Result<ExecResult> Exec(const Context& ctx, std::string_view sql,
                                  std::span<const Value> args) = 0;
  virtual Result<Rows> Query(const Context& ctx, std::string_view sql,
                             std::span<const Value> args) = 0;
  // The first row of the result, or ErrNoRows().
  Result<Rows> QueryRow(const Context& ctx, std::string_view sql, std::span<const Value> args);

  // Exec and Query for a key statement whose keys can change its plan: a
  // list operation's past kRepeatedKeyLimit records, a loader's or a
  // relationship query's whose keys may name many rows or that carries the
  // caller's modifiers, and a many-to-many Remove's, one argument each or an
  // array. The server plans it for those values at every run, and never with
  // a plan it kept from earlier runs of the text, which knows none of them.
  // A key statement whose keys cannot change its plan (up to
  // kRepeatedKeyLimit keys, each naming at most one row by a unique column,
  // with no modifier of the caller's; the README's rule of the statements
  // that keep a plan says which) goes through Exec and Query.
  virtual Result<ExecResult> ExecPlannedForArgs(const Context& ctx, std::string_view sql,
                                                std::span<const Value> args) = 0;
  virtual Result<Rows> QueryPlannedForArgs(const Context& ctx, std::string_view sql,
                                           std::span<const Value> args) = 0;

  // Runs `sql` with `args` for its effect once the server has described
  // `question` with `question_args` and `check` has accepted the columns it
  // describes. `question` is parsed and described as the session's unnamed
  // statement, and nothing of it runs: it reads no row, locks no row (the
  // parse takes its tables' AccessShareLock, which the transaction keeps),
  // and a data-modifying WITH query in it writes nothing. `check` gets its
  // columns as Rows of no row (ColumnName, TableOf); an error it returns is
  // the call's, unchanged, and `sql` is not sent. The two share one
  // transaction and one server session: inside a transaction block the
  // caller's; outside one the implicit transaction of one extended-protocol
  // exchange that ends at its Sync, which a transaction-mode pooler keeps on
  // one server session until then, and which the server commits once `sql`
  // has run (and rolls back where it failed). `sql` runs unnamed, planned
  // for its arguments. A question the server refuses fails the call with
  // the server's error, `sql` not sent; inside a transaction block it leaves
  // the transaction in error, as any failed statement does. `check` runs
  // while the exchange is open: it makes no call on this executor. libpq
  // reads no description of more than 7,498 parameters (it takes one for a
  // loss of the protocol's sync, and closes the session): a Conn refuses a
  // question of more arguments before anything is sent.
  virtual Result<ExecResult> ExecAfterDescribe(const Context& ctx, std::string_view question,
                                               std::span<const Value> question_args,
                                               const std::function<Error(const Rows&)>& check,
                                               std::string_view sql, std::span<const Value> args) = 0;

  // For operations of several steps over the executor's calls (see
  // AbandonOnThrow): the messages its session has been sent so far, whether
  // that session is inside a transaction, and the closing of that session
  // as an exception out of a call of its own closes it. An executor with no
  // session of its own and none that it wraps (one that answers from
  // memory, say) returns 0 and false and does nothing in Abandon; one that
  // wraps another returns that one's answers.
  virtual std::uint64_t sends() const = 0;
  virtual bool in_transaction() const noexcept = 0;
  virtual void Abandon() noexcept = 0;
};

// Applies to an operation of several steps the rule of an exception out of
// one of the executor's own calls: when an exception leaves the scope, the
// executor's session is closed if anything went out to it in the scope or
// the session is inside a transaction, and else left as it was. Every
// operation of the data-access layers opens one first, reads included, so
// that an operation that threw, before its first statement or after it
// (reading the returned rows into records, say), leaves no transaction that
// a later Commit could commit.
//
//   const AbandonOnThrow scope(exec);
//   auto r = exec.Query(...);  // then anything that may throw
//
// A query's builder (a layer's `DbxItems(mods)`, or a relationship query)
// is given no executor and is no operation: its allocations (the query's
// parts, and at its first use in a process the table's description) come
// before its run opens its scope, and an exception out of them leaves a
// transaction as the caller's own code would, open. The run that follows
// (`All`, `One`, `Count`, ...) opens its scope first.
class AbandonOnThrow {
 public:
  explicit AbandonOnThrow(Executor& exec)
      : exec_(exec), sends_(exec.sends()), unwinding_(std::uncaught_exceptions()) {}
  ~AbandonOnThrow() {
    if (std::uncaught_exceptions() > unwinding_ && (exec_.sends() != sends_ || exec_.in_transaction())) {
      exec_.Abandon();
    }
  }
  AbandonOnThrow(const AbandonOnThrow&) = delete;
  AbandonOnThrow& operator=(const AbandonOnThrow&) = delete;

 private:
  Executor& exec_;
  std::uint64_t sends_;
  int unwinding_;
};

class Tx;

// One database session; used by one thread at a time. Statements are prepared
// on first use and kept per connection (up to a bound), so the repeated
// statements of the data-access layers are parsed once. A prepared
// statement's name is made from its text and the argument types the call
// names (none, where the statement decides), so that a name means one
// statement on every session, and a text called with other types (an untyped
// NULL, say) is prepared once more under a name of its own. Once the bound is
// reached, a statement not yet prepared runs unnamed. A statement whose
// result's tag says it dropped every prepared statement of the session
// (DEALLOCATE ALL, also inside a transaction; DISCARD ALL, which cannot run
// in a transaction block: there it fails with SQLSTATE 25001) has the Conn
// prepare each text again at its next use. A drop that the Conn cannot see
// by a tag (EXECUTE 'DEALLOCATE ALL' in a DO block or a function, or the
// caller's DEALLOCATE of one of the Conn's statements by name, a key
// statement's setting among them) fails the next call that runs such a
// statement with SQLSTATE 26000: outside a transaction that call runs once
// more, prepared again; inside one the failure aborts the transaction, and
// the Conn reads what the session still holds once the transaction is over
// and prepares the rest again. From the sixth run of a prepared text the
// server may keep one generic plan for it, made without the arguments'
// values; the key statements whose keys can change their plan go through
// ExecPlannedForArgs and QueryPlannedForArgs, which have the server plan
// each of their runs for its values.
//
// Behind a pooler in transaction mode each round trip outside a transaction
// may run on another server session, and no session's prepared statements
// can be known: a Conn that finds itself there (the server session's process
// is not the one the start-up named) runs every statement unnamed, parsed,
// bound and run in one round trip.
//
// An exception out of a call (std::bad_alloc, say) goes on to the caller
// and leaves the Conn either as it was, when the call had sent nothing and
// the session is outside a transaction, or broken: a statement of the
// session's that may still run on the server is asked to stop (by the
// cancel request Open made, as a wait whose context ended asks, the close
// waiting at most kStopGrace for the server to take it), the session is
// closed, and every later call fails with "database connection closed: a
// call ended by an exception, which left the session's state unknown"
// (made without an allocation). What the caller then knows: inside a
// transaction nothing of it is committed, by the call or any later one;
// outside a transaction the statement that was running may have been
// applied, and its outcome is unknown, as a Commit's is when no answer
// comes. Open makes beforehand every text a call returns before it sends
// anything (a context's end, an argument holding a NUL, no rows), so the
// first call of a process keeps this rule as any later one; a statement's
// text holding a NUL, which libpq would cut there, is refused with a text
// made then, naming the NUL's offset ("the statement's text holds a NUL
// byte at offset 21"). The texts of an
// unknown outcome (ErrOutcomeUnknown, ErrCommitUnknown) are not made ahead:
// each goes out inside a message made when it happens, which allocates
// anyway, and an allocation failing there leaves the Conn broken with its
// outcome unknown, as the message would have said. The operations of the
// data-access layers follow the same rule (AbandonOnThrow), on a Conn and on
// a Tx, and through an executor of the caller's own that hands sends(),
// in_transaction() and Abandon() on to the one it wraps (see Executor).
//
// A Conn belongs to the process that opened it: a fork's child holds a copy
// of its parent's Conns, whose sessions and sockets are the parent's (libpq
// shares no connection across fork). In another process than the one that
// opened it, a Conn or Tx destroyed (or abandoned) closes that process's
// copy of the socket and sends nothing on it, so the parent's session, and
// a transaction open on it, go on; and every other call fails at once,
// having sent nothing, with "database connection closed: the connection
// belongs to the process that opened it, not to this one", which broken()
// gives there (raw() is null, in_transaction() false), and closes that copy
// as a drop does. The Conns a child opens itself keep every rule here, the
// cancel requests of their closes and waits among them: the runtime's
// shared state is made anew in a fork's child (lib/base/fork.h).
class Conn final : public Executor {
 public:
  // `conninfo` is a libpq connection string or URI; `server_options` goes to
  // the server as its "options" parameter (e.g. "-c search_path=s1"). The
  // hosts it names (or its service file, or the environment) and each
  // address of a host name are tried in turn as libpq's own start-up tries
  // them, each within its connect_timeout (10 seconds when it gives none),
  // all within the context; a server that refused the start-up ends it. A
  // failure gives libpq's account of each attempt, which names the server
  // and port (lib/dbx/startup.h). A connection string or server options
  // holding a NUL, which libpq would cut there, are refused before anything
  // is looked up or sent ("connecting to the database: the connection
  // string holds a NUL byte at offset 17"), and so is an Open made inside a
  // fork handler of the program's own while the fork holds the runtime's
  // locks (lib/base/fork.h, HoldsForkLocks), whose locks it would wait for.
  // The session's settings (DateStyle ISO,
  // TimeZone UTC, client_encoding UTF8, bytea_output hex) then take one
  // round trip, which waits as long as the context allows (behind a busy
  // pooler, until the pool has a server session for it), and kOpenBound
  // when the context has no deadline; a context that ends there fails Open
  // with its error ("configuring the session: context deadline exceeded").
  // Behind a pooler only the settings it carries to each client are set
  // (DateStyle, TimeZone, client_encoding), so that no other client of the
  // pool sees them. The client encoding is UTF-8 whatever the connection
  // string, PGCLIENTENCODING or the server options ask for: the start-up
  // message names it, so that on a session of the Conn's own it is the
  // session's own value, which every reset returns to (RESET, DISCARD ALL,
  // set_config(..., NULL, false), in a function or a DO block too) and which
  // no configuration reload overrides. Behind a pooler the start-up is the
  // pooler's, which sets the encoding on each server session with a SET: a
  // reset there returns to the server's value, which a reload changes. A
  // statement that leaves another (SET client_encoding, set_config) or resets
  // it (RESET, DISCARD ALL) has UTF-8 set again before the next statement;
  // behind a pooler so has one that may have left the server session's
  // default (a statement tagged SET whose text names client_encoding or
  // NAMES, as SET client_encoding TO DEFAULT does). A text that is not UTF-8
  // gets the server's encoding error
  // (SQLSTATE 22021). A statement sent in UTF-8 that succeeds and whose
  // answer reports another client encoding (a function in it set one, or a
  // configuration reload reached the session) fails with its answer unread:
  // outside a transaction with ErrOutcomeUnknown, and inside one with "the
  // statement's answer came in client encoding SJIS; the transaction is
  // aborted", the Conn having made the transaction fail so that nothing in it
  // can be committed. A change the server does not report cannot be seen:
  // set_config(..., true) in a statement outside a transaction block ends
  // with the statement, before its answer is over; a pooler reports nothing
  // of a change that its own SET met, and every later statement on that
  // server session is then read in that encoding; and behind a pooler a
  // reset the Conn cannot tell (a DO block, a function) leaves the server
  // session to the next reload, which the statement after it meets.
  static Result<std::unique_ptr<Conn>> Open(const Context& ctx, const std::string& conninfo,
                                            const std::string& server_options = "");
  static constexpr std::chrono::seconds kOpenBound{10};

  // How long a call goes on after its context has ended: the time the server
  // has to answer the cancel request (and a large statement to be sent), the
  // two together. A server or network that takes longer leaves the Conn
  // broken. Every wait whose context ends sends its cancel request, however
  // many end at once (lib/dbx/cancel.h), and sends it again kCancelAgainAfter
  // after the one before was handled, until the answer comes: a pooler drops
  // a request that arrives while the statement waits for a server session.
  static constexpr std::chrono::seconds kStopGrace{3};
  static constexpr std::chrono::milliseconds kCancelAgainAfter{200};
  ~Conn() override;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  Result<ExecResult> Exec(const Context& ctx, std::string_view sql,
                          std::span<const Value> args) override;
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::span<const Value> args) override;
  // Prepared as Exec and Query prepare theirs, and run with the session's
  // plan_cache_mode set to force_custom_plan in the same round trip (libpq's
  // pipeline), the caller's value set back after it: the server keeps the
  // statement's parse and plans each run for its arguments. Behind a pooler,
  // on a server before PostgreSQL 12, in a transaction in error and once the
  // bound of prepared statements is reached, the statement runs unnamed,
  // parsed, bound and run in one round trip, which plans each run too.
  Result<ExecResult> ExecPlannedForArgs(const Context& ctx, std::string_view sql,
                                        std::span<const Value> args) override;
  Result<Rows> QueryPlannedForArgs(const Context& ctx, std::string_view sql, std::span<const Value> args) override;
  // Two round trips in libpq's pipeline mode, and no BEGIN or COMMIT of its
  // own: the question's parse and describe with a flush request and no
  // Sync, answered with the exchange still open; then `sql` and the Sync,
  // or, where the question failed, `check` refused it or the context ended
  // meanwhile, the Sync alone. Behind a pooler the same: nothing named is
  // prepared. The texts and arguments of both are refused as Exec refuses
  // its own before anything is sent (the question's text holding a NUL:
  // "the described statement's text holds a NUL byte at offset 7"). A
  // failure without the question's answer is its cause alone (nothing of
  // `sql` was sent); without the answer to `sql`, ErrOutcomeUnknown as
  // Exec's; an answer in another client encoding, as Exec's.
  Result<ExecResult> ExecAfterDescribe(const Context& ctx, std::string_view question,
                                       std::span<const Value> question_args,
                                       const std::function<Error(const Rows&)>& check, std::string_view sql,
                                       std::span<const Value> args) override;

  // Runs a script of one or more statements without arguments (PostgreSQL's
  // simple query protocol), e.g. a schema's DDL. An empty script succeeds;
  // one holding a NUL is refused ("the script's text holds a NUL byte at
  // offset 5").
  // A statement that resets the session's settings (RESET, DISCARD ALL) or
  // leaves another client encoding has the Conn set its fixed forms again
  // before its next statement.
  Error ExecScript(const Context& ctx, const std::string& sql);

  // Starts a transaction; statements go through the returned Tx until it
  // commits or rolls back (it rolls back when dropped unfinished).
  Result<std::unique_ptr<Tx>> Begin(const Context& ctx);

  // Set once the session's state is no longer known (a transaction's end
  // that could not be sent or whose outcome is unknown, a wait cut short, a
  // cancel request still out after the answer, an exception out of a call)
  // or the session is gone (the server ended it, the connection failed): the
  // session is then closed, so the server rolls back a transaction that was
  // open, and every later use fails at once with this error. A call whose answer had
  // come returns that answer. A session the server ended gives its reason
  // before libpq's account of the closed connection, once: its FATAL line,
  // or the WARNING it sends each session when it ends every one (another
  // server process crashed, an immediate shutdown), as the call that found
  // the session gone has it too ("reading from the database: WARNING:
  // terminating connection due to immediate shutdown command\nserver
  // closed the connection unexpectedly..."). In another process than the
  // one that opened the Conn, the error every call there fails with.
  const Error& broken() const;

  // The libpq handle, for callers that measure against plain libpq; null
  // once the Conn is broken, and in another process than the one that
  // opened it. A notice processor set on it gets every notice; a notice
  // receiver set on it in the Conn's place does too, and leaves the Conn
  // without the server's reason for ending the session (broken() then gives
  // libpq's account alone). The Conn's receiver, which PQsetNoticeReceiver
  // returns, may be put back or called with any argument.
  pg_conn* raw() const;

  std::uint64_t sends() const override { return sends_; }
  // Whether the session may be inside a transaction (libpq does not report
  // it idle); false once the Conn is broken, and in another process than the
  // one that opened it.
  bool in_transaction() const noexcept override;
  // Marks the Conn broken as an exception out of a call does, and closes
  // the session, having asked the server to stop a statement of the
  // session's that may still run; allocates nothing and throws nothing.
  void Abandon() noexcept override;

 private:
  friend class Tx;
  explicit Conn(pg_conn* conn) : conn_(conn) {}

  // What the server answered to the statement sent last: its first failing
  // result, else its first result; `stopped` holds the context's error when
  // the context ended during the wait (the answer is still the server's).
  struct Reply {
    std::shared_ptr<pg_result> result;
    Error stopped;
    // A result's tag was SET (which SET ... TO DEFAULT has too).
    bool set = false;
  };
  // How Await reads a pipeline: `answer`, the statement (counted from 0)
  // whose first result answers when none fails, or -1 for a message of a
  // Sync alone, read to that Sync and answered with no result; `open_after`,
  // where not 0, the number of statements whose results are read before the
  // wait returns with the pipeline still open and no Sync awaited (the
  // statements of a message that ended in a flush request); `what`, the
  // pipeline's name in the error of leaving it.
  struct PipelineRead {
    int answer = 1;
    int open_after = 0;
    const char* what = "a statement planned for its arguments";
  };
  // `cancel`: ask the server to stop the statement when the context ends
  // (else the wait ends there and the Conn is broken). `pipeline`: the
  // message is a pipeline, read as `read` says (by default a Pipeline of
  // SendPipeline's, read to its Sync). The answer is the first failing
  // result, else the first of the message's statement (a pipeline's
  // `answer`). Fails only when no answer came; the Conn is then broken.
  Result<Reply> Await(const Context& ctx, bool cancel = true, bool pipeline = false);
  Result<Reply> Await(const Context& ctx, bool cancel, bool pipeline, PipelineRead read);
  // The error a call returns for a failing result: the context's when the
  // server stopped the statement at its cancel request, else the server's.
  static Error FailureOf(const Reply& reply);
  // Has libpq hand a message of `size` bytes to the socket with `send` (a
  // PQsend* call, returning its result); a failure breaks the Conn unless
  // libpq wrote nothing. Defined and used in conn.cc only.
  template <typename SendFn>
  Error SendMessage(const Context& ctx, std::size_t size, const SendFn& send);
  // The error of a PQsend* call that failed.
  Error SendFailed();
  static constexpr std::size_t kBlockingSendFrom = std::size_t{1} << 20;
  // `lasting`: the statement may leave effects past its session, so a
  // failure without its answer is ErrOutcomeUnknown (see Unanswered).
  // `for_args`: the server plans the statement for its arguments at every
  // run (ExecPlannedForArgs).
  Result<Reply> Send(const Context& ctx, std::string_view sql, std::span<const Value> args,
                     bool lasting = true, bool for_args = false);
  Result<std::shared_ptr<pg_result>> Run(const Context& ctx, std::string_view sql,
                                         std::span<const Value> args, bool lasting = true,
                                         bool for_args = false);
  // The error of a statement whose answer did not come (Await failed):
  // ErrOutcomeUnknown with `cause` when the statement had gone out whole
  // and is `lasting`, else `cause`.
  Error Unanswered(Error cause, bool lasting) const;
  // `types`: each argument's type as the caller named it, 0 where the
  // statement decides.
  Error Prepare(const Context& ctx, const std::string& name, std::string_view sql, std::span<const unsigned> types);
  Error DeallocateStale(const Context& ctx);
  // Reads which of its prepared statements the session still holds; names
  // the Conn did not make for their text and types are the caller's and
  // left alone.
  Error ReadPrepared(const Context& ctx);
  // Sets the session's fixed forms again after a statement reset or
  // changed them.
  Error RestoreSettings(const Context& ctx);
  // The error of a statement sent in UTF-8 whose answer came in another
  // client encoding: its rows are not read. Inside a transaction the
  // transaction is aborted first, so that it cannot be committed.
  Error ForeignAnswer(const Context& ctx);
  // Ends the pipeline that ExecAfterDescribe left open after its question
  // with a Sync alone, read to it. Returns `why`, the error of the call,
  // once the Sync's answer has come; else the error of the send or the read,
  // the Conn then broken.
  Error EndDescribe(const Context& ctx, Error why);
  // Exec and Query, and with `for_args` their PlannedForArgs forms.
  Result<ExecResult> RunExec(const Context& ctx, std::string_view sql, std::span<const Value> args, bool for_args);
  Result<Rows> RunQuery(const Context& ctx, std::string_view sql, std::span<const Value> args, bool for_args);
  // Runs `call`, one of the calls an exception may leave (see the class
  // comment): when one does, the Conn is broken before it goes on, unless
  // the call had sent nothing and the session is outside a transaction.
  // Defined and used in conn.cc only.
  template <typename Call>
  auto Guarded(Call&& call) -> decltype(call());
  // Abandon, with the cancel request of a statement that may still run
  // when `cancel`.
  void AbandonSession(bool cancel) noexcept;
  // Whether this is the process that opened the Conn (a fork's child has a
  // copy of its parent's Conns): by the forks counted since (one load), and
  // with `by_pid` by the process's id as well, which also tells a child
  // forked without the fork handlers (vfork, _Fork) and costs a system call.
  bool OfThisProcess(bool by_pid = false) const noexcept;
  // Every call's first step: true when the Conn is another process's, which
  // it then leaves to that process (LeaveToItsProcess, where it has not yet)
  // with broken_ its error. One load in the Conn's own process; allocates
  // nothing and throws nothing.
  bool LeftToItsProcess() noexcept;
  // Its step for a Conn of another process's.
  void RefuseHere() noexcept;
  // Marks a Conn of another process's broken and closes this process's
  // copy of its socket, sending nothing on it: the session is that
  // process's. Allocates nothing and throws nothing.
  void LeaveToItsProcess() noexcept;
  // Ends the session (or, with `leave`, this process's copy of its socket)
  // and forgets it, its statements with it, in one call that a fork waits
  // for: a child forked meanwhile finds the session whole, or ended and
  // forgotten, never freed and still named.
  void ForgetSession(bool leave) noexcept;
  // Marks the Conn broken for `reason` and closes the session.
  void Break(Error reason);
  // Break, returning `reason` for the call at hand.
  Error Lost(Error reason);
  // libpq's notice receiver of the Conn's session: keeps in ending_ the
  // server's reason for ending the session, when it sends one, and hands
  // every notice on to libpq's own receiver. It reads no argument (a
  // caller's receiver set on raw() may call it, or put it back, with any):
  // the notice is the session's whose read is under way on the thread
  // (Await), and a notice heard outside such a read is only handed on.
  static void HearNotice(void*, const pg_result* notice);
  // What leads libpq's account once the connection is lost: the reason the
  // server gave for ending the session, on a line of its own, when it gave
  // one; else empty.
  std::string EndingLine() const;

  static constexpr std::size_t kMaxPrepared = 512;
  pg_conn* conn_;
  // The process that opened the Conn, and the forks counted there
  // (lib/base/fork.h).
  int opened_by_ = 0;
  std::uint64_t forks_ = 0;
  // A statement as the Conn prepares it: its text, and the types of its
  // arguments as the call named them (0: the statement decides). Each has a
  // name of its own, so that a call naming other types than an earlier one
  // runs under a name all the same.
  struct Statement {
    std::string text;
    std::vector<unsigned> types;
    friend bool operator==(const Statement&, const Statement&) = default;
  };
  // A statement as a call names it, which the table is searched for without
  // a copy of its text or types; a Statement of the table is compared and
  // hashed as its view.
  struct StatementView {
    StatementView(std::string_view t, std::span<const unsigned> ty) : text(t), types(ty) {}
    StatementView(const Statement& s) : text(s.text), types(s.types) {}  // NOLINT: implicit on purpose
    std::string_view text;
    std::span<const unsigned> types;
  };
  struct StatementHash {
    using is_transparent = void;
    std::size_t operator()(StatementView s) const noexcept;
  };
  struct StatementEq {
    using is_transparent = void;
    bool operator()(StatementView a, StatementView b) const noexcept;
  };
  std::unordered_map<Statement, std::string, StatementHash, StatementEq> prepared_;  // statement -> its name
  // Sets `name` to the name `statement` runs under, prepared now where it
  // is not yet; empty where it runs unnamed (behind a pooler, the bound
  // reached, its name stale).
  Error PreparedName(const Context& ctx, StatementView statement, std::string& name);
  // The statements that set plan_cache_mode to force_custom_plan around a
  // statement planned for its arguments, and set the caller's value back
  // after it (null where the setting goes by itself); `set` null where no
  // setting can be made, and the statement runs unnamed.
  struct CustomPlans {
    const char* set = nullptr;
    const char* restore = nullptr;
  };
  CustomPlans CustomPlansFor() const;
  // A statement planned for its arguments as one round trip in libpq's
  // pipeline mode: the prepared statements `before` (the setting), `call`
  // (the caller's, with its arguments) and `after` (the caller's setting
  // set back; none when empty), sent as one message that ends in a Sync.
  // Await(..., /*pipeline=*/true) reads it to that Sync, each statement's
  // results and what the server sends after the last of them (outside a
  // transaction block, the failure of the implicit transaction's commit,
  // which then answers), and leaves pipeline mode there.
  struct Pipeline {
    std::string before;
    std::string call;
    std::string after;
  };
  // The names of the statements a call sends (its own, and the setting's
  // before and after it; empty: none, or unnamed), copied out of prepared_,
  // which their answer may clear, into strings kept for the Conn's life, so
  // that a call's copies reuse the room of the last and allocate nothing.
  // Calls on a Conn do not overlap; what the strings hold between calls, or
  // after a call that threw, is no part of the Conn's state.
  Pipeline sent_names_;
  // Queues `p` and its Sync: libpq's PQsend* result.
  int SendPipeline(const Pipeline& p, int n, const char* const* values, const int* lengths, const int* formats);
  // Prepared on the server, no longer used, not yet deallocated; counted
  // against kMaxPrepared. A statement whose name is here runs unnamed until
  // then.
  std::vector<std::string> stale_;
  // The session dropped statements it had prepared: ReadPrepared runs once
  // it is outside a transaction.
  bool forgotten_ = false;
  // The server session may change between round trips: nothing is prepared.
  bool pooled_ = false;
  // The session is encrypted (TLS, GSSAPI): its reads, sends and flushes
  // are calls a fork waits for.
  bool encrypted_ = false;
  // A statement reset the session's settings, or left a client encoding
  // other than UTF-8: RestoreSettings runs before the next statement.
  bool settings_lost_ = false;
  bool in_tx_ = false;
  // Whether the last Await had libpq's whole message handed to the socket.
  bool sent_ = false;
  // A message went to libpq whose every result has not been read: a
  // statement of the session's may be running on the server.
  bool awaiting_ = false;
  // Made by Open, sent by Abandon while a statement may still run.
  std::shared_ptr<internal::CancelRequest> abandon_cancel_;
  // The messages given to libpq to send once Open has set the session up,
  // counted by SendMessage (and by Tx::Finish, which sends its COMMIT or
  // ROLLBACK itself): a call that throws tells by it whether it had sent
  // any. Before its first message, a call changes a member only where
  // nothing that can throw follows (to break the Conn, or to mark done a
  // transaction that a statement in it ended): a call that threw having
  // sent nothing has changed nothing.
  std::uint64_t sends_ = 0;
  // When the context of a large send was seen to end, for the Await that
  // follows it: the call's grace counts from there.
  std::optional<std::chrono::steady_clock::time_point> send_ended_at_;
  // The server's reason for ending the session, as libpq writes it
  // ("WARNING:  terminating connection because of crash of another server
  // process", its detail and hint on lines of their own), once it has sent
  // one (HearNotice); kept for the session's life, as the server sends
  // nothing after it. One that a statement's result follows was none (a
  // caller's own RAISE WARNING with such a code): Await clears it.
  std::string ending_;
  Error broken_;
};

// A transaction on a Conn; the Conn must outlive it.
class Tx final : public Executor {
 public:
  // An unfinished transaction is rolled back: the answer to its ROLLBACK is
  // waited for at most kDropBound, and not longer (no cancel request, no
  // kStopGrace); the session is then closed, which rolls back too. A
  // rollback that does not succeed, or that throws, leaves the Conn broken
  // (its session closed); nothing is thrown.
  ~Tx() override;
  static constexpr std::chrono::seconds kDropBound{10};
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql,
                          std::span<const Value> args) override;
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::span<const Value> args) override;
  // The Conn's, in the transaction.
  Result<ExecResult> ExecPlannedForArgs(const Context& ctx, std::string_view sql,
                                        std::span<const Value> args) override;
  Result<Rows> QueryPlannedForArgs(const Context& ctx, std::string_view sql, std::span<const Value> args) override;
  Result<ExecResult> ExecAfterDescribe(const Context& ctx, std::string_view question,
                                       std::span<const Value> question_args,
                                       const std::function<Error(const Rows&)>& check, std::string_view sql,
                                       std::span<const Value> args) override;
  // The transaction is over once the server has said so, and its answer
  // decides: a COMMIT it confirmed is a success, also when the context ended
  // meanwhile or the Conn broke afterwards. A Commit or Rollback that cannot
  // be sent (the context has ended) or whose answer does not come leaves the
  // Conn broken: its session is closed, and the server rolls back what it
  // had not committed. A Commit fails with the context's error when the
  // server stopped it, with "the transaction was rolled back, not
  // committed: ..." when a statement of the transaction had failed, and with
  // ErrCommitUnknown when COMMIT went out and no answer came. A statement
  // run in the transaction that ended it (COMMIT, ROLLBACK) leaves nothing to
  // finish: Commit and Rollback then fail and send nothing.
  Error Commit(const Context& ctx);
  Error Rollback(const Context& ctx);

  // The Conn's.
  std::uint64_t sends() const override;
  bool in_transaction() const noexcept override;
  void Abandon() noexcept override;

 private:
  friend class Conn;
  explicit Tx(Conn* conn) : conn_(conn) {}
  // `cancel`: as Conn::Await's.
  Error Finish(const Context& ctx, const char* sql, bool cancel = true);
  // Runs `call` on the Conn while the transaction is open, else fails with
  // the Conn's error or that of a transaction that is over. Defined and
  // used in conn.cc only.
  template <typename Call>
  auto WhileOpen(const Call& call) -> decltype(call());
  Conn* conn_;
  bool done_ = false;
};

}  // namespace corvane::lib::dbx

#endif  // CORVANE_LIB_DBX_CONN_H_
