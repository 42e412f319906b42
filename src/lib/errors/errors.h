// Errors as values.
//
// An `Error` is a cheap, shareable handle to an immutable chain of error nodes;
// an empty handle means "no error". Every node answers its text and its direct
// causes; chain queries (`As`, `Is`) walk the error, then each cause's chain in
// order, depth first. Wrapping reads "context: cause".
#ifndef CORVANE_LIB_ERRORS_ERRORS_H_
#define CORVANE_LIB_ERRORS_ERRORS_H_

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "google/rpc/error_details.pb.h"

namespace grpc {
class Status;
}

namespace corvane::lib::errors {

class ErrorNode;

class Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<ErrorNode> node) : node_(std::move(node)) {}

  // True when this holds an error.
  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  // The full text of the chain; empty for no error.
  std::string Message() const;

  ErrorNode* node() const { return node_.get(); }

  // Identity: two handles are equal when they hold the same node.
  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<ErrorNode> node_;
};

// The result of an operation that yields a T or fails.
template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for the failing side of a Result.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

// One link of a chain. Subclass it for errors with data of their own.
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  virtual std::string Message() const = 0;
  // Direct causes, in search order; empty for a root error.
  virtual std::vector<Error> Causes() const { return {}; }
};

// gRPC status codes, shown by the names of `CodeName`.
enum class Code : uint32_t {
  kOk = 0,
  kCanceled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// "NotFound", "InvalidArgument", ...; "Code(17)" for a number without a name.
std::string CodeName(Code code);

// A node that carries a status code of its own.
class CodeGetter {
 public:
  virtual ~CodeGetter() = default;
  virtual Code GetCode() const = 0;
};

// A node that converts to a gRPC status (or declines with nullopt).
class StatusConverter {
 public:
  virtual ~StatusConverter() = default;
  virtual std::optional<grpc::Status> GRPCStatus() const = 0;
};

namespace internal {
Error NewLiteral(std::string text, std::vector<Error> causes);
Error WrapLiteral(Error err, std::string prefix);

inline void CollectCause(std::vector<Error>&, const auto&) {}
inline void CollectCause(std::vector<Error>& out, const Error& e) {
  if (e) out.push_back(e);
}
}  // namespace internal

// A new error whose text is `text`, taken literally.
Error New(std::string text);

// A new error whose text is the format applied to the arguments. An `Error`
// argument prints its text and also becomes a cause in the new chain.
template <typename A, typename... Rest>
Error New(fmt::format_string<const A&, const Rest&...> format, const A& a, const Rest&... rest) {
  std::vector<Error> causes;
  internal::CollectCause(causes, a);
  (internal::CollectCause(causes, rest), ...);
  return internal::NewLiteral(fmt::format(format, a, rest...), std::move(causes));
}

// The C library's English text for a system error number, whatever the
// locale of the process or thread: SystemText(ENOENT) is "No such file or
// directory", SystemText(4242) "Unknown error 4242".
std::string SystemText(int err);

// The reason of a failed system call as error texts show it: SystemText with
// lower case first, SystemReason(ENOENT) is "no such file or directory".
std::string SystemReason(int err);

// Prefixes a context text: "prefix: cause". No error stays no error.
Error Wrap(Error err, std::string prefix);
template <typename A, typename... Rest>
Error Wrap(Error err, fmt::format_string<const A&, const Rest&...> format, const A& a,
           const Rest&... rest) {
  if (!err) return err;
  return internal::WrapLiteral(std::move(err), fmt::format(format, a, rest...));
}

// Puts a status code on an error. When the chain already carries a code node,
// its code is replaced in place and `err` is returned unchanged.
Error WithCode(Error err, Code code);

// The status code of an error: OK for no error, the first code node or status
// in the chain, else Unknown.
Code GetCode(const Error& err);

// Marks an error as concerning the field at `path`; it becomes a field
// violation of the BadRequest detail of a code-carrying parent.
Error WithFieldPath(Error err, std::string path);

// The field violations of a list of errors: one per error whose chain holds a
// non-empty field path, with the error's whole text as description.
std::vector<google::rpc::BadRequest_FieldViolation> FieldErrorAsProto(const std::vector<Error>& errs);

// Joins errors: none gives no error, one gives that error, more give a node
// whose text is the texts one per line and whose causes are all of them.
Error Join(std::vector<Error> errs);

// The error for a failed gRPC call; its text reads
// "rpc error: code = <name> desc = <message>". An OK status gives no error.
Error FromStatus(const grpc::Status& status);

// The gRPC status an error carries: the error itself when it converts,
// else the first converting error in its chain with the message replaced by
// the whole text. nullopt when none carries one.
std::optional<grpc::Status> StatusOf(const Error& err);

// The return addresses recorded where the chain began (empty if none).
std::vector<void*> StackTrace(const Error& err);

// Calls `visit` for each node of the chain in search order until it returns true.
bool Walk(const Error& err, const std::function<bool(const Error&)>& visit);

// The first node of type T in the chain, or nullptr.
template <typename T>
const T* As(const Error& err) {
  const T* found = nullptr;
  Walk(err, [&](const Error& e) {
    found = dynamic_cast<const T*>(e.node());
    return found != nullptr;
  });
  return found;
}

// Whether `target` (by identity) is in the chain of `err`.
bool Is(const Error& err, const Error& target);

// Ends the program with the error's text: for fixed tables built at start-up,
// where a failure is a programming error.
[[noreturn]] void Panic(const Error& err);

// Sentinels shared across the program, made once and compared by identity.
const Error& ErrInvalidTableSchema();
const Error& ErrProjectNotFound();
const Error& ErrDatasetNotFound();
const Error& ErrTableNotFound();
const Error& ErrTableResourceNotFound();
const Error& ErrTableAccessDenied();
const Error& ErrUnknownGoogleAPI();
const Error& ErrMalformedQuery();
const Error& ErrQueryResourcesExceeded();
const Error& ErrInvalidArgument();

// The end of a stream: nothing more is left to read. Readers return it,
// possibly wrapped; callers recognise it with Is and do not count it a failure.
const Error& ErrEOF();

}  // namespace corvane::lib::errors

template <>
struct fmt::formatter<corvane::lib::errors::Error> : fmt::formatter<std::string_view> {
  auto format(const corvane::lib::errors::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e ? e.Message() : "<nil>", ctx);
  }
};

#endif  // CORVANE_LIB_ERRORS_ERRORS_H_
