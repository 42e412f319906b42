#include "lib/validation/validation.h"

#include <grpcpp/support/status.h>

#include "google/rpc/status.pb.h"
#include "lib/base/no_destructor.h"

namespace corvane::lib::validation {
namespace {

// The collection as an error value; it shares the collection's state.
class ErrorsNode final : public errors::ErrorNode, public errors::CodeGetter, public errors::StatusConverter {
 public:
  explicit ErrorsNode(Errors errs) : errs_(std::move(errs)) {}
  std::string Message() const override { return errs_.Text(); }
  errors::Code GetCode() const override { return errs_.Code(); }
  std::optional<grpc::Status> GRPCStatus() const override { return errs_.GRPCStatus(); }

 private:
  Errors errs_;
};

std::string CodeText(common::FieldCode code) {
  const std::string& name = common::FieldCode_Name(code);
  return name.empty() ? std::to_string(static_cast<int>(code)) : name;
}

const std::vector<FieldError>& NoFields() {
  static const base::NoDestructor<std::vector<FieldError>> empty;
  return *empty;
}

}  // namespace

const Error& Unknown() { return base::MadeOnce([] { return Error{common::FIELD_CODE_UNKNOWN, "unknown"}; }); }
const Error& AlreadyExists() { return base::MadeOnce([] { return Error{common::FIELD_CODE_ALREADY_EXISTS, "already exists"}; }); }
const Error& AlreadyConsumed() { return base::MadeOnce([] { return Error{common::FIELD_CODE_ALREADY_CONSUMED, "already consumed"}; }); }
const Error& NotFound() { return base::MadeOnce([] { return Error{common::FIELD_CODE_NOT_FOUND, "not found"}; }); }
const Error& Required() { return base::MadeOnce([] { return Error{common::FIELD_CODE_REQUIRED, "required"}; }); }
const Error& Malformed() { return base::MadeOnce([] { return Error{common::FIELD_CODE_MALFORMED, "malformed"}; }); }
const Error& Unavailable() { return base::MadeOnce([] { return Error{common::FIELD_CODE_UNAVAILABLE, "unavailable"}; }); }
const Error& Unauthorized() { return base::MadeOnce([] { return Error{common::FIELD_CODE_UNAUTHORIZED, "unauthorized"}; }); }
const Error& OutOfBound() { return base::MadeOnce([] { return Error{common::FIELD_CODE_OUT_OF_BOUND, "out of bound"}; }); }

Errors Errors::Make(std::string msg) {
  Errors e;
  e.state_ = std::make_shared<State>();
  e.state_->msg = std::move(msg);
  return e;
}

void Errors::Add(const std::string& path, std::initializer_list<Error> errs) {
  if (!state_) state_ = std::make_shared<State>();
  for (const Error& err : errs) state_->fields.push_back(FieldError{path, err});
}

void Errors::Merge(const std::string& prefix, const Errors& other) {
  if (!other.Any()) return;
  if (!state_) state_ = std::make_shared<State>();
  // Copy first: `other` may share this collection's state.
  std::vector<FieldError> copies = other.All();
  for (FieldError& fe : copies) {
    if (!prefix.empty()) fe.field = prefix + "." + fe.field;
    state_->fields.push_back(std::move(fe));
  }
}

const std::vector<FieldError>& Errors::All() const { return state_ ? state_->fields : NoFields(); }

bool Errors::Contains(const Error& err) const {
  for (const FieldError& fe : All()) {
    if (fe.error == err) return true;
  }
  return false;
}

std::vector<Error> Errors::For(const std::string& path) const {
  std::vector<Error> out;
  for (const FieldError& fe : All()) {
    if (fe.field == path) out.push_back(fe.error);
  }
  return out;
}

errors::Code Errors::Code() const { return state_ ? state_->code : errors::Code::kOk; }

void Errors::SetCode(errors::Code code) {
  if (!state_) state_ = std::make_shared<State>();
  state_->code = code;
}

errors::Error Errors::Maybe() const {
  if (!Any()) return errors::Error();
  return errors::Error(std::make_shared<ErrorsNode>(*this));
}

std::string Errors::Text() const {
  std::string out = (state_ ? state_->msg : std::string()) + ": fields: [";
  bool first = true;
  for (const FieldError& fe : All()) {
    if (!first) out += ' ';
    first = false;
    out += "{Field:" + fe.field + " Error:{Code:" + CodeText(fe.error.code) +
           " Description:" + fe.error.description + "}}";
  }
  return out + "]";
}

std::string Errors::Summarize() const {
  if (!state_) return "";
  const auto& fields = state_->fields;
  if (fields.empty()) return state_->msg;
  std::string out = state_->msg + ":";
  size_t shown = std::min<size_t>(fields.size(), 3);
  for (size_t i = 0; i < shown; ++i) {
    if (i) out += ',';
    out += " " + fields[i].field + ": " + fields[i].error.description;
  }
  if (fields.size() > 3) out += " and " + std::to_string(fields.size() - 3) + " more";
  return out;
}

std::optional<grpc::Status> Errors::GRPCStatus() const {
  // A status with code OK cannot carry details.
  if (!state_ || state_->code == errors::Code::kOk) return std::nullopt;
  common::FieldErrorsDetails details;
  for (const FieldError& fe : state_->fields) {
    common::FieldError* f = details.add_fields();
    f->set_field(fe.field);
    f->set_description(fe.error.description);
    f->set_code(fe.error.code);
  }
  google::rpc::Status proto;
  proto.set_code(static_cast<int32_t>(state_->code));
  proto.set_message(Summarize());
  proto.add_details()->PackFrom(details);
  return grpc::Status(static_cast<grpc::StatusCode>(state_->code), proto.message(), proto.SerializeAsString());
}

std::function<bool(int64_t)> InRangeFn(int64_t min, int64_t max) {
  return [min, max](int64_t n) { return min <= n && n <= max; };
}

}  // namespace corvane::lib::validation
