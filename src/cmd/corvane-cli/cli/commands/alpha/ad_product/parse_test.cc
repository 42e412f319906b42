#include "cmd/corvane-cli/cli/commands/alpha/ad_product/parse.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

namespace corvane::cli::commands {
namespace {

// What one text gives: the message in text format, or the error's text.
struct Case {
  std::string text;
  std::string want = {};   // text format, when it parses
  std::string error = {};  // the failure, when it does not
};

template <typename Message, typename Parse>
void Check(const std::vector<Case>& cases, Parse parse) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    Message want;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.want, &want));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*got, want)) << got->ShortDebugString();
  }
}

TEST(AdProductParseTest, PricingOptionKeysAndFailures) {
  Check<v1::AdProductPricingOption>(
      {
          {.text = "id=opt-1,model=cpm,fixed_price=10.5",
           .want = "pricing_option_id: 'opt-1' pricing_model: AD_PRODUCT_PRICING_MODEL_CPM fixed_price: 10.5"},
          {.text = " id = a , , currency=EUR,floor_price=-2e1, min_spend_per_package=+0,model=Flat_Rate,",
           .want = "pricing_option_id: 'a' currency: 'EUR' floor_price: -20 min_spend_per_package: 0 "
                   "pricing_model: AD_PRODUCT_PRICING_MODEL_FLAT_RATE"},
          {.text = "id=a,id=b=c", .want = "pricing_option_id: 'b=c'"},
          {.text = "", .want = ""},
          {.text = "Model=cpm", .error = "unknown pricing option field: Model"},
          {.text = "id=a,cpm", .error = "invalid pricing option field \"cpm\": expected key=value"},
          {.text = "model=unspecified", .error = "invalid pricing model: unspecified"},
          {.text = "fixed_price=ten", .error = "invalid fixed_price \"ten\": parsing \"ten\": invalid syntax"},
          {.text = "floor_price=", .error = "invalid floor_price \"\": parsing \"\": invalid syntax"},
          {.text = "min_spend_per_package=1e999",
           .error = "invalid min_spend_per_package \"1e999\": parsing \"1e999\": value out of range"},
      },
      AdProductPricingOptionFromString);
}

TEST(AdProductParseTest, GamAdUnitNeedsAnId) {
  Check<v1::AdProductGamAdUnit>(
      {
          {.text = "id=7001,include_descendants=true",
           .want = "gam_ad_unit_id: 7001 include_descendants: true"},
          {.text = "id=-3,is_excluded=T,include_descendants=False", .want = "gam_ad_unit_id: -3 is_excluded: true"},
          {.text = "include_descendants=true", .error = "gam ad unit \"include_descendants=true\" is missing an id"},
          {.text = "id=0", .error = "gam ad unit \"id=0\" is missing an id"},
          {.text = "id=abc", .error = "invalid gam ad unit id \"abc\": parsing \"abc\": invalid syntax"},
          {.text = "id=1,is_excluded=yes", .error = "invalid is_excluded \"yes\": parsing \"yes\": invalid syntax"},
          {.text = "id=1,include_descendants=tRUE",
           .error = "invalid include_descendants \"tRUE\": parsing \"tRUE\": invalid syntax"},
          {.text = "id=1,ID=2", .error = "unknown gam ad unit field: ID"},
          {.text = "id", .error = "invalid gam ad unit field \"id\": expected key=value"},
      },
      AdProductGamAdUnitFromString);
}

TEST(AdProductParseTest, WordsOfTheEnumerations) {
  EXPECT_EQ(AdProductStatusFromString("active").value(), v1::AD_PRODUCT_STATUS_ACTIVE);
  EXPECT_EQ(AdProductStatusFromString("inactive").value(), v1::AD_PRODUCT_STATUS_INACTIVE);
  EXPECT_EQ(AdProductStatusFromString("Active").error().Message(),
            "invalid status: Active (must be 'active' or 'inactive')");
  EXPECT_EQ(AdProductDeliveryTypeFromString("non_guaranteed").value(), v1::AD_PRODUCT_DELIVERY_TYPE_NON_GUARANTEED);
  EXPECT_EQ(AdProductDeliveryTypeFromString("GUARANTEED").error().Message(),
            "invalid delivery type: GUARANTEED (must be 'guaranteed' or 'non_guaranteed')");
  EXPECT_EQ(AdProductLineItemTypeFromString("Gam_Standard").value(), v1::AD_PRODUCT_LINE_ITEM_TYPE_GAM_STANDARD);
  EXPECT_EQ(AdProductLineItemTypeFromString("unspecified").error().Message(), "invalid line item type: unspecified");
  EXPECT_EQ(AdProductPricingModelFromString("vCPM").value(), v1::AD_PRODUCT_PRICING_MODEL_VCPM);

  auto channels = AdProductChannelsFromStrings({"display", "CTV", "linear_tv"});
  ASSERT_TRUE(channels.has_value());
  EXPECT_EQ(*channels, (std::vector<v1::AdProductChannel>{v1::AD_PRODUCT_CHANNEL_DISPLAY, v1::AD_PRODUCT_CHANNEL_CTV,
                                                          v1::AD_PRODUCT_CHANNEL_LINEAR_TV}));
  EXPECT_EQ(AdProductChannelsFromStrings({"ctv", "unspecified", "radar"}).error().Message(),
            "invalid channel: unspecified");
}

TEST(AdProductParseTest, ListsStopAtTheFirstBadText) {
  auto options = AdProductPricingOptionsFromStrings({"id=a", "id=b,model=cpc"});
  ASSERT_TRUE(options.has_value());
  ASSERT_EQ(options->size(), 2u);
  EXPECT_EQ((*options)[1].pricing_model(), v1::AD_PRODUCT_PRICING_MODEL_CPC);
  EXPECT_EQ(AdProductPricingOptionsFromStrings({"id=a", "x=1", "y"}).error().Message(),
            "unknown pricing option field: x");
  EXPECT_EQ(AdProductGamAdUnitsFromStrings({"id=1", "id=", "id=z"}).error().Message(),
            "invalid gam ad unit id \"\": parsing \"\": invalid syntax");
}

}  // namespace
}  // namespace corvane::cli::commands
