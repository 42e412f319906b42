#include "lib/errors/errors.h"

#include <gtest/gtest.h>
#include <grpcpp/support/status.h>

#include "google/rpc/error_details.pb.h"

namespace corvane::lib::errors {
namespace {

TEST(ErrorsTest, NoErrorStaysNoError) {
  EXPECT_FALSE(Wrap(Error(), "ctx"));
  EXPECT_FALSE(Wrap(Error(), "ctx {}", 1));
  EXPECT_FALSE(WithCode(Error(), Code::kNotFound));
  EXPECT_EQ(GetCode(Error()), Code::kOk);
  EXPECT_FALSE(Join({Error(), Error()}));
}

TEST(ErrorsTest, NewFormatsOnlyWithArguments) {
  EXPECT_EQ(New("100% {literal}").Message(), "100% {literal}");
  EXPECT_EQ(New("id {} of {}", 7, "x").Message(), "id 7 of x");
  EXPECT_EQ(GetCode(New("plain")), Code::kUnknown);
}

TEST(ErrorsTest, ErrorArgumentBecomesACause) {
  Error inner = New("inner");
  Error outer = New("outer: {}", inner);
  EXPECT_EQ(outer.Message(), "outer: inner");
  EXPECT_TRUE(Is(outer, inner));
}

TEST(ErrorsTest, CodesReadAsNameAndSurviveWrapping) {
  Error err = WithCode(New("T"), Code::kNotFound);
  EXPECT_EQ(err.Message(), "NotFound: T");
  EXPECT_EQ(GetCode(err), Code::kNotFound);

  Error wrapped = Wrap(err, "C");
  EXPECT_EQ(wrapped.Message(), "C: NotFound: T");
  EXPECT_EQ(GetCode(wrapped), Code::kNotFound);

  // A new code replaces the old one in place; the same value comes back.
  Error again = WithCode(err, Code::kInvalidArgument);
  EXPECT_EQ(again, err);
  EXPECT_EQ(err.Message(), "InvalidArgument: T");
  EXPECT_EQ(wrapped.Message(), "C: InvalidArgument: T");
}

TEST(ErrorsTest, CodeNames) {
  EXPECT_EQ(CodeName(Code::kOk), "OK");
  EXPECT_EQ(CodeName(Code::kDeadlineExceeded), "DeadlineExceeded");
  EXPECT_EQ(CodeName(Code::kUnauthenticated), "Unauthenticated");
  EXPECT_EQ(CodeName(static_cast<Code>(17)), "Code(17)");
  EXPECT_EQ(WithCode(New("x"), static_cast<Code>(17)).Message(), "Code(17): x");
}

TEST(ErrorsTest, StackIsRecordedOncePerChain) {
  Error root = New("root");
  auto stack = StackTrace(root);
  EXPECT_FALSE(stack.empty());
  EXPECT_LE(stack.size(), 64u);
  Error wrapped = Wrap(Wrap(root, "a"), "b");
  EXPECT_EQ(StackTrace(wrapped), stack);
  EXPECT_EQ(wrapped.Message(), "b: a: root");
}

TEST(ErrorsTest, SentinelsCompareByIdentity) {
  Error wrapped = Wrap(ErrInvalidArgument(), "parse");
  EXPECT_TRUE(Is(wrapped, ErrInvalidArgument()));
  EXPECT_FALSE(Is(wrapped, New("invalid argument")));
  EXPECT_EQ(&ErrInvalidArgument(), &ErrInvalidArgument());
}

TEST(ErrorsTest, JoinKeepsBothCausesAndLines) {
  Error a = New("first");
  Error b = New("second");
  Error joined = Join({a, Error(), b});
  EXPECT_EQ(joined.Message(), "first\nsecond");
  EXPECT_TRUE(Is(joined, a));
  EXPECT_TRUE(Is(joined, b));
  EXPECT_EQ(Join({a}), a);
}

TEST(ErrorsTest, StatusErrorsAndStatusExtraction) {
  Error rpc = FromStatus(grpc::Status(grpc::StatusCode::NOT_FOUND, "x"));
  EXPECT_EQ(rpc.Message(), "rpc error: code = NotFound desc = x");
  EXPECT_EQ(GetCode(rpc), Code::kNotFound);
  EXPECT_FALSE(FromStatus(grpc::Status::OK));

  auto own = StatusOf(rpc);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->error_message(), "x");

  // Found deeper in the chain: the message becomes the whole outer text.
  Error wrapped = Wrap(rpc, "get account");
  auto outer = StatusOf(wrapped);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(outer->error_message(), "get account: rpc error: code = NotFound desc = x");
  EXPECT_EQ(GetCode(wrapped), Code::kNotFound);

  EXPECT_FALSE(StatusOf(New("plain")));
}

TEST(ErrorsTest, CodeErrorStatusHasCauseTextOnly) {
  auto status = StatusOf(WithCode(New("T"), Code::kNotFound));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(status->error_message(), "T");
  EXPECT_TRUE(status->error_details().empty());
}

TEST(ErrorsTest, FieldViolationsComeFromFieldPaths) {
  auto violations = FieldErrorAsProto({
      WithFieldPath(New("bad id"), "id"),
      New("no path"),
      WithFieldPath(New("empty path"), ""),
      Wrap(WithFieldPath(New("required"), "traits.0.key"), "trait"),
  });
  ASSERT_EQ(violations.size(), 2u);
  EXPECT_EQ(violations[0].field(), "id");
  EXPECT_EQ(violations[0].description(), "bad id");
  EXPECT_EQ(violations[1].field(), "traits.0.key");
  EXPECT_EQ(violations[1].description(), "trait: required");
}

}  // namespace
}  // namespace corvane::lib::errors
