// Checks the sell-side half of the node manager's schema and the organisation
// manager's schema against golden tables written from the schema's
// documentation (testdata/sell_side_golden.txt, testdata/organization_golden.txt,
// read together with the node-data table), the documented figures of both
// files as a whole, and the wire and JSON forms that the documentation calls
// out.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <google/api/field_behavior.pb.h>
#include <google/api/resource.pb.h>
#include <google/longrunning/operations.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/organization_manager_service.pb.h"
#include "lib/protojson/print.h"
#include "lib/prototest/golden_table.h"
#include "lib/prototest/schema_table.h"

namespace corvane::admin::v1alpha {
namespace {

namespace pb = ::google::protobuf;
namespace golden = lib::prototest::golden;
using golden::GoldenType;

constexpr std::string_view kNodeManagerFile = "admin/v1/node_manager_service.proto";
constexpr golden::GoldenSchema kSchema{"corvane.admin.v1alpha.", kNodeManagerFile, "proto/admin/v1/testdata"};

constexpr std::string_view kOrganizationFile = "admin/v1/organization_manager_service.proto";

// The node-data table comes first: it lists the enumerations nested in
// sell-side messages.
const std::vector<GoldenType>& Golden() {
  static const std::vector<GoldenType> golden =
      golden::LoadGolden(kSchema, {"node_data_golden.txt", "sell_side_golden.txt", "organization_golden.txt"});
  return golden;
}

TEST(SellSideSchemaTest, EveryTypeMatchesTheTables) { golden::ExpectTypesMatch(kSchema, Golden()); }

TEST(SellSideSchemaTest, TopLevelMessagesStandInTheTableOrder) {
  golden::ExpectTopLevelPositions(kSchema, Golden());
  std::map<std::string, int> top_level;  // per file
  for (const GoldenType& t : Golden()) top_level[t.file] += t.index && t.kind == "message";
  EXPECT_EQ(top_level[std::string(kNodeManagerFile)], 521);
  EXPECT_EQ(top_level[std::string(kOrganizationFile)], 62);
}

TEST(SellSideSchemaTest, NestedTypesStandInTheTableOrder) { golden::ExpectNestedOrder(kSchema, Golden()); }

// Figures of a whole file, counted over every message and field.
struct Figures {
  int top_level_messages = 0;
  int messages = 0;  // map entries included
  int map_entries = 0;
  int enums = 0;
  int methods = 0;
  std::map<std::string, int> behaviours;
  int type_references = 0;
  int child_references = 0;
  int presence_fields = 0;
  int oneofs = 0;  // real ones
  int oneof_members = 0;
  int messages_with_oneof_cases = 0;  // of real or hidden (presence) oneofs
  int map_fields = 0;
  int typed_fields = 0;  // of message or enumeration type, map entries included
  int resources = 0;
  int resources_with_plural = 0;
  int deprecated_fields = 0;
  int deprecated_messages = 0;
  int deprecated_values = 0;
  int deprecated_methods = 0;
  int messages_with_reserved_numbers = 0;
  int messages_with_reserved_names = 0;

  bool operator==(const Figures&) const = default;
};

void CountEnum(const pb::EnumDescriptor* e, Figures& f) {
  ++f.enums;
  for (int i = 0; i < e->value_count(); ++i) f.deprecated_values += e->value(i)->options().deprecated();
}

void CountMessage(const pb::Descriptor* d, Figures& f) {
  ++f.messages;
  f.map_entries += d->options().map_entry();
  f.deprecated_messages += d->options().deprecated();
  f.messages_with_reserved_numbers += d->reserved_range_count() > 0;
  f.messages_with_reserved_names += d->reserved_name_count() > 0;
  f.messages_with_oneof_cases += d->oneof_decl_count() > 0;
  f.oneofs += d->real_oneof_decl_count();
  if (d->options().HasExtension(google::api::resource)) {
    ++f.resources;
    f.resources_with_plural += !d->options().GetExtension(google::api::resource).plural().empty();
  }
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* field = d->field(i);
    for (int b : field->options().GetRepeatedExtension(google::api::field_behavior)) {
      ++f.behaviours[google::api::FieldBehavior_Name(static_cast<google::api::FieldBehavior>(b))];
    }
    if (field->options().HasExtension(google::api::resource_reference)) {
      const auto& r = field->options().GetExtension(google::api::resource_reference);
      ++(r.child_type().empty() ? f.type_references : f.child_references);
    }
    f.presence_fields += field->has_optional_keyword();
    f.oneof_members += field->real_containing_oneof() != nullptr;
    f.map_fields += field->is_map();
    f.typed_fields += field->message_type() != nullptr || field->enum_type() != nullptr;
    f.deprecated_fields += field->options().deprecated();
  }
  for (int i = 0; i < d->enum_type_count(); ++i) CountEnum(d->enum_type(i), f);
  for (int i = 0; i < d->nested_type_count(); ++i) CountMessage(d->nested_type(i), f);
}

Figures Count(std::string_view file_name) {
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(std::string(file_name));
  Figures f;
  if (file == nullptr) return f;
  f.top_level_messages = file->message_type_count();
  for (int i = 0; i < file->enum_type_count(); ++i) CountEnum(file->enum_type(i), f);
  for (int i = 0; i < file->message_type_count(); ++i) CountMessage(file->message_type(i), f);
  for (int s = 0; s < file->service_count(); ++s) {
    for (int i = 0; i < file->service(s)->method_count(); ++i) {
      ++f.methods;
      f.deprecated_methods += file->service(s)->method(i)->options().deprecated();
    }
  }
  return f;
}

std::string Describe(const Figures& f) {
  std::string out;
  auto add = [&](std::string_view name, int value) { out += std::string(name) + "=" + std::to_string(value) + " "; };
  add("top_level_messages", f.top_level_messages);
  add("messages", f.messages);
  add("map_entries", f.map_entries);
  add("enums", f.enums);
  add("methods", f.methods);
  for (const auto& [b, n] : f.behaviours) add(b, n);
  add("type_references", f.type_references);
  add("child_references", f.child_references);
  add("presence_fields", f.presence_fields);
  add("oneofs", f.oneofs);
  add("oneof_members", f.oneof_members);
  add("messages_with_oneof_cases", f.messages_with_oneof_cases);
  add("map_fields", f.map_fields);
  add("typed_fields", f.typed_fields);
  add("resources", f.resources);
  add("resources_with_plural", f.resources_with_plural);
  add("deprecated_fields", f.deprecated_fields);
  add("deprecated_messages", f.deprecated_messages);
  add("deprecated_values", f.deprecated_values);
  add("deprecated_methods", f.deprecated_methods);
  add("messages_with_reserved_numbers", f.messages_with_reserved_numbers);
  add("messages_with_reserved_names", f.messages_with_reserved_names);
  return out;
}

// The documented figures of each file as a whole: they check the node-data
// and sell-side halves together, beyond what either table holds.
TEST(SellSideSchemaTest, WholeFileFigures) {
  Figures node_manager{
      .top_level_messages = 521,
      .messages = 649,
      .map_entries = 8,
      .enums = 79,
      .methods = 244,
      .behaviours = {{"REQUIRED", 427},
                     {"OUTPUT_ONLY", 797},
                     {"OPTIONAL", 402},
                     {"IDENTIFIER", 23},
                     {"INPUT_ONLY", 11},
                     {"IMMUTABLE", 8}},
      .type_references = 171,
      .child_references = 9,
      .presence_fields = 39,
      .oneofs = 24,
      .oneof_members = 65,
      .messages_with_oneof_cases = 41,
      .map_fields = 8,
      .typed_fields = 728,
      .resources = 53,
      .resources_with_plural = 16,
      .deprecated_fields = 21,
      .deprecated_messages = 6,
      .deprecated_values = 8,
      .deprecated_methods = 4,
      .messages_with_reserved_numbers = 35,
      .messages_with_reserved_names = 10,
  };
  Figures organization{
      .top_level_messages = 62,
      .messages = 72,
      .map_entries = 3,
      .enums = 4,
      .methods = 36,
      .behaviours = {{"REQUIRED", 48},
                     {"OUTPUT_ONLY", 55},
                     {"OPTIONAL", 30},
                     {"IDENTIFIER", 5},
                     {"INPUT_ONLY", 3},
                     {"IMMUTABLE", 5}},
      .type_references = 30,
      .child_references = 1,
      .presence_fields = 1,
      .oneofs = 0,
      .oneof_members = 0,
      .messages_with_oneof_cases = 1,
      .map_fields = 3,
      .typed_fields = 65,
      .resources = 6,
      .resources_with_plural = 5,
      .deprecated_fields = 0,
      .deprecated_messages = 0,
      .deprecated_values = 1,
      .deprecated_methods = 0,
      .messages_with_reserved_numbers = 6,
      .messages_with_reserved_names = 3,
  };
  EXPECT_EQ(Describe(Count(kNodeManagerFile)), Describe(node_manager));
  EXPECT_EQ(Describe(Count(kOrganizationFile)), Describe(organization));
}

TEST(SellSideSchemaTest, OrganizationFileShapeAndService) {
  lib::prototest::ExpectFileShape({
      .file = std::string(kOrganizationFile),
      .package = "corvane.admin.v1alpha",
      .imports = {"admin/v1/node_manager_service.proto", "google/api/field_behavior.proto",
                  "google/api/resource.proto", "google/longrunning/operations.proto",
                  "google/protobuf/descriptor.proto", "google/protobuf/duration.proto",
                  "google/protobuf/empty.proto", "google/protobuf/struct.proto",
                  "google/protobuf/timestamp.proto"},
      .messages = 69,
      .map_entries = 3,
      .enums = 4,
      .services = 1,
      .methods = 36,
  });
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(std::string(kOrganizationFile));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->enum_type_count(), 0);
  const pb::ServiceDescriptor* service = file->service(0);
  EXPECT_EQ(service->full_name(), "corvane.admin.v1alpha.OrganizationManager");

  // The long-running methods, and the result and metadata types they declare.
  struct LongRunning {
    std::string response, metadata;
  };
  const std::map<std::string, LongRunning> long_running = {
      {"RefreshMaterializationCache", {"RefreshMaterializationCacheResponse", "RefreshMaterializationCacheMetadata"}},
      {"SyncSuppressions", {"SyncSuppressionsResponse", "SyncSuppressionsMetadata"}},
      {"SynchronizeNode", {"SynchronizeNodeResponse", "SynchronizeNodeMetadata"}},
      {"DisableNodeDeletionProtection", {"SynchronizeNodeResponse", "SynchronizeNodeMetadata"}},
      {"SynchronizeNodeOutputs", {"SynchronizeNodeOutputsResponse", "SynchronizeNodeOutputsMetadata"}},
  };
  std::map<std::string, LongRunning> got;
  for (int i = 0; i < service->method_count(); ++i) {
    const pb::MethodDescriptor* m = service->method(i);
    EXPECT_FALSE(m->client_streaming() || m->server_streaming()) << m->name();
    EXPECT_FALSE(m->options().deprecated()) << m->name();
    bool returns_operation = m->output_type()->full_name() == "google.longrunning.Operation";
    bool has_info = m->options().HasExtension(google::longrunning::operation_info);
    EXPECT_EQ(returns_operation, has_info) << m->name();
    if (!has_info) continue;
    const auto& info = m->options().GetExtension(google::longrunning::operation_info);
    got[m->name()] = {info.response_type(), info.metadata_type()};
    EXPECT_EQ(m->file()->FindMessageTypeByName(info.response_type()) != nullptr, true) << m->name();
    EXPECT_EQ(m->file()->FindMessageTypeByName(info.metadata_type()) != nullptr, true) << m->name();
  }
  ASSERT_EQ(got.size(), long_running.size());
  for (const auto& [name, want] : long_running) {
    EXPECT_EQ(got[name].response, want.response) << name;
    EXPECT_EQ(got[name].metadata, want.metadata) << name;
  }
  EXPECT_EQ(service->method(0)->name(), "GetOrganization");
  EXPECT_EQ(service->method(35)->name(), "DeleteBuyer");
}

std::string Json(const pb::Message& m) {
  auto out = lib::protojson::PrintCompact(m);
  EXPECT_TRUE(out.has_value()) << out.error().Message();
  return out.value_or("");
}

TEST(SellSideSchemaTest, JsonForms) {
  struct Case {
    std::string what;
    std::function<std::string()> print;
    std::string want;
  };
  const Case cases[] = {
      {"sample rate set to 0 is present",
       [] {
         SDKBuild::Config c;
         c.set_prebid_analytics_sample(0);
         return Json(c);
       },
       R"({"prebid_analytics_sample":0})"},
      {"sample rate unset is absent", [] { return Json(SDKBuild::Config()); }, "{}"},
      {"the other rate likewise, and a plain switch set to false is absent",
       [] {
         SDKBuild::Config c;
         c.set_analytics_sample(0);
         c.set_enable_analytics(false);
         return Json(c);
       },
       R"({"analytics_sample":0})"},
      {"declaration order: breakdown after expression, before the lower numbers",
       [] {
         AudienceEstimate e;
         e.set_cluster_count(12);
         e.set_breakdown(AudienceEstimate::ID_TYPE);
         e.set_audience("nodes/n/audiences/a");
         return Json(e);
       },
       R"({"audience":"nodes/n/audiences/a","breakdown":"ID_TYPE","cluster_count":"12"})"},
      {"seller names right after the seller",
       [] {
         SentMediaBuy b;
         b.set_status_reason("r");
         b.add_seller_domains("d");
         b.set_idempotency_key("k");
         b.set_seller("nodes/s");
         return Json(b);
       },
       R"({"seller":"nodes/s","seller_domains":["d"],"idempotency_key":"k","status_reason":"r"})"},
      {"delivery indicator of 0 is present, an absent GAM order id is not",
       [] {
         CampaignInsightOrder o;
         o.set_delivery_indicator(0);
         MediaBuy b;
         return Json(o) + Json(b);
       },
       R"({"delivery_indicator":0}{})"},
      {"oneof: the last member set wins",
       [] {
         GamCustomCriteriaNode n;
         n.mutable_key_value()->set_gam_key_id(7);
         n.mutable_set()->set_logical_operator("AND");
         return Json(n);
       },
       R"({"set":{"logical_operator":"AND"}})"},
      {"maps print as objects",
       [] {
         GetFilterValuesResponse r;
         (*r.mutable_fields())["os"].add_values("linux");
         ReportMetadata m;
         (*m.mutable_filters())["country"] = "DE";
         return Json(r) + Json(m);
       },
       R"({"fields":{"os":{"values":["linux"]}}}{"filters":{"country":"DE"}})"},
      {"a reserved or undeclared enumeration number prints as the number",
       [] {
         Node n;
         n.set_state(static_cast<Node::State>(1));
         Buyer b;
         b.add_capabilities(static_cast<Buyer::Capability>(1));
         b.add_capabilities(Buyer::CAPABILITY_SALES_AGENT_DIRECT);
         return Json(n) + Json(b);
       },
       R"({"state":1}{"capabilities":[1,"CAPABILITY_SALES_AGENT_DIRECT"]})"},
      {"deprecated values print by name",
       [] {
         SDKBuild b;
         b.set_status(static_cast<SDKBuild::Status>(4));  // FAILED
         Node n;
         n.set_node_kind(static_cast<Node::NodeKind>(4));  // PAIR
         return Json(b) + Json(n);
       },
       R"({"status":"FAILED"}{"node_kind":"PAIR"})"},
      {"presence string of the organisation file",
       [] {
         AudienceSemanticSearchRequest r;
         r.set_sync_status("");
         AudienceMatch m;
         m.set_sync_status("");
         return Json(r) + Json(m);
       },
       R"({"sync_status":""}{})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.print(), c.want) << c.what;
}

// Bytes of a field with the given number and a varint value.
std::string VarintField(int number, uint64_t value) {
  std::string out;
  pb::io::StringOutputStream stream(&out);
  pb::io::CodedOutputStream coded(&stream);
  coded.WriteTag(static_cast<uint32_t>(number) << 3);
  coded.WriteVarint64(value);
  coded.Trim();
  return out;
}

TEST(SellSideSchemaTest, WireForms) {
  // Fieldless messages encode to nothing and still are distinct types.
  EXPECT_EQ(SetSalesAgentDirectBuyerAudienceTargetingResponse().SerializeAsString(), "");
  EXPECT_EQ(TriggerDestinationGamEntitiesImportResponse().SerializeAsString(), "");
  EXPECT_NE(SetAdvertiserGamMappingResponse::descriptor(), UnsetAdvertiserGamMappingResponse::descriptor());

  // Presence: a sample rate of 0 is written, an unset one is not; the same for
  // the parent id of an ad unit.
  SDKBuild::Config config;
  config.set_prebid_analytics_sample(0);
  EXPECT_EQ(config.SerializeAsString(), std::string("\x59\0\0\0\0\0\0\0\0", 9));  // field 11, fixed64
  GamAdUnit unit;
  unit.set_gam_parent_ad_unit_id(0);
  EXPECT_EQ(unit.SerializeAsString(), VarintField(3, 0));
  unit.clear_gam_parent_ad_unit_id();
  EXPECT_EQ(unit.SerializeAsString(), "");

  // Reserved and undeclared numbers survive a decode and re-encode.
  for (const auto& [message, bytes] : std::vector<std::pair<const pb::Message*, std::string>>{
           {&LiftMetrics::default_instance(), VarintField(13, 4) + VarintField(5, 9)},
           {&MediaBuy::default_instance(), VarintField(17, 1)},
           {&ListGamCustomTargetingKeysRequest::default_instance(), VarintField(3, 2)},
           {&EdgeDataLocation::default_instance(), VarintField(2, 1)},
           {&CreateAudienceEstimateRequest::default_instance(), VarintField(1, 3)},
       }) {
    std::unique_ptr<pb::Message> m(message->New());
    ASSERT_TRUE(m->ParseFromString(bytes)) << message->GetTypeName();
    EXPECT_EQ(m->SerializeAsString(), bytes) << message->GetTypeName();
  }

  // Breakdown (11) is declared fourth but written after destination insights (10).
  AudienceEstimate estimate;
  estimate.set_breakdown(AudienceEstimate::DESTINATION);
  estimate.add_destination_insights()->set_count(1);
  std::string wire = estimate.SerializeAsString();
  EXPECT_EQ(wire.back(), '\x02');           // DESTINATION
  EXPECT_EQ(wire[wire.size() - 2], '\x58');  // field 11, varint

  // Repeated enumerations are written packed and read in either form.
  Buyer unpacked;
  ASSERT_TRUE(unpacked.ParseFromString(VarintField(10, 2) + VarintField(10, 3)));
  ASSERT_EQ(unpacked.capabilities_size(), 2);
  EXPECT_EQ(unpacked.SerializeAsString(), std::string("\x52\x02\x02\x03", 4));
}

}  // namespace
}  // namespace corvane::admin::v1alpha
