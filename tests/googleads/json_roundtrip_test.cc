// The canonical JSON mapping of the v25 message set keeps every field: a
// message with every field set (one oneof member per round, every member in
// turn) is printed as JSON, parsed back and compared.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "google/ads/googleads/v25/common/metrics.pb.h"
#include "google/ads/googleads/v25/resources/campaign.pb.h"
#include "google/ads/googleads/v25/services/campaign_criterion_service.pb.h"
#include "tests/googleads/installed_schemas.h"

namespace corvane::googleads::testing {
namespace {

namespace pb = google::protobuf;
using pb::Descriptor;
using pb::FieldDescriptor;
using pb::Message;
using pb::Reflection;

std::unique_ptr<Message> NewMessage(const std::string& full_name) {
  const Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
  if (d == nullptr) return nullptr;
  return std::unique_ptr<Message>(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// Whether `field` is set in this round: a member of a real oneof only when it
// is the round's member of that oneof.
bool InRound(const FieldDescriptor& field, int round) {
  const auto* oneof = field.real_containing_oneof();
  return oneof == nullptr || oneof->field(round % oneof->field_count()) == &field;
}

void Fill(Message& message, int depth, int round);

// Well-known types whose JSON form is not their fields'.
bool FillWellKnown(Message& message) {
  const Descriptor* d = message.GetDescriptor();
  const Reflection* r = message.GetReflection();
  const std::string& name = d->full_name();
  if (name == "google.protobuf.FieldMask") {
    r->AddString(&message, d->FindFieldByName("paths"), "resource_name");
    r->AddString(&message, d->FindFieldByName("paths"), "network_settings.target_search_network");
    return true;
  }
  if (name == "google.protobuf.Duration" || name == "google.protobuf.Timestamp") {
    r->SetInt64(&message, d->FindFieldByName("seconds"), 1700000003);
    r->SetInt32(&message, d->FindFieldByName("nanos"), 500000000);
    return true;
  }
  if (name == "google.protobuf.Any") {
    // What a partial failure carries in practice.
    auto failure = NewMessage("google.ads.googleads.v25.errors.GoogleAdsFailure");
    Fill(*failure, 1, 0);
    r->SetString(&message, d->FindFieldByName("type_url"),
                 "type.googleapis.com/google.ads.googleads.v25.errors.GoogleAdsFailure");
    r->SetString(&message, d->FindFieldByName("value"), failure->SerializeAsString());
    return true;
  }
  return false;
}

// Sets every field of `message` to a value other than its default. Message
// fields deeper than `depth` levels are set present but empty.
void Fill(Message& message, int depth, int round) {
  if (FillWellKnown(message)) return;
  const Descriptor* d = message.GetDescriptor();
  const Reflection* r = message.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (!InRound(*f, round)) continue;
    const int copies = f->is_repeated() ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      const bool add = f->is_repeated();
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
          add ? r->AddInt32(&message, f, -7 - c) : r->SetInt32(&message, f, -7);
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          add ? r->AddInt64(&message, f, -1234567890123 - c) : r->SetInt64(&message, f, -1234567890123);
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          add ? r->AddUInt32(&message, f, 7 + c) : r->SetUInt32(&message, f, 7);
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          add ? r->AddUInt64(&message, f, 9876543210987 + c) : r->SetUInt64(&message, f, 9876543210987);
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          add ? r->AddDouble(&message, f, 0.25 + c) : r->SetDouble(&message, f, 0.25);
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          add ? r->AddFloat(&message, f, 0.5f + c) : r->SetFloat(&message, f, 0.5f);
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          add ? r->AddBool(&message, f, true) : r->SetBool(&message, f, true);
          break;
        case FieldDescriptor::CPPTYPE_ENUM: {
          // The last declared value: never the default, often out of order.
          const int number = f->enum_type()->value(f->enum_type()->value_count() - 1 - c)->number();
          add ? r->AddEnumValue(&message, f, number) : r->SetEnumValue(&message, f, number);
          break;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
          const std::string value = f->type() == FieldDescriptor::TYPE_BYTES
                                        ? std::string("\0\xff\x7f", 3) + f->name()
                                        : "\"" + f->name() + "\" \xc3\xa9 " + std::to_string(c);
          add ? r->AddString(&message, f, value) : r->SetString(&message, f, value);
          break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE: {
          Message* sub = add ? r->AddMessage(&message, f) : r->MutableMessage(&message, f);
          if (depth > 0) Fill(*sub, depth - 1, round);
          break;
        }
      }
    }
  }
}

// The largest oneof that Fill meets from `d` down to `depth`: the number of
// rounds that sets each member of every oneof once.
int Rounds(const Descriptor& d, int depth) {
  int rounds = 1;
  for (int i = 0; i < d.real_oneof_decl_count(); ++i) rounds = std::max(rounds, d.oneof_decl(i)->field_count());
  if (depth > 0) {
    for (int i = 0; i < d.field_count(); ++i) {
      if (d.field(i)->message_type() != nullptr) {
        rounds = std::max(rounds, Rounds(*d.field(i)->message_type(), depth - 1));
      }
    }
  }
  return rounds;
}

// Every field not left out by the round is present.
void ExpectEveryFieldSet(const Message& message, int round) {
  const Descriptor* d = message.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (!InRound(*f, round)) continue;
    const bool set = f->is_repeated() ? message.GetReflection()->FieldSize(message, f) == 2
                                      : message.GetReflection()->HasField(message, f);
    EXPECT_TRUE(set) << f->full_name();
  }
}

// Prints `message` as JSON, parses the text into a new message and expects
// the two to be equal.
void ExpectJsonRoundTrip(const Message& message, bool proto_names) {
  pb::util::JsonPrintOptions print;
  print.preserve_proto_field_names = proto_names;
  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(message, &json, print).ok()) << message.GetTypeName();
  std::unique_ptr<Message> parsed(message.New());
  const auto status = pb::util::JsonStringToMessage(json, parsed.get());
  ASSERT_TRUE(status.ok()) << message.GetTypeName() << ": " << status.ToString() << "\n" << json;
  pb::util::MessageDifferencer differ;
  std::string report;
  differ.ReportDifferencesToString(&report);
  EXPECT_TRUE(differ.Compare(message, *parsed)) << message.GetTypeName() << ":\n" << report;
}

void ExpectEveryRoundTrips(const std::string& full_name, int depth) {
  auto message = NewMessage(full_name);
  ASSERT_NE(message, nullptr) << full_name;
  const int rounds = Rounds(*message->GetDescriptor(), depth);
  for (int round = 0; round < rounds; ++round) {
    message->Clear();
    Fill(*message, depth, round);
    ExpectEveryFieldSet(*message, round);
    ExpectJsonRoundTrip(*message, /*proto_names=*/false);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(GoogleAdsJson, ResourceAndServiceMessagesKeepEveryField) {
  const struct {
    const char* name;
    int depth;
  } cases[] = {
      {"google.ads.googleads.v25.resources.Campaign", 3},
      {"google.ads.googleads.v25.resources.AdGroupCriterion", 3},
      {"google.ads.googleads.v25.services.MutateCampaignsRequest", 3},
      {"google.ads.googleads.v25.services.MutateCampaignsResponse", 3},
      {"google.ads.googleads.v25.services.GoogleAdsRow", 2},
      {"google.ads.googleads.v25.errors.GoogleAdsFailure", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectEveryRoundTrips(c.name, c.depth);
  }
}

// Every message type of the set, one level deep.
TEST(GoogleAdsJson, EveryMessageTypeKeepsEveryField) {
  int types = 0;
  for (const auto& path : AllInstalledSchemaFiles()) {
    const auto* file = pb::DescriptorPool::generated_pool()->FindFileByName(path);
    ASSERT_NE(file, nullptr) << path;
    ForEachMessage(*file, [&](const Descriptor& d) {
      ++types;
      ExpectEveryRoundTrips(d.full_name(), 1);
    });
    if (HasFailure()) return;
  }
  EXPECT_EQ(types, 2048);
}

std::string ToJson(const Message& message) {
  std::string json;
  EXPECT_TRUE(pb::util::MessageToJsonString(message, &json).ok()) << message.GetTypeName();
  return json;
}

TEST(GoogleAdsJson, NamesAndPresence) {
  namespace services = google::ads::googleads::v25::services;
  namespace common = google::ads::googleads::v25::common;
  namespace resources = google::ads::googleads::v25::resources;

  services::MutateCampaignCriteriaRequest request;
  request.set_customer_id("1234567890");
  request.add_operations()->set_remove("customers/1234567890/campaignCriteria/1~2");
  request.set_partial_failure(true);
  request.set_validate_only(true);
  request.set_response_content_type(google::ads::googleads::v25::enums::ResponseContentTypeEnum::MUTABLE_RESOURCE);
  EXPECT_EQ(ToJson(request),
            R"({"customerId":"1234567890","operations":[{"remove":"customers/1234567890/campaignCriteria/1~2"}],)"
            R"("partialFailure":true,"validateOnly":true,"responseContentType":"MUTABLE_RESOURCE"})");
  // Proto field names are accepted as well.
  services::MutateCampaignCriteriaRequest parsed;
  ASSERT_TRUE(pb::util::JsonStringToMessage(R"({"customer_id":"1","validate_only":true})", &parsed).ok());
  EXPECT_EQ(parsed.customer_id(), "1");
  EXPECT_TRUE(parsed.validate_only());

  // A field with presence set to zero is printed and stays present; one
  // without presence cannot be told from unset and is not printed.
  common::Metrics metrics;
  metrics.set_clicks(0);
  metrics.set_publisher_organic_clicks(0);
  std::string json = ToJson(metrics);
  EXPECT_EQ(json, R"({"clicks":"0"})");
  common::Metrics decoded;
  ASSERT_TRUE(pb::util::JsonStringToMessage(json, &decoded).ok());
  EXPECT_TRUE(decoded.has_clicks());

  // A number the enumeration does not declare survives as a number.
  resources::Campaign campaign;
  campaign.set_status(static_cast<google::ads::googleads::v25::enums::CampaignStatusEnum_CampaignStatus>(99));
  json = ToJson(campaign);
  EXPECT_EQ(json, R"({"status":99})");
  resources::Campaign campaign_back;
  ASSERT_TRUE(pb::util::JsonStringToMessage(json, &campaign_back).ok());
  EXPECT_EQ(campaign_back.status(), 99);
}

}  // namespace
}  // namespace corvane::googleads::testing
