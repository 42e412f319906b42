#include "lib/validation/validation.h"

#include <gtest/gtest.h>
#include <grpcpp/support/status.h>

#include "google/rpc/status.pb.h"

namespace corvane::lib::validation {
namespace {

TEST(ValidationTest, SummaryShowsThreeAndCountsTheRest) {
  Errors errs = Errors::Make("M");
  errs.Add("a", Required());
  errs.Add("b", Malformed());
  errs.Add("c", Required());
  EXPECT_EQ(errs.Summarize(), "M: a: required, b: malformed, c: required");
  errs.Add("d", Required());
  EXPECT_EQ(errs.Summarize(), "M: a: required, b: malformed, c: required and 1 more");
  errs.Add("e", {Required(), Malformed()});
  EXPECT_EQ(errs.Summarize(), "M: a: required, b: malformed, c: required and 3 more");

  EXPECT_EQ(Errors::Make("M").Summarize(), "M");
  EXPECT_EQ(Errors().Summarize(), "");
}

TEST(ValidationTest, TextListsEveryFieldError) {
  Errors errs = Errors::Make("profile");
  errs.Add("id", Malformed());
  errs.Add("x", Error{static_cast<common::FieldCode>(42), "odd"});
  EXPECT_EQ(errs.Text(),
            "profile: fields: [{Field:id Error:{Code:FIELD_CODE_MALFORMED Description:malformed}} "
            "{Field:x Error:{Code:42 Description:odd}}]");
  EXPECT_EQ(Errors::Make("m").Text(), "m: fields: []");
  EXPECT_EQ(errs.Maybe().Message(), errs.Text());
}

TEST(ValidationTest, MergeForContains) {
  Errors inner = Errors::Make("trait");
  inner.Add("key", Required());
  inner.Add("value", Malformed());
  Errors outer = Errors::Make("profile");
  outer.Merge("traits.0", inner);
  outer.Merge("", inner);
  outer.Merge("ignored", Errors());
  ASSERT_EQ(outer.Count(), 4u);
  EXPECT_EQ(outer.All()[0].field, "traits.0.key");
  EXPECT_EQ(outer.All()[1].field, "traits.0.value");
  EXPECT_EQ(outer.All()[2].field, "key");

  outer.Add("key", OutOfBound());
  EXPECT_EQ(outer.For("key"), (std::vector<Error>{Required(), OutOfBound()}));
  EXPECT_TRUE(outer.For("traits").empty());
  EXPECT_TRUE(outer.Contains(Required()));
  EXPECT_FALSE(outer.Contains(NotFound()));

  // Merging a collection into itself copies its entries once.
  outer.Merge("again", outer);
  EXPECT_EQ(outer.Count(), 10u);
}

TEST(ValidationTest, MaybeCodeAndStatus) {
  Errors errs = Errors::Make("M");
  EXPECT_FALSE(errs.Maybe());
  EXPECT_EQ(errs.Code(), errors::Code::kOk);
  EXPECT_FALSE(Errors().Maybe());

  errs.Add("a", Required());
  EXPECT_FALSE(errs.GRPCStatus()) << "no status while the code is OK";
  errs.SetCode(errors::Code::kInvalidArgument);
  errors::Error err = errors::Wrap(errs.Maybe(), "push");
  EXPECT_EQ(errors::GetCode(err), errors::Code::kInvalidArgument);

  auto status = errs.GRPCStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(status->error_message(), "M: a: required");
  google::rpc::Status proto;
  ASSERT_TRUE(proto.ParseFromString(status->error_details()));
  ASSERT_EQ(proto.details_size(), 1);
  common::FieldErrorsDetails details;
  ASSERT_TRUE(proto.details(0).UnpackTo(&details));
  ASSERT_EQ(details.fields_size(), 1);
  EXPECT_EQ(details.fields(0).field(), "a");
  EXPECT_EQ(details.fields(0).description(), "required");
  EXPECT_EQ(details.fields(0).code(), common::FIELD_CODE_REQUIRED);
}

TEST(ValidationTest, InRange) {
  auto in = InRangeFn(1, 128);
  EXPECT_TRUE(in(1));
  EXPECT_TRUE(in(128));
  EXPECT_FALSE(in(0));
  EXPECT_FALSE(in(129));
}

}  // namespace
}  // namespace corvane::lib::validation
