// A caller's executor written against Exec and Query alone, as a wrapper
// that times, logs or retries statements might be written. It does not
// compile (a test asks the compiler): through it the key statements would
// run as Exec and Query run theirs, planned once for every later run, and an
// exception cut short in an operation of several statements would leave the
// wrapped session as it was. With FORWARDS_EVERY_CALL it says what it does
// with each call, and compiles; with one LEAVES_OUT_<CALL> beside it, it
// says so of every call but that one, and does not compile: each pure call
// is refused on its own, so that none of them can get a default unseen.
#include <memory>

#include "lib/dbx/conn.h"

namespace corvane::lib::dbx {

class Logged final : public Executor {
 public:
  explicit Logged(Executor& inner) : inner_(inner) {}
#ifndef LEAVES_OUT_EXEC
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    return inner_.Exec(ctx, sql, args);
  }
#endif
#ifndef LEAVES_OUT_QUERY
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    return inner_.Query(ctx, sql, args);
  }
#endif
#ifdef FORWARDS_EVERY_CALL
#ifndef LEAVES_OUT_EXEC_PLANNED_FOR_ARGS
  Result<ExecResult> ExecPlannedForArgs(const Context& ctx, std::string_view sql,
                                        std::span<const Value> args) override {
    return inner_.ExecPlannedForArgs(ctx, sql, args);
  }
#endif
#ifndef LEAVES_OUT_QUERY_PLANNED_FOR_ARGS
  Result<Rows> QueryPlannedForArgs(const Context& ctx, std::string_view sql, std::span<const Value> args) override {
    return inner_.QueryPlannedForArgs(ctx, sql, args);
  }
#endif
#ifndef LEAVES_OUT_EXEC_AFTER_DESCRIBE
  Result<ExecResult> ExecAfterDescribe(const Context& ctx, std::string_view question,
                                       std::span<const Value> question_args,
                                       const std::function<Error(const Rows&)>& check, std::string_view sql,
                                       std::span<const Value> args) override {
    return inner_.ExecAfterDescribe(ctx, question, question_args, check, sql, args);
  }
#endif
#ifndef LEAVES_OUT_SENDS
  std::uint64_t sends() const override { return inner_.sends(); }
#endif
#ifndef LEAVES_OUT_IN_TRANSACTION
  bool in_transaction() const noexcept override { return inner_.in_transaction(); }
#endif
#ifndef LEAVES_OUT_ABANDON
  void Abandon() noexcept override { inner_.Abandon(); }
#endif
#endif

 private:
  Executor& inner_;
};

std::unique_ptr<Executor> Logging(Executor& inner) { return std::make_unique<Logged>(inner); }

}  // namespace corvane::lib::dbx
