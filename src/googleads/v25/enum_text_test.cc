#include "googleads/v25/enum_text.h"

#include <gtest/gtest.h>

#include <climits>

#include "google/ads/googleads/v25/enums/age_range_type.pb.h"
#include "google/ads/googleads/v25/enums/response_content_type.pb.h"
#include "google/ads/googleads/v25/services/recommendation_service.pb.h"

namespace corvane::googleads::v25 {
namespace {

namespace enums = google::ads::googleads::v25::enums;
namespace services = google::ads::googleads::v25::services;
using AgeRange = enums::AgeRangeTypeEnum_AgeRangeType;
using ApplyScope = services::ApplyRecommendationOperation_AdAssetApplyParameters_ApplyScope;

TEST(EnumValueText, DeclaredNumbersGiveTheirNames) {
  EXPECT_EQ(EnumValueText(AgeRange{0}), "UNSPECIFIED");
  EXPECT_EQ(EnumValueText(AgeRange{1}), "UNKNOWN");
  EXPECT_EQ(EnumValueText(enums::AgeRangeTypeEnum::AGE_RANGE_65_UP), "AGE_RANGE_65_UP");
  EXPECT_EQ(EnumValueText(AgeRange{503999}), "AGE_RANGE_UNDETERMINED");
  // The one enumeration without UNKNOWN: 1 is its first real value.
  EXPECT_EQ(EnumValueText(enums::ResponseContentTypeEnum_ResponseContentType{1}),
            "RESOURCE_NAME_ONLY");
  // The services package's only enumeration, nested two levels deep.
  EXPECT_EQ(EnumValueText(ApplyScope{2}), "CUSTOMER");
}

TEST(EnumValueText, UndeclaredNumbersGiveTheirDigits) {
  // Where the generated name function has nothing to say, the text form still
  // names the number.
  ASSERT_EQ(enums::AgeRangeTypeEnum_AgeRangeType_Name(AgeRange{2}), "");
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {2, "2"},           // inside the gap between UNKNOWN and 503001
      {503005 + 1, "AGE_RANGE_65_UP"},
      {503007, "503007"},  // between the last range and UNDETERMINED
      {-1, "-1"},
      {INT_MIN, "-2147483648"},
      {INT_MAX, "2147483647"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnumValueText(static_cast<AgeRange>(c.number)), c.text) << c.number;
  }
  EXPECT_EQ(EnumValueText(ApplyScope{7}), "7");
}

TEST(EnumValueText, OpenEnumerationsKeepUndeclaredNumbersOnTheWire) {
  services::ApplyRecommendationOperation_AdAssetApplyParameters params;
  params.set_scope(ApplyScope{7});
  services::ApplyRecommendationOperation_AdAssetApplyParameters decoded;
  ASSERT_TRUE(decoded.ParseFromString(params.SerializeAsString()));
  EXPECT_EQ(decoded.scope(), 7);
  EXPECT_EQ(EnumValueText(decoded.scope()), "7");
}

}  // namespace
}  // namespace corvane::googleads::v25
