#include "lib/protoenum/enum_text.h"

#include <gtest/gtest.h>

#include "corvane/common/schema/v1/schema.pb.h"
#include "corvane/dataplatform/api/v1/catalog_service.pb.h"
#include "corvane/dataplatform/api/v1/job_service.pb.h"
#include "corvane/dataplatform/api/v1/logger_service.pb.h"
#include "match/v1/common.pb.h"
#include "match/v1/identifier.pb.h"

namespace corvane::lib::protoenum {
namespace {

namespace dp = ::corvane::dataplatform::api::v1;

TEST(EnumTextTest, DeclaredValuesByNameOthersAsDecimalNumbers) {
  EXPECT_EQ(EnumText(dp::Status_Code_CODE_INITIALIZING), "CODE_INITIALIZING");
  EXPECT_EQ(EnumText(static_cast<dp::Status_Code>(12)), "12");
  EXPECT_EQ(EnumText(static_cast<common::schema::v1::ScalarType>(16)), "16");
  EXPECT_EQ(EnumText(static_cast<dp::LoggerLevel>(7)), "7");
  EXPECT_EQ(EnumText(static_cast<dp::JobView>(-3)), "-3");
  // A reserved number is still undeclared.
  EXPECT_EQ(EnumText(static_cast<dp::Capability>(2)), "2");
  EXPECT_EQ(EnumText(dp::CAPABILITY_NAMESPACE_SUBTREE), "CAPABILITY_NAMESPACE_SUBTREE");
}

TEST(EnumTextTest, NamesFollowNumbersNotDeclarationOrder) {
  EXPECT_EQ(EnumText(static_cast<::match::v1::Status>(8)), "STATUS_FORBIDDEN");
  EXPECT_EQ(EnumText(static_cast<::match::v1::Status>(2)), "STATUS_INTERNAL");
  EXPECT_EQ(EnumText(static_cast<::match::v1::Status>(9)), "9");
  EXPECT_EQ(EnumText(static_cast<::match::v1::IdKind>(14)), "14");
  EXPECT_EQ(EnumText(*::match::v1::Status_descriptor(), 5), "STATUS_UNAUTHENTICATED");
}

}  // namespace
}  // namespace corvane::lib::protoenum
