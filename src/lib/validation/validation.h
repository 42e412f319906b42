// Field validation: collects every field-level failure of one validation into
// a single error instead of stopping at the first one.
#ifndef CORVANE_LIB_VALIDATION_VALIDATION_H_
#define CORVANE_LIB_VALIDATION_VALIDATION_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.pb.h"
#include "lib/errors/errors.h"

namespace corvane::lib::validation {

// A field code with its fixed description.
struct Error {
  common::FieldCode code = common::FIELD_CODE_UNKNOWN;
  std::string description;

  friend bool operator==(const Error&, const Error&) = default;
};

struct FieldError {
  std::string field;
  Error error;
};

// The predefined field errors.
const Error& Unknown();
const Error& AlreadyExists();
const Error& AlreadyConsumed();
const Error& NotFound();
const Error& Required();
const Error& Malformed();
const Error& Unavailable();
const Error& Unauthorized();
const Error& OutOfBound();

// A collection of field errors. A default-constructed collection is missing:
// it answers like an empty one and turns into no error.
class Errors {
 public:
  Errors() = default;
  // A new, empty collection about `msg` (what is being validated).
  static Errors Make(std::string msg);

  bool present() const { return state_ != nullptr; }

  // Appends one field error with `path` per given value, in order.
  void Add(const std::string& path, std::initializer_list<Error> errs);
  void Add(const std::string& path, const Error& err) { Add(path, {err}); }
  // Appends copies of `other`'s field errors, their paths under `prefix`.
  void Merge(const std::string& prefix, const Errors& other);

  const std::vector<FieldError>& All() const;
  bool Any() const { return Count() > 0; }
  size_t Count() const { return All().size(); }
  bool Contains(const Error& err) const;
  std::vector<Error> For(const std::string& path) const;

  errors::Code Code() const;
  void SetCode(errors::Code code);

  // The collection as an error when it holds a field error, else no error.
  errors::Error Maybe() const;

  // "msg: fields: [{Field:id Error:{Code:FIELD_CODE_MALFORMED Description:malformed}}]"
  std::string Text() const;
  // "msg: a: required, b: malformed, c: required and 1 more"
  std::string Summarize() const;
  // The status with the collection's code, the summary and one
  // common.FieldErrorsDetails detail; none while the code is OK.
  std::optional<grpc::Status> GRPCStatus() const;

 private:
  struct State {
    std::vector<FieldError> fields;
    errors::Code code = errors::Code::kOk;
    std::string msg;
  };
  std::shared_ptr<State> state_;
};

// A predicate that is true for min <= n <= max.
std::function<bool(int64_t)> InRangeFn(int64_t min, int64_t max);

}  // namespace corvane::lib::validation

#endif  // CORVANE_LIB_VALIDATION_VALIDATION_H_
