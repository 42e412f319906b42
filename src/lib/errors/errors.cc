#include "lib/errors/errors.h"
#include "lib/errors/text_value.h"

#include <execinfo.h>
#include <locale.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <google/protobuf/any.pb.h>
#include <grpcpp/support/status.h>

#include "google/rpc/error_details.pb.h"
#include "google/rpc/status.pb.h"
#include "lib/base/fork.h"
#include "lib/base/no_destructor.h"

namespace corvane::lib::errors {
namespace {

constexpr int kMaxStackDepth = 64;

// The C locale, whose system error texts are the C library's English ones in
// every process and thread.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  if (c == nullptr) std::abort();  // glibc gives its built-in object for "C": nothing to allocate
  return c;
}

class LeafError final : public ErrorNode {
 public:
  LeafError(std::string text, std::vector<Error> causes)
      : text_(std::move(text)), causes_(std::move(causes)) {}
  std::string Message() const override { return text_; }
  std::vector<Error> Causes() const override { return causes_; }

 private:
  std::string text_;
  std::vector<Error> causes_;
};

class WrappedError final : public ErrorNode {
 public:
  WrappedError(Error err, std::string prefix) : err_(std::move(err)), prefix_(std::move(prefix)) {}
  std::string Message() const override { return prefix_ + ": " + err_.Message(); }
  std::vector<Error> Causes() const override { return {err_}; }

 private:
  Error err_;
  std::string prefix_;
};

// Records where a chain began; its text is its cause's.
class StackError final : public ErrorNode {
 public:
  StackError(Error err, std::vector<void*> stack) : err_(std::move(err)), stack_(std::move(stack)) {}
  std::string Message() const override { return err_.Message(); }
  std::vector<Error> Causes() const override { return {err_}; }
  const std::vector<void*>& stack() const { return stack_; }

 private:
  Error err_;
  std::vector<void*> stack_;
};

// An error with a status code; the code may be replaced in place by WithCode.
class GrpcError final : public ErrorNode, public CodeGetter, public StatusConverter {
 public:
  GrpcError(Error err, Code code) : err_(std::move(err)), code_(static_cast<uint32_t>(code)) {}

  std::string Message() const override {
    return CodeName(GetCode()) + ": " + (err_ ? err_.Message() : "unknown error");
  }
  std::vector<Error> Causes() const override {
    if (!err_) return {};
    return {err_};
  }
  Code GetCode() const override { return static_cast<Code>(code_.load()); }
  void SetCode(Code code) { code_.store(static_cast<uint32_t>(code)); }

  std::optional<grpc::Status> GRPCStatus() const override {
    google::rpc::Status proto;
    proto.set_code(static_cast<int32_t>(GetCode()));
    proto.set_message(err_ ? err_.Message() : "unknown error");
    if (!fields_.empty()) {
      google::rpc::BadRequest bad_request;
      for (auto& v : FieldErrorAsProto(fields_)) *bad_request.add_field_violations() = std::move(v);
      proto.add_details()->PackFrom(bad_request);
    }
    return grpc::Status(static_cast<grpc::StatusCode>(GetCode()), proto.message(),
                        proto.details_size() ? proto.SerializeAsString() : std::string());
  }

 private:
  Error err_;
  std::atomic<uint32_t> code_;
  std::vector<Error> fields_;
};

class FieldPathError final : public ErrorNode {
 public:
  FieldPathError(Error err, std::string path) : err_(std::move(err)), path_(std::move(path)) {}
  std::string Message() const override { return err_.Message(); }
  std::vector<Error> Causes() const override { return {err_}; }
  const std::string& path() const { return path_; }

 private:
  Error err_;
  std::string path_;
};

class JoinedError final : public ErrorNode {
 public:
  explicit JoinedError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  std::string Message() const override {
    std::string out;
    for (size_t i = 0; i < errs_.size(); ++i) {
      if (i) out += '\n';
      out += errs_[i].Message();
    }
    return out;
  }
  std::vector<Error> Causes() const override { return errs_; }

 private:
  std::vector<Error> errs_;
};

// The error of a failed gRPC call.
class StatusError final : public ErrorNode, public StatusConverter {
 public:
  explicit StatusError(grpc::Status status) : status_(std::move(status)) {}
  std::string Message() const override {
    return "rpc error: code = " + CodeName(static_cast<Code>(status_.error_code())) +
           " desc = " + status_.error_message();
  }
  std::optional<grpc::Status> GRPCStatus() const override { return status_; }

 private:
  grpc::Status status_;
};

Error AttachStack(Error err) {
  if (As<StackError>(err) != nullptr) return err;
  std::vector<void*> frames(kMaxStackDepth + 1);
  int n = backtrace(frames.data(), static_cast<int>(frames.size()));
  // Drop this function's own frame so the stack begins at New or Wrap.
  if (n > 0) frames.erase(frames.begin());
  frames.resize(n > 0 ? n - 1 : 0);
  return Error(std::make_shared<StackError>(std::move(err), std::move(frames)));
}

bool WalkImpl(const Error& err, const std::function<bool(const Error&)>& visit) {
  if (!err) return false;
  if (visit(err)) return true;
  for (const Error& cause : err.node()->Causes()) {
    if (WalkImpl(cause, visit)) return true;
  }
  return false;
}

}  // namespace

std::string Error::Message() const { return node_ ? node_->Message() : std::string(); }

std::string CodeName(Code code) {
  static constexpr const char* kNames[] = {
      "OK",       "Canceled",           "Unknown",   "InvalidArgument", "DeadlineExceeded",
      "NotFound", "AlreadyExists",      "PermissionDenied", "ResourceExhausted",
      "FailedPrecondition", "Aborted",  "OutOfRange", "Unimplemented",  "Internal",
      "Unavailable", "DataLoss",        "Unauthenticated",
  };
  auto n = static_cast<uint32_t>(code);
  if (n < std::size(kNames)) return kNames[n];
  return "Code(" + std::to_string(n) + ")";
}

namespace internal {
Error NewLiteral(std::string text, std::vector<Error> causes) {
  return AttachStack(Error(std::make_shared<LeafError>(std::move(text), std::move(causes))));
}
Error WrapLiteral(Error err, std::string prefix) {
  return AttachStack(Error(std::make_shared<WrappedError>(std::move(err), std::move(prefix))));
}
}  // namespace internal

Error New(std::string text) { return internal::NewLiteral(std::move(text), {}); }

// strerror_l, not strerror: the latter words the text in the language and
// encoding of the calling thread's locale, and glibc does not count it safe
// to call from several threads at once.
std::string SystemText(int err) { return strerror_l(err, CLocale()); }

std::string SystemReason(int err) {
  std::string text = SystemText(err);
  // ASCII alone: under a Turkish locale std::tolower('I') is no 'i'.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error Wrap(Error err, std::string prefix) {
  if (!err) return err;
  return internal::WrapLiteral(std::move(err), std::move(prefix));
}

Error WithCode(Error err, Code code) {
  if (!err) return err;
  if (const GrpcError* existing = As<GrpcError>(err)) {
    const_cast<GrpcError*>(existing)->SetCode(code);
    return err;
  }
  return Error(std::make_shared<GrpcError>(std::move(err), code));
}

Code GetCode(const Error& err) {
  if (!err) return Code::kOk;
  if (const CodeGetter* getter = As<CodeGetter>(err)) return getter->GetCode();
  if (const StatusConverter* conv = As<StatusConverter>(err)) {
    auto status = conv->GRPCStatus();
    return status ? static_cast<Code>(status->error_code()) : Code::kOk;
  }
  return Code::kUnknown;
}

Error WithFieldPath(Error err, std::string path) {
  if (!err) return err;
  return Error(std::make_shared<FieldPathError>(std::move(err), std::move(path)));
}

std::vector<google::rpc::BadRequest_FieldViolation> FieldErrorAsProto(const std::vector<Error>& errs) {
  std::vector<google::rpc::BadRequest_FieldViolation> out;
  for (const Error& e : errs) {
    const FieldPathError* fp = As<FieldPathError>(e);
    if (fp == nullptr || fp->path().empty()) continue;
    google::rpc::BadRequest_FieldViolation v;
    v.set_field(fp->path());
    v.set_description(e.Message());
    out.push_back(std::move(v));
  }
  return out;
}

Error Join(std::vector<Error> errs) {
  std::erase_if(errs, [](const Error& e) { return !e; });
  if (errs.empty()) return Error();
  if (errs.size() == 1) return errs.front();
  return Error(std::make_shared<JoinedError>(std::move(errs)));
}

Error FromStatus(const grpc::Status& status) {
  if (status.ok()) return Error();
  return Error(std::make_shared<StatusError>(status));
}

std::optional<grpc::Status> StatusOf(const Error& err) {
  if (!err) return std::nullopt;
  if (auto* self = dynamic_cast<const StatusConverter*>(err.node())) {
    if (auto status = self->GRPCStatus()) return status;
  }
  std::optional<grpc::Status> found;
  Walk(err, [&](const Error& e) {
    if (e == err) return false;
    auto* conv = dynamic_cast<const StatusConverter*>(e.node());
    if (conv == nullptr) return false;
    found = conv->GRPCStatus();
    return found.has_value();
  });
  if (!found) return std::nullopt;
  return grpc::Status(found->error_code(), err.Message(), found->error_details());
}

std::vector<void*> StackTrace(const Error& err) {
  if (const StackError* s = As<StackError>(err)) return s->stack();
  return {};
}

bool Walk(const Error& err, const std::function<bool(const Error&)>& visit) {
  return WalkImpl(err, visit);
}

bool Is(const Error& err, const Error& target) {
  if (!target) return !err;
  return Walk(err, [&](const Error& e) { return e == target; });
}

void Panic(const Error& err) {
  std::fprintf(stderr, "panic: %s\n", err.Message().c_str());
  std::fflush(stderr);
  std::abort();
}

const Error& ErrInvalidTableSchema() { return base::MadeOnce([] { return New("invalid table schema contains RECORD"); }); }
const Error& ErrProjectNotFound() { return base::MadeOnce([] { return New("project not found or inaccessible"); }); }
const Error& ErrDatasetNotFound() { return base::MadeOnce([] { return New("dataset not found or inaccessible"); }); }
const Error& ErrTableNotFound() { return base::MadeOnce([] { return New("table or view not found or inaccessible"); }); }
const Error& ErrTableResourceNotFound() { return base::MadeOnce([] { return New("project, dataset or table not found or inaccessible"); }); }
const Error& ErrTableAccessDenied() { return base::MadeOnce([] { return New("dataset, table or view is inaccessible due to insufficient permissions"); }); }
const Error& ErrUnknownGoogleAPI() { return base::MadeOnce([] { return New("unknown google api error"); }); }
const Error& ErrMalformedQuery() { return base::MadeOnce([] { return New("bad query: the query is malformed"); }); }
const Error& ErrQueryResourcesExceeded() { return base::MadeOnce([] { return New("bad query: the query exceeded alloted resources"); }); }
const Error& ErrInvalidArgument() { return base::MadeOnce([] { return New("invalid argument"); }); }
const Error& ErrEOF() { return base::MadeOnce([] { return New("EOF"); }); }
// Returned by the data-access runtime's calls: made as a fork waits for
// (lib/base/fork.h), so that a fork's child never finds it half made.
const Error& ErrNULInText() { return base::MadeAtFirstUseOf([] { return New("text value holds a NUL byte"); }); }

}  // namespace corvane::lib::errors
