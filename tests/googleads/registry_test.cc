// The message set is registered by linking alone: nothing here names a
// generated type, yet every installed schema file and every type in it is
// found in the generated pool and has its generated class.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "googleads/v25/enum_text.h"
#include "tests/googleads/installed_schemas.h"

namespace corvane::googleads::testing {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::MessageFactory;

const DescriptorPool& Pool() { return *DescriptorPool::generated_pool(); }

TEST(GoogleAdsRegistry, EveryPackageResolvesItsTypesByFullName) {
  const std::string p = kPackagePrefix;
  const char* messages[] = {
      "enums.AccessInvitationStatusEnum",
      "enums.YouTubeVideoUploadStateEnum",
      "common.Metrics",
      "common.Value",
      "errors.GoogleAdsFailure",
      "errors.ErrorLocation.FieldPathElement",
      "actions.BookCampaignsOperation",
      "resources.Campaign",
      "resources.Recommendation.TargetAdjustmentInfo",
      "services.MutateCampaignCriteriaRequest",
      "services.GoogleAdsRow",
  };
  for (const char* name : messages) {
    const Descriptor* d = Pool().FindMessageTypeByName(p + name);
    ASSERT_NE(d, nullptr) << name;
    // The generated class is registered too, not only the descriptor.
    const auto* prototype = MessageFactory::generated_factory()->GetPrototype(d);
    ASSERT_NE(prototype, nullptr) << name;
    EXPECT_EQ(prototype->GetDescriptor(), d) << name;
  }
  const char* enums[] = {
      "enums.AccessInvitationStatusEnum.AccessInvitationStatus",
      "enums.IncentiveOfferTypeEnum.OfferType",
      "errors.RequestErrorEnum.RequestError",
      "errors.QuotaErrorDetails.QuotaRateScope",
      "services.ApplyRecommendationOperation.AdAssetApplyParameters.ApplyScope",
  };
  for (const char* name : enums) EXPECT_NE(Pool().FindEnumTypeByName(p + name), nullptr) << name;

  const auto* service = Pool().FindServiceByName(p + "services.CampaignCriterionService");
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->method_count(), 1);
  EXPECT_EQ(service->method(0)->full_name(),
            "google.ads.googleads.v25.services.CampaignCriterionService.MutateCampaignCriteria");
  EXPECT_NE(Pool().FindMethodByName(p + "services.GoogleAdsService.SearchStream"), nullptr);
  EXPECT_NE(Pool().FindFileByName("google/ads/googleads/v25/services/campaign_criterion_service.proto"),
            nullptr);
}

// Builds every installed file (the pool builds a file on its first look-up)
// and checks that the installed set and the linked set are the same.
TEST(GoogleAdsRegistry, EveryInstalledFileIsLinkedBuiltAndRegistered) {
  // The pinned package's file counts; a new package version changes them here.
  const std::map<std::string, size_t> expected = {
      {"actions", 3},    {"common", 45},     {"enums", 396},
      {"errors", 168},   {"resources", 192}, {"services", 110},
  };
  size_t files = 0, messages = 0;
  for (const char* package : kPackages) {
    const auto paths = InstalledSchemaFiles(package);
    EXPECT_EQ(paths.size(), expected.at(package)) << package;
    for (const auto& path : paths) {
      const FileDescriptor* file = Pool().FindFileByName(path);
      ASSERT_NE(file, nullptr) << path << " is installed but not linked";
      EXPECT_EQ(file->package(), std::string(kPackagePrefix) + package) << path;
      EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3) << path;
      // Only the services package declares services, one per file.
      EXPECT_EQ(file->service_count(), std::string(package) == "services" ? 1 : 0) << path;
      EXPECT_EQ(file->extension_count(), 0) << path;
      ForEachMessage(*file, [&](const Descriptor& message) {
        ++messages;
        EXPECT_EQ(Pool().FindMessageTypeByName(message.full_name()), &message);
        const auto* prototype = MessageFactory::generated_factory()->GetPrototype(&message);
        EXPECT_TRUE(prototype != nullptr && prototype->GetDescriptor() == &message)
            << message.full_name() << " has no generated class";
      });
      ++files;
    }
  }
  EXPECT_EQ(files, 914u);
  EXPECT_EQ(messages, 2048u);
}

TEST(GoogleAdsRegistry, EnumerationFilesHoldOneWrapperWithOneEnumeration) {
  for (const auto& path : InstalledSchemaFiles("enums")) {
    const FileDescriptor* file = Pool().FindFileByName(path);
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(file->dependency_count(), 0) << path;
    EXPECT_EQ(file->enum_type_count(), 0) << path;
    ASSERT_EQ(file->message_type_count(), 1) << path;
    const Descriptor& wrapper = *file->message_type(0);
    EXPECT_EQ(wrapper.field_count(), 0) << path;
    EXPECT_EQ(wrapper.nested_type_count(), 0) << path;
    EXPECT_EQ(wrapper.enum_type_count(), 1) << path;
  }
}

// Every enumeration of the set, error codes and nested ones included, names 0
// and 1 and prints numbers it does not declare as digits.
TEST(GoogleAdsRegistry, EveryEnumerationHasTheTextFormOfItsNumbers) {
  const std::string without_unknown =
      "google.ads.googleads.v25.enums.ResponseContentTypeEnum.ResponseContentType";
  int enumerations = 0;
  for (const auto& path : AllInstalledSchemaFiles()) {
    const FileDescriptor* file = Pool().FindFileByName(path);
    ASSERT_NE(file, nullptr) << path;
    ForEachEnum(*file, [&](const EnumDescriptor& e) {
      ++enumerations;
      EXPECT_EQ(e.value(0)->name(), "UNSPECIFIED") << e.full_name();
      EXPECT_EQ(e.value(0)->number(), 0) << e.full_name();
      EXPECT_EQ(v25::EnumValueText(e, 0), "UNSPECIFIED") << e.full_name();
      EXPECT_EQ(v25::EnumValueText(e, 1),
                e.full_name() == without_unknown ? "RESOURCE_NAME_ONLY" : "UNKNOWN");
      EXPECT_EQ(v25::EnumValueText(e, -3), "-3") << e.full_name();
    });
  }
  // 396 enumeration files, 167 error codes, and one nested enumeration in
  // each of common, errors, resources and services.
  EXPECT_EQ(enumerations, 396 + 167 + 4);
}

}  // namespace
}  // namespace corvane::googleads::testing
