// Sample rows of the v25 message set checked against the built descriptors:
// value counts and highest numbers of enumerations, declaration orders, field
// numbers, method counts and descriptor sizes.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "google/api/annotations.pb.h"
#include "tests/googleads/installed_schemas.h"

namespace corvane::googleads::testing {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::ServiceDescriptor;

const DescriptorPool& Pool() { return *DescriptorPool::generated_pool(); }

const EnumDescriptor* Enum(const std::string& name) {
  return Pool().FindEnumTypeByName(kPackagePrefix + name);
}
const Descriptor* Message(const std::string& name) {
  return Pool().FindMessageTypeByName(kPackagePrefix + name);
}
const ServiceDescriptor* Service(const std::string& name) {
  return Pool().FindServiceByName(kPackagePrefix + name);
}

int Highest(const EnumDescriptor& e) {
  int highest = e.value(0)->number();
  for (int i = 1; i < e.value_count(); ++i) highest = std::max(highest, e.value(i)->number());
  return highest;
}

std::vector<int> DeclaredNumbers(const EnumDescriptor& e) {
  std::vector<int> out;
  for (int i = 0; i < e.value_count(); ++i) out.push_back(e.value(i)->number());
  return out;
}

// The serialized descriptor that the generated code embeds: the file as
// compiled, without source locations or JSON names.
size_t DescriptorBytes(const std::string& path) {
  const FileDescriptor* file = Pool().FindFileByName(path);
  if (file == nullptr) return 0;
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  return proto.SerializeAsString().size();
}

struct EnumRow {
  const char* name;
  int values;
  int highest;
};

TEST(GoogleAdsDescriptors, EnumerationValueCountsAndHighestNumbers) {
  const EnumRow rows[] = {
      {"enums.AccessInvitationStatusEnum.AccessInvitationStatus", 5, 4},
      {"enums.AdStrengthActionItemTypeEnum.AdStrengthActionItemType", 3, 2},
      {"enums.AdTypeEnum.AdType", 34, 44},
      {"enums.AgeRangeTypeEnum.AgeRangeType", 9, 503999},
      {"enums.ClickTypeEnum.ClickType", 64, 65},
      {"enums.CriterionTypeEnum.CriterionType", 50, 181},
      {"enums.IncentiveOfferTypeEnum.OfferType", 4, 3},
      {"enums.IncomeRangeTypeEnum.IncomeRangeType", 9, 510006},
      {"enums.LeadFormFieldUserInputTypeEnum.LeadFormFieldUserInputType", 118, 1125},
      {"enums.ReachPlanAgeRangeEnum.ReachPlanAgeRange", 33, 503006},
      {"enums.ResourceLimitTypeEnum.ResourceLimitType", 149, 193},
      {"enums.ResponseContentTypeEnum.ResponseContentType", 3, 2},
      {"enums.SurveySubjectTypeEnum.SurveySubjectType", 230, 229},
      {"enums.SystemManagedResourceSourceEnum.SystemManagedResourceSource", 3, 2},
      {"errors.AccessInvitationErrorEnum.AccessInvitationError", 10, 9},
      {"errors.AdErrorEnum.AdError", 155, 157},
      {"errors.AuthorizationErrorEnum.AuthorizationError", 19, 32},
      {"errors.BiddingErrorEnum.BiddingError", 27, 42},
      {"errors.CampaignErrorEnum.CampaignError", 102, 112},
      {"errors.QuotaErrorDetails.QuotaRateScope", 4, 3},
      {"services.ApplyRecommendationOperation.AdAssetApplyParameters.ApplyScope", 4, 3},
  };
  for (const auto& row : rows) {
    const EnumDescriptor* e = Enum(row.name);
    ASSERT_NE(e, nullptr) << row.name;
    EXPECT_EQ(e->value_count(), row.values) << row.name;
    EXPECT_EQ(Highest(*e), row.highest) << row.name;
  }
}

TEST(GoogleAdsDescriptors, EnumerationsKeepTheirDeclarationOrder) {
  const struct {
    const char* name;
    std::vector<int> order;
  } rows[] = {
      {"enums.DeviceEnum.Device", {0, 1, 2, 3, 4, 6, 5}},
      {"enums.IncomeRangeTypeEnum.IncomeRangeType",
       {0, 1, 510001, 510002, 510003, 510004, 510005, 510006, 510000}},
      {"enums.PolicyTopicEntryTypeEnum.PolicyTopicEntryType", {0, 1, 2, 4, 8, 5, 6, 7}},
      {"enums.ReachPlanSurfaceEnum.ReachPlanSurface", {0, 1, 7, 8, 2, 3, 4, 5, 6, 9, 10}},
  };
  for (const auto& row : rows) {
    const EnumDescriptor* e = Enum(row.name);
    ASSERT_NE(e, nullptr) << row.name;
    EXPECT_EQ(DeclaredNumbers(*e), row.order) << row.name;
  }
  // Look-up by number or name does not depend on that order.
  EXPECT_EQ(Enum("enums.IncomeRangeTypeEnum.IncomeRangeType")->FindValueByNumber(510000)->name(),
            "INCOME_RANGE_UNDETERMINED");
  // One value name, different numbers in different enumerations.
  EXPECT_EQ(Enum("enums.KeywordMatchTypeEnum.KeywordMatchType")->FindValueByName("BROAD")->number(), 4);
  EXPECT_EQ(Enum("enums.MatchTypeEnum.MatchType")->FindValueByName("BROAD")->number(), 2);
  EXPECT_TRUE(Enum("enums.ConversionActionTypeEnum.ConversionActionType")
                  ->FindValueByNumber(30)
                  ->options()
                  .deprecated());
}

TEST(GoogleAdsDescriptors, EnumerationFilesAndTheirDescriptorSizes) {
  const std::string dir = "google/ads/googleads/v25/enums/";
  // Files whose name does not follow the enumeration's.
  EXPECT_EQ(Pool().FindFileByName(dir + "system_managed_entity_source.proto")->message_type(0)->name(),
            "SystemManagedResourceSourceEnum");
  EXPECT_EQ(Pool().FindFileByName(dir + "local_services_conversation_type.proto")
                ->message_type(0)
                ->enum_type(0)
                ->full_name(),
            "google.ads.googleads.v25.enums.LocalServicesLeadConversationTypeEnum.ConversationType");
  EXPECT_EQ(DescriptorBytes(dir + "access_invitation_status.proto"), 477u);
  EXPECT_EQ(DescriptorBytes(dir + "reach_plan_buying_method.proto"), 464u);

  // Smallest and largest enumeration descriptors of the package.
  std::string smallest, largest;
  size_t min = SIZE_MAX, max = 0;
  for (const auto& path : InstalledSchemaFiles("enums")) {
    const size_t bytes = DescriptorBytes(path);
    if (bytes < min) min = bytes, smallest = path;
    if (bytes > max) max = bytes, largest = path;
  }
  EXPECT_EQ(smallest, dir + "time_type.proto");
  EXPECT_EQ(min, 402u);
  EXPECT_EQ(largest, dir + "survey_subject_type.proto");
  EXPECT_EQ(max, 7212u);
}

TEST(GoogleAdsDescriptors, FieldNumbersOfResourcesAndServiceMessages) {
  const struct {
    const char* message;
    const char* field;
    int number;
  } rows[] = {
      {"resources.Customer", "resource_name", 1},
      {"resources.CallReportingSetting", "call_reporting_enabled", 10},
      {"resources.ConversionTrackingSetting", "conversion_tracking_id", 3},
      {"resources.RemarketingSetting", "google_global_site_tag", 2},
      {"resources.CustomerAgreementSetting", "accepted_lead_form_terms", 1},
      {"resources.GeoTargetConstant", "resource_name", 1},
      {"resources.Recommendation.TargetAdjustmentInfo", "shared_set", 1},
      {"errors.ResourceCountDetails", "enclosing_resource", 5},
      {"errors.ErrorLocation.FieldPathElement", "index", 3},
      {"services.MutateCampaignCriteriaRequest", "response_content_type", 5},
      {"services.CampaignCriterionOperation", "update_mask", 4},
      {"services.CampaignCriterionOperation", "remove", 3},
  };
  for (const auto& row : rows) {
    const Descriptor* m = Message(row.message);
    ASSERT_NE(m, nullptr) << row.message;
    const auto* field = m->FindFieldByName(row.field);
    ASSERT_NE(field, nullptr) << row.message << "." << row.field;
    EXPECT_EQ(field->number(), row.number) << row.message << "." << row.field;
  }
  // Declaration order differs from numbering; the descriptor keeps it.
  EXPECT_EQ(Message("errors.ResourceCountDetails")->field(1)->name(), "enclosing_resource");
  EXPECT_EQ(Message("services.CampaignCriterionOperation")->field(0)->name(), "update_mask");
  EXPECT_TRUE(Message("errors.ErrorLocation.FieldPathElement")->FindFieldByName("index")->has_presence());
  // The mutate-service shape: four messages in this order, one method.
  const FileDescriptor* file =
      Pool().FindFileByName("google/ads/googleads/v25/services/campaign_criterion_service.proto");
  ASSERT_NE(file, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < file->message_type_count(); ++i) names.push_back(file->message_type(i)->name());
  EXPECT_EQ(names, (std::vector<std::string>{"MutateCampaignCriteriaRequest", "CampaignCriterionOperation",
                                             "MutateCampaignCriteriaResponse",
                                             "MutateCampaignCriterionResult"}));
}

TEST(GoogleAdsDescriptors, ServiceMethods) {
  const struct {
    const char* service;
    int methods;
  } rows[] = {
      {"services.AudienceInsightsService", 8}, {"services.BatchJobService", 4},
      {"services.BenchmarksService", 5},       {"services.CampaignCriterionService", 1},
      {"services.CampaignService", 2},         {"services.ExperimentService", 6},
      {"services.GoogleAdsService", 3},        {"services.ReachPlanService", 6},
      {"services.YouTubeVideoUploadService", 3},
  };
  for (const auto& row : rows) {
    const ServiceDescriptor* s = Service(row.service);
    ASSERT_NE(s, nullptr) << row.service;
    EXPECT_EQ(s->method_count(), row.methods) << row.service;
  }
  const auto* mutate = Service("services.CampaignCriterionService")->FindMethodByName("MutateCampaignCriteria");
  ASSERT_NE(mutate, nullptr);
  const auto& http = mutate->options().GetExtension(google::api::http);
  EXPECT_EQ(http.post(), "/v25/customers/{customer_id=*}/campaignCriteria:mutate");
  EXPECT_EQ(http.body(), "*");

  // One method streams its responses and five start long-running operations.
  std::vector<std::string> streaming, long_running;
  for (const auto& path : InstalledSchemaFiles("services")) {
    const FileDescriptor* f = Pool().FindFileByName(path);
    ASSERT_NE(f, nullptr) << path;
    for (int s = 0; s < f->service_count(); ++s) {
      for (int m = 0; m < f->service(s)->method_count(); ++m) {
        const auto* method = f->service(s)->method(m);
        if (method->server_streaming()) streaming.push_back(method->name());
        if (method->output_type()->full_name() == "google.longrunning.Operation") {
          long_running.push_back(method->name());
        }
      }
    }
  }
  EXPECT_EQ(streaming, std::vector<std::string>{"SearchStream"});
  std::sort(long_running.begin(), long_running.end());
  EXPECT_EQ(long_running, (std::vector<std::string>{"PromoteCampaignDraft", "PromoteExperiment",
                                                    "RunBatchJob", "RunOfflineUserDataJob",
                                                    "ScheduleExperiment"}));
}

// Where the pinned package (google-ads-node 25.1.0) is behind the later
// revision of the v25 definitions: these rows hold the pinned values, with the
// later revision's beside them, so that a package update shows up here.
TEST(GoogleAdsDescriptors, PinnedPackageIsBehindTheLaterRevision) {
  const struct {
    const char* name;
    int values, highest;
    int later_values, later_highest;
  } enums[] = {
      {"enums.AssetAutomationTypeEnum.AssetAutomationType", 14, 14, 15, 15},
      {"enums.ConversionActionCategoryEnum.ConversionActionCategory", 24, 24, 25, 26},
      {"enums.ConversionActionTypeEnum.ConversionActionType", 52, 51, 54, 53},
      {"enums.RecommendationTypeEnum.RecommendationType", 57, 59, 59, 62},
      {"errors.BenchmarksErrorEnum.BenchmarksError", 3, 2, 4, 3},
      {"errors.CampaignGoalConfigErrorEnum.CampaignGoalConfigError", 12, 16, 15, 19},
      {"errors.GoalErrorEnum.GoalError", 8, 9, 10, 11},
  };
  for (const auto& row : enums) {
    const EnumDescriptor* e = Enum(row.name);
    ASSERT_NE(e, nullptr) << row.name;
    EXPECT_EQ(e->value_count(), row.values) << row.name << " (later: " << row.later_values << ")";
    EXPECT_EQ(Highest(*e), row.highest) << row.name << " (later: " << row.later_highest << ")";
  }
  // Values that the later revision marks deprecated are not marked here.
  for (int n : {28, 29}) {
    EXPECT_FALSE(Enum("errors.AuthenticationErrorEnum.AuthenticationError")
                     ->FindValueByNumber(n)->options().deprecated());
  }
  for (int n : {4, 10, 13}) {
    EXPECT_FALSE(Enum("errors.AuthorizationErrorEnum.AuthorizationError")
                     ->FindValueByNumber(n)->options().deprecated());
  }
  // Files of the later revision that the package does not ship.
  for (const char* path : {"google/ads/googleads/v25/enums/benchmarks_customer_percentile_tier.proto",
                           "google/ads/googleads/v25/enums/benchmarks_supplemental_data.proto",
                           "google/ads/googleads/v25/enums/video_crawl_source_platform.proto",
                           "google/ads/googleads/v25/errors/business_profile_location_sync_error.proto"}) {
    EXPECT_EQ(Pool().FindFileByName(path), nullptr) << path;
  }
  const struct {
    const char* message;
    int fields, later_fields;
  } messages[] = {
      {"common.Metrics", 341, 344},
      {"common.Segments", 163, 171},
      {"errors.ErrorCode", 167, 168},
      {"resources.Recommendation", 55 + 8, 57 + 8},  // the oneof's members and eight others
  };
  for (const auto& row : messages) {
    const Descriptor* m = Message(row.message);
    ASSERT_NE(m, nullptr) << row.message;
    EXPECT_EQ(m->field_count(), row.fields) << row.message << " (later: " << row.later_fields << ")";
  }
  EXPECT_EQ(Message("services.GenerateBenchmarksMetricsRequest")->FindFieldByName("supplemental_data"),
            nullptr);
  EXPECT_EQ(Message("services.CustomerMetrics")->FindFieldByName("percentile_metrics"), nullptr);
  EXPECT_EQ(Message("services.PercentileMetrics"), nullptr);
  EXPECT_EQ(Message("resources.Recommendation.RaiseTargetCpaPerformanceBidTooLowRecommendation"), nullptr);
  EXPECT_EQ(Service("services.SmartCampaignSettingService")->method_count(), 2);  // later: 3
  EXPECT_EQ(Service("services.SmartCampaignSettingService")->FindMethodByName("GeneratePMaxDraftCampaign"),
            nullptr);
}

}  // namespace
}  // namespace corvane::googleads::testing
