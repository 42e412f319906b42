// Checks the node-data half of the version-1 admin schema against a golden
// table (testdata/node_data_golden.txt) that was written from the schema's
// documentation, not from the .proto file: names and order of the top-level
// messages, every nested type, every field with its number, type, label,
// oneof, presence, behaviours, reference and deprecation, the enumerations with
// their values, reserved numbers and names, and resource descriptors.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <google/api/field_behavior.pb.h>
#include <google/api/resource.pb.h>
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "admin/v1/edge_resolve_insight_dimensions.pb.h"
#include "admin/v1/node_manager_service.pb.h"
#include "lib/protojson/print.h"

namespace corvane::admin::v1alpha {
namespace {

namespace pb = ::google::protobuf;

constexpr std::string_view kPackage = "corvane.admin.v1alpha.";
constexpr std::string_view kNodeManagerFile = "admin/v1/node_manager_service.proto";
constexpr std::string_view kDimensionsFile = "admin/v1/edge_resolve_insight_dimensions.proto";
constexpr int kNodeDataMessages = 283;

const pb::FileDescriptor* NodeManagerFile() {
  return pb::DescriptorPool::generated_pool()->FindFileByName(std::string(kNodeManagerFile));
}

std::string Strip(std::string_view full_name) {
  if (full_name.starts_with(kPackage)) full_name.remove_prefix(kPackage.size());
  return std::string(full_name);
}

// One type of the golden table: its header and its attribute lines.
struct GoldenType {
  std::string kind;  // "message" or "enum"
  std::string name;  // relative to the package
  std::string file;
  std::optional<int> index;  // position among the file's top-level types
  std::vector<std::string> lines;
};

std::vector<GoldenType> LoadGolden() {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/proto/admin/v1/testdata/node_data_golden.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::vector<GoldenType> types;
  std::string file(kNodeManagerFile);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with("#")) continue;
    if (line.starts_with("file ")) {
      file = line.substr(5);
      continue;
    }
    if (line.starts_with("  ")) {
      EXPECT_FALSE(types.empty()) << line;
      if (!types.empty()) types.back().lines.push_back(line.substr(2));
      continue;
    }
    std::istringstream words(line);
    GoldenType t;
    std::string at;
    words >> t.kind >> t.name >> at;
    t.file = file;
    if (at.starts_with("@")) t.index = std::stoi(at.substr(1));
    types.push_back(std::move(t));
  }
  return types;
}

const std::vector<GoldenType>& Golden() {
  static const std::vector<GoldenType> golden = LoadGolden();
  return golden;
}

std::string Parent(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(0, dot);
}

std::string FieldTypeName(const pb::FieldDescriptor* f) {
  if (f->message_type() != nullptr) return Strip(f->message_type()->full_name());
  if (f->enum_type() != nullptr) return Strip(f->enum_type()->full_name());
  return f->type_name();
}

std::string RenderField(const pb::FieldDescriptor* f) {
  std::string label = f->is_map() ? "map" : f->is_repeated() ? "repeated" : "single";
  std::string type = f->is_map() ? "map<" + FieldTypeName(f->message_type()->map_key()) + "," +
                                       FieldTypeName(f->message_type()->map_value()) + ">"
                                 : FieldTypeName(f);
  const pb::OneofDescriptor* oneof = f->real_containing_oneof();
  std::string behaviours;
  for (int b : f->options().GetRepeatedExtension(google::api::field_behavior)) {
    if (!behaviours.empty()) behaviours += ",";
    behaviours += google::api::FieldBehavior_Name(static_cast<google::api::FieldBehavior>(b));
  }
  std::string reference = "-";
  if (f->options().HasExtension(google::api::resource_reference)) {
    const auto& r = f->options().GetExtension(google::api::resource_reference);
    reference = r.child_type().empty() ? "type:" + r.type() : "child:" + r.child_type();
  }
  std::ostringstream out;
  out << "field " << f->name() << " " << f->number() << " " << label << " " << type << " "
      << (oneof ? oneof->name() : "-") << " " << (f->has_optional_keyword() ? "presence" : "-") << " "
      << (behaviours.empty() ? "-" : behaviours) << " " << reference << " "
      << (f->options().deprecated() ? "deprecated" : "-");
  return out.str();
}

// Reserved ranges as closed intervals, one number each as the table lists
// them; a range of several numbers shows as a-b, which the table never holds.
std::string RenderReserved(const std::vector<std::pair<int, int>>& ranges) {
  std::string out = "reserved";
  for (auto [first, last] : ranges) {
    out += " " + std::to_string(first);
    if (last != first) out += "-" + std::to_string(last);
  }
  return out;
}

std::vector<std::string> RenderMessage(const pb::Descriptor* d) {
  std::vector<std::string> lines;
  if (d->options().HasExtension(google::api::resource)) {
    const auto& r = d->options().GetExtension(google::api::resource);
    std::string line = "resource " + r.type();
    for (const auto& p : r.pattern()) line += " " + p;
    if (!r.plural().empty() || !r.singular().empty()) line += " " + r.plural() + " " + r.singular();
    lines.push_back(line);
  }
  if (d->options().deprecated()) lines.push_back("deprecated");
  if (d->reserved_range_count() > 0) {
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < d->reserved_range_count(); ++i) {
      ranges.emplace_back(d->reserved_range(i)->start, d->reserved_range(i)->end - 1);  // end exclusive
    }
    lines.push_back(RenderReserved(ranges));
  }
  if (d->reserved_name_count() > 0) {
    std::string line = "reserved_names";
    for (int i = 0; i < d->reserved_name_count(); ++i) line += " " + d->reserved_name(i);
    lines.push_back(line);
  }
  for (int i = 0; i < d->field_count(); ++i) lines.push_back(RenderField(d->field(i)));
  return lines;
}

std::vector<std::string> RenderEnum(const pb::EnumDescriptor* e) {
  std::vector<std::string> lines;
  if (e->options().deprecated()) lines.push_back("deprecated");
  if (e->reserved_range_count() > 0) {
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < e->reserved_range_count(); ++i) {
      ranges.emplace_back(e->reserved_range(i)->start, e->reserved_range(i)->end);  // end inclusive
    }
    lines.push_back(RenderReserved(ranges));
  }
  for (int i = 0; i < e->value_count(); ++i) {
    const pb::EnumValueDescriptor* v = e->value(i);
    lines.push_back("value " + v->name() + " " + std::to_string(v->number()) +
                    (v->options().deprecated() ? " deprecated" : ""));
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(NodeDataSchemaTest, TopLevelTypesStandInTheTableOrder) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  int messages = 0;
  for (const GoldenType& t : Golden()) {
    if (!t.index) continue;
    const pb::FileDescriptor* file = pool->FindFileByName(t.file);
    ASSERT_NE(file, nullptr) << t.file;
    if (t.kind == "message") {
      ++messages;
      ASSERT_LT(*t.index, file->message_type_count()) << t.name;
      EXPECT_EQ(Strip(file->message_type(*t.index)->full_name()), t.name) << "message @" << *t.index;
    } else {
      ASSERT_LT(*t.index, file->enum_type_count()) << t.name;
      EXPECT_EQ(Strip(file->enum_type(*t.index)->full_name()), t.name) << "enum @" << *t.index;
    }
  }
  EXPECT_EQ(messages, kNodeDataMessages);
  EXPECT_EQ(NodeManagerFile()->enum_type_count(), 20);
  const pb::FileDescriptor* dims = pool->FindFileByName(std::string(kDimensionsFile));
  ASSERT_NE(dims, nullptr);
  EXPECT_EQ(dims->message_type_count(), 0);
  EXPECT_EQ(dims->enum_type_count(), 4);
  EXPECT_EQ(dims->dependency_count(), 0);
}

TEST(NodeDataSchemaTest, EveryTypeMatchesTheTable) {
  const auto* pool = pb::DescriptorPool::generated_pool();
  for (const GoldenType& t : Golden()) {
    std::string full = std::string(kPackage) + t.name;
    if (t.kind == "message") {
      const pb::Descriptor* d = pool->FindMessageTypeByName(full);
      ASSERT_NE(d, nullptr) << full;
      EXPECT_EQ(d->file()->name(), t.file) << full;
      EXPECT_EQ(Join(RenderMessage(d)), Join(t.lines)) << full;
    } else {
      const pb::EnumDescriptor* e = pool->FindEnumTypeByName(full);
      ASSERT_NE(e, nullptr) << full;
      EXPECT_EQ(e->file()->name(), t.file) << full;
      EXPECT_EQ(Join(RenderEnum(e)), Join(t.lines)) << full;
    }
  }
}

TEST(NodeDataSchemaTest, NestedTypesStandInTheTableOrder) {
  // The children of each described message, by kind, in table order.
  std::map<std::string, std::vector<std::string>> messages, enums;
  for (const GoldenType& t : Golden()) {
    std::string parent = Parent(t.name);
    if (parent.empty()) continue;
    (t.kind == "message" ? messages : enums)[parent].push_back(t.name);
  }
  const auto* pool = pb::DescriptorPool::generated_pool();
  for (const GoldenType& t : Golden()) {
    if (t.kind != "message") continue;
    const pb::Descriptor* d = pool->FindMessageTypeByName(std::string(kPackage) + t.name);
    ASSERT_NE(d, nullptr) << t.name;
    std::vector<std::string> got_messages, got_enums;
    for (int i = 0; i < d->nested_type_count(); ++i) {
      if (!d->nested_type(i)->options().map_entry()) got_messages.push_back(Strip(d->nested_type(i)->full_name()));
    }
    for (int i = 0; i < d->enum_type_count(); ++i) got_enums.push_back(Strip(d->enum_type(i)->full_name()));
    EXPECT_EQ(got_messages, messages[t.name]) << t.name;
    EXPECT_EQ(got_enums, enums[t.name]) << t.name;
  }
}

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
