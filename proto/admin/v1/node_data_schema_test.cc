// Checks the node-data half of the version-1 admin schema against a golden
// table (testdata/node_data_golden.txt) that was written from the schema's
// documentation, not from the .proto file: names and order of the top-level
// messages, every nested type, every field with its number, type, label,
// oneof, presence, behaviours, reference and deprecation, the enumerations with
// their values, reserved numbers and names, and resource descriptors.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "admin/v1/edge_resolve_insight_dimensions.pb.h"
#include "admin/v1/node_manager_service.pb.h"
#include "lib/protojson/print.h"
#include "lib/prototest/golden_table.h"

namespace corvane::admin::v1alpha {
namespace {

namespace pb = ::google::protobuf;
namespace golden = lib::prototest::golden;
using golden::GoldenType;

constexpr std::string_view kNodeManagerFile = "admin/v1/node_manager_service.proto";
constexpr golden::GoldenSchema kSchema{"corvane.admin.v1alpha.", kNodeManagerFile, "proto/admin/v1/testdata"};

constexpr std::string_view kDimensionsFile = "admin/v1/edge_resolve_insight_dimensions.proto";
constexpr int kNodeDataMessages = 283;

const pb::FileDescriptor* NodeManagerFile() {
  return pb::DescriptorPool::generated_pool()->FindFileByName(std::string(kNodeManagerFile));
}

const std::vector<GoldenType>& Golden() {
  static const std::vector<GoldenType> golden = golden::LoadGolden(kSchema, {"node_data_golden.txt"});
  return golden;
}

TEST(NodeDataSchemaTest, TopLevelTypesStandInTheTableOrder) {
  golden::ExpectTopLevelPositions(kSchema, Golden());
  int messages = 0;
  for (const GoldenType& t : Golden()) messages += t.index && t.kind == "message";
  const auto* pool = pb::DescriptorPool::generated_pool();
  EXPECT_EQ(messages, kNodeDataMessages);
  EXPECT_EQ(NodeManagerFile()->enum_type_count(), 20);
  const pb::FileDescriptor* dims = pool->FindFileByName(std::string(kDimensionsFile));
  ASSERT_NE(dims, nullptr);
  EXPECT_EQ(dims->message_type_count(), 0);
  EXPECT_EQ(dims->enum_type_count(), 4);
  EXPECT_EQ(dims->dependency_count(), 0);
}

TEST(NodeDataSchemaTest, EveryTypeMatchesTheTable) { golden::ExpectTypesMatch(kSchema, Golden()); }

TEST(NodeDataSchemaTest, NestedTypesStandInTheTableOrder) { golden::ExpectNestedOrder(kSchema, Golden()); }

std::vector<int> IndexPath(const pb::Descriptor* d) {
  std::vector<int> path = d->containing_type() ? IndexPath(d->containing_type()) : std::vector<int>{};
  path.push_back(d->index());
  return path;
}

std::vector<int> IndexPath(const pb::EnumDescriptor* e) {
  std::vector<int> path = e->containing_type() ? IndexPath(e->containing_type()) : std::vector<int>{};
  path.push_back(e->index());
  return path;
}

std::vector<std::string> NestedNames(const pb::Descriptor* d) {
  std::vector<std::string> names;
  for (int i = 0; i < d->nested_type_count(); ++i) names.push_back(d->nested_type(i)->name());
  return names;
}

TEST(NodeDataSchemaTest, MapEntriesAndIndexPaths) {
  using V = std::vector<std::string>;
  EXPECT_EQ(NestedNames(Audience::descriptor()),
            (V{"IdentifierInsights", "QueryConfig", "MatchedConfig", "AnnotationsEntry", "Activation"}));
  EXPECT_EQ(NestedNames(EventSchema::descriptor()), (V{"AnnotationsEntry", "Schema"}));
  EXPECT_EQ(NestedNames(DatahubProvider::descriptor()), (V{"EIDMapping", "PrefixEidMappingEntry"}));
  EXPECT_EQ(NestedNames(Source::descriptor()), (V{"AnnotationsEntry"}));
  EXPECT_EQ(NestedNames(MetaCapiEventActivation::descriptor()), (V{"FieldMappingsEntry"}));
  EXPECT_EQ(NestedNames(BatchTriggerDestinationExportsResponse::descriptor()), (V{"FailedRequestsEntry"}));

  using P = std::vector<int>;
  EXPECT_EQ(IndexPath(GetAudienceRequest::descriptor()), P{0});
  EXPECT_EQ(IndexPath(Audience::Activation::descriptor()), (P{9, 4}));
  EXPECT_EQ(IndexPath(LookalikeAudienceModel::Result::Error::descriptor()), (P{10, 1, 2}));
  EXPECT_EQ(IndexPath(ListEdgeResolveInsightsRequest::descriptor()), P{265});
  EXPECT_EQ(IndexPath(ListEdgeResolveInsightsRequest::View_descriptor()), (P{265, 0}));
  EXPECT_EQ(IndexPath(ListProfileCompositionInsightsResponse::NeighborIdentifierTypeInsights::descriptor()),
            (P{282, 1}));
  EXPECT_EQ(IndexPath(AdProductStatus_descriptor()), P{7});
  EXPECT_EQ(IndexPath(SDKBuild::Config::EidDelivery_descriptor()).back(), 1);
  EXPECT_EQ(IndexPath(SDKBuild::Config::GeoRouting_descriptor()).back(), 0);
  EXPECT_EQ(SDKBuild::Config::descriptor()->index(), 0);
}

// The run-time enumeration table lists the top-level enumerations, then the
// nested ones message by message in a depth-first walk, a message's own
// enumerations before those of its nested messages.
void WalkEnums(const pb::Descriptor* d, std::vector<const pb::EnumDescriptor*>& out) {
  for (int i = 0; i < d->enum_type_count(); ++i) out.push_back(d->enum_type(i));
  for (int i = 0; i < d->nested_type_count(); ++i) WalkEnums(d->nested_type(i), out);
}

TEST(NodeDataSchemaTest, EnumerationTableHoldsEveryEnumerationOnce) {
  const pb::FileDescriptor* file = NodeManagerFile();
  std::vector<const pb::EnumDescriptor*> table;
  for (int i = 0; i < file->enum_type_count(); ++i) table.push_back(file->enum_type(i));
  for (int i = 0; i < file->message_type_count(); ++i) WalkEnums(file->message_type(i), table);
  ASSERT_EQ(table.size(), 79u);
  auto entry = [&](const pb::EnumDescriptor* e) { return std::find(table.begin(), table.end(), e) - table.begin(); };
  EXPECT_EQ(entry(ListEdgeResolveInsightsRequest::View_descriptor()), 66);
  EXPECT_EQ(entry(SDKBuild::Config::EidDelivery_descriptor()), 74);

  // Messages of the node data that carry a oneof or a field with explicit presence.
  int with_oneofs = 0;
  std::function<void(const pb::Descriptor*)> count = [&](const pb::Descriptor* d) {
    if (d->oneof_decl_count() > 0) ++with_oneofs;
    for (int i = 0; i < d->nested_type_count(); ++i) count(d->nested_type(i));
  };
  for (int i = 0; i < kNodeDataMessages; ++i) count(file->message_type(i));
  EXPECT_EQ(with_oneofs, 26);
}

TEST(NodeDataSchemaTest, ImportsInOrder) {
  const pb::FileDescriptor* file = NodeManagerFile();
  std::vector<std::string> got;
  for (int i = 0; i < file->dependency_count(); ++i) got.push_back(file->dependency(i)->name());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "fabric/lang.proto", "google/api/annotations.proto", "google/api/client.proto",
                     "google/api/field_behavior.proto", "google/api/resource.proto",
                     "google/longrunning/operations.proto", "google/protobuf/descriptor.proto",
                     "google/protobuf/duration.proto", "google/protobuf/empty.proto",
                     "google/protobuf/struct.proto", "google/protobuf/timestamp.proto",
                     "google/protobuf/wrappers.proto", "google/rpc/status.proto", "google/type/date.proto",
                     "reports/reports.proto"}));
  EXPECT_EQ(file->package(), "corvane.admin.v1alpha");
  EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
}

std::string Json(const pb::Message& m) {
  auto out = lib::protojson::PrintCompact(m);
  EXPECT_TRUE(out.has_value()) << out.error().Message();
  return out.value_or("");
}

TEST(NodeDataSchemaTest, JsonForms) {
  struct Case {
    std::string what;
    std::function<std::string()> print;
    std::string want;
  };
  const Case cases[] = {
      {"presence field set to its zero value",
       [] {
         EdgeResolveInsightRow row;
         row.set_corvane_resolver_identifier_type_prefix("");
         return Json(row);
       },
       R"({"corvane_resolver_identifier_type_prefix":""})"},
      {"presence field unset", [] { return Json(EdgeResolveInsightRow()); }, "{}"},
      {"presence bool set to false",
       [] {
         SalesAgentIntegration s;
         s.set_enabled(false);
         return Json(s);
       },
       R"({"enabled":false})"},
      {"plain bool false", [] {
         Activation a;
         a.set_enabled(false);
         return Json(a);
       },
       "{}"},
      {"int64 prints as a string, int32 as a number",
       [] {
         ListEdgeResolveInsightsResponse r;
         r.set_total_size(5);
         ListAudiencesResponse a;
         a.set_total_size(5);
         return Json(r) + Json(a);
       },
       R"({"total_size":"5"}{"total_size":5})"},
      {"unknown enumeration number",
       [] {
         Partner p;
         p.set_state(static_cast<Partner::State>(10));
         return Json(p);
       },
       R"({"state":10})"},
      {"value names keep their case; unknown numbers stay in lists",
       [] {
         AwsRole r;
         r.add_use_cases(AwsRole::Source);
         r.add_use_cases(static_cast<AwsRole::UseCase>(7));
         r.add_use_cases(AwsRole::Cleanroom);
         return Json(r);
       },
       R"({"use_cases":["Source",7,"Cleanroom"]})"},
      {"32-bit float",
       [] {
         Source s;
         s.set_rejection_threshold(0.1f);
         return Json(s);
       },
       R"({"rejection_threshold":0.1})"},
      {"declaration order, not number order",
       [] {
         OAuthMetadata m;
         m.set_redirect_token("r");
         m.set_authorization_error("e");
         return Json(m);
       },
       R"({"authorization_error":"e","redirect_token":"r"})"},
      {"fieldless oneof case",
       [] {
         Cleanroom::Config c;
         c.mutable_activation_config();
         return Json(c);
       },
       R"({"activation_config":{}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.print(), c.want) << c.what;
}

}  // namespace
}  // namespace corvane::admin::v1alpha
