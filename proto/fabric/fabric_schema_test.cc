// Schema checks of the fabric package: the expression tree, identifier
// kinds, profiles, events and mutation batches.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fabric/event.pb.h"
#include "fabric/fabric.pb.h"
#include "fabric/identifier.pb.h"
#include "fabric/lang.pb.h"
#include "fabric/profile.pb.h"
#include "lib/protojson/print.h"
#include "lib/prototest/schema_table.h"

namespace {

namespace pb = google::protobuf;
using corvane::lib::prototest::DeclSample;
using corvane::lib::prototest::FieldSample;
using corvane::lib::prototest::FileShape;

TEST(FabricSchema, FilesHaveTheirShape) {
  const std::vector<FileShape> files = {
      {"fabric/lang.proto", "fabric", {}, 59, 0, 0, 0, 0},
      {"fabric/identifier.proto", "fabric", {}, 0, 0, 1, 0, 0},
      {"fabric/profile.proto", "fabric", {"google/protobuf/timestamp.proto"}, 11, 0, 1, 0, 0},
      {"fabric/event.proto",
       "fabric",
       {"fabric/profile.proto", "google/protobuf/timestamp.proto"},
       1, 0, 0, 0, 0},
      {"fabric/fabric.proto", "fabric", {"fabric/event.proto", "fabric/profile.proto"}, 5, 0, 0, 0,
       0},
  };
  for (const auto& f : files) corvane::lib::prototest::ExpectFileShape(f);
}

TEST(FabricSchema, FieldsHaveTheirNumbersAndPlaces) {
  const std::vector<FieldSample> fields = {
      {"fabric.ExprMetadata", "comment", 1, 0},
      {"fabric.Expr", "audience", 4, 0},
      {"fabric.Expr", "audience_in", 21, 1},
      {"fabric.Expr", "source", 3, 2},
      {"fabric.Expr", "id", 15, 4},
      {"fabric.Expr", "trait", 2, 6},
      {"fabric.Expr", "lookalike_audience_model", 25, 10},
      {"fabric.Expr", "event_history", 19, 11},
      {"fabric.Expr", "not", 10, 13},
      {"fabric.Expr", "true_const", 13, 16},
      {"fabric.Expr", "false_const", 14, 17},
      {"fabric.Expr", "metadata", 16, 18},
      {"fabric.IdTypeInExpr", "prefixes", 1},
      {"fabric.MatchInExpr", "match_ids", 1},
      {"fabric.TraitExpr", "ci_eq", 11, 2},
      {"fabric.TraitExpr", "el_contains", 13, 3},
      {"fabric.TraitExpr", "contains_any", 14, 6},
      {"fabric.TraitExpr", "in", 12, 8},
      {"fabric.TraitExpr", "exists", 10, 13},
      {"fabric.TraitIn", "values", 2},
      {"fabric.TraitExists", "key", 1},
      {"fabric.PropertyExpr", "contains_any", 13, 5},
      {"fabric.PropertyExpr", "in", 12, 12},
      {"fabric.ProspectingExpr", "lt", 6, 2},
      {"fabric.LookalikeAudienceModelExpr", "gte", 9, 5},
      {"fabric.LookalikeAudienceModelGreaterThan", "id", 1},
      {"fabric.EventHistoryExpr", "frequency_count", 3, 2},
      {"fabric.EventHistoryExpr", "condition", 4, 3},
      {"fabric.OrExpr", "operands", 1},
      {"fabric.Source", "last_updated", 2, 1},
      {"fabric.Trait", "scope", 4, 3},
      {"fabric.Neighbor", "source", 2, 1},
      {"fabric.Profile", "id", 1, 0},
      {"fabric.Profile", "scope", 8, 1},
      {"fabric.Profile", "timestamp", 10, 3},
      {"fabric.Profile", "audiences", 2, 4},
      {"fabric.Profile", "properties", 11, 8},
      {"fabric.Profile", "event_id", 12, 9},
      {"fabric.ExportedCluster", "secondary", 4, 3},
      {"fabric.Event", "event_id", 6, 5},
      {"fabric.ProfileDelete", "profileId", 1, 0},
      {"fabric.Mutation", "profile_set", 7, 0},
      {"fabric.Mutation", "event_set", 9, 2},
  };
  for (const auto& f : fields) corvane::lib::prototest::ExpectFieldSample(f);

  const std::vector<DeclSample> decls = {
      {"fabric.ExprMetadata", 0},         {"fabric.Expr", 1},
      {"fabric.TraitExpr", 10},           {"fabric.TraitIn", 24},
      {"fabric.EventHistoryExpr", 25},    {"fabric.PropertyExpr", 26},
      {"fabric.ProspectingExpr", 40},     {"fabric.LookalikeAudienceModelExpr", 47},
      {"fabric.NotExpr", 54},             {"fabric.FalseExpr", 58},
      {"fabric.Source", 0},               {"fabric.Profile", 6},
      {"fabric.ExportedTrait", 10},       {"fabric.MutationBatch", 4},
  };
  for (const auto& d : decls) corvane::lib::prototest::ExpectDeclSample(d);
}

TEST(FabricSchema, OneofsHoldTheirMembers) {
  const struct {
    const pb::Descriptor* message;
    std::string oneof;
    int members;
  } oneofs[] = {
      {fabric::Expr::descriptor(), "expr", 18},
      {fabric::TraitExpr::descriptor(), "op", 14},
      {fabric::PropertyExpr::descriptor(), "op", 13},
      {fabric::ProspectingExpr::descriptor(), "op", 6},
      {fabric::LookalikeAudienceModelExpr::descriptor(), "op", 6},
      {fabric::Mutation::descriptor(), "mutation", 3},
  };
  for (const auto& o : oneofs) {
    SCOPED_TRACE(o.message->full_name());
    ASSERT_EQ(o.message->oneof_decl_count(), 1);
    EXPECT_EQ(o.message->oneof_decl(0)->name(), o.oneof);
    EXPECT_EQ(o.message->oneof_decl(0)->field_count(), o.members);
  }
  // metadata stands beside the oneof.
  EXPECT_EQ(fabric::Expr::descriptor()->FindFieldByName("metadata")->containing_oneof(), nullptr);
}

TEST(FabricSchema, ReservedNumbersAndNames) {
  const auto* trait = fabric::Trait::descriptor();
  EXPECT_TRUE(trait->IsReservedNumber(5));
  EXPECT_TRUE(trait->IsReservedNumber(6));
  const auto* profile = fabric::Profile::descriptor();
  EXPECT_TRUE(profile->IsReservedNumber(13));
  EXPECT_TRUE(profile->IsReservedName("bigtableMarshalledFormat"));
  EXPECT_FALSE(profile->IsReservedNumber(3));
  EXPECT_FALSE(profile->IsReservedNumber(4));
  EXPECT_EQ(fabric::Expr::descriptor()->reserved_range_count(), 0);
}

TEST(IdKind, HasItsFortyValuesInOrder) {
  const std::vector<std::pair<std::string, int>> want = {
      {"ID_KIND_UNKNOWN", 0},        {"ID_KIND_EMAIL_HASH", 1},     {"ID_KIND_APPLE_IDFA", 2},
      {"ID_KIND_GOOGLE_GAID", 3},    {"ID_KIND_CUSTOM_ID", 4},      {"ID_KIND_VISITOR_ID", 5},
      {"ID_KIND_IPV4", 6},           {"ID_KIND_IPV6", 7},           {"ID_KIND_SAMSUNG_TIFA", 8},
      {"ID_KIND_ROKU_RIDA", 9},      {"ID_KIND_AMAZON_AFAI", 10},   {"ID_KIND_PHONE_NUMBER", 11},
      {"ID_KIND_NETID", 21},         {"ID_KIND_POSTAL_CODE", 22},   {"ID_KIND_ID5", 23},
      {"ID_KIND_UTIQ", 24},          {"ID_KIND_CUSTOM_ID_1", 12},   {"ID_KIND_CUSTOM_ID_2", 13},
      {"ID_KIND_CUSTOM_ID_3", 14},   {"ID_KIND_CUSTOM_ID_4", 15},   {"ID_KIND_CUSTOM_ID_5", 16},
      {"ID_KIND_CUSTOM_ID_6", 17},   {"ID_KIND_CUSTOM_ID_7", 18},   {"ID_KIND_CUSTOM_ID_8", 19},
      {"ID_KIND_CUSTOM_ID_9", 20},   {"ID_KIND_CUSTOM_ID_10", 25},  {"ID_KIND_CUSTOM_ID_11", 26},
      {"ID_KIND_CUSTOM_ID_12", 27},  {"ID_KIND_CUSTOM_ID_13", 28},  {"ID_KIND_CUSTOM_ID_14", 29},
      {"ID_KIND_CUSTOM_ID_15", 30},  {"ID_KIND_CUSTOM_ID_16", 31},  {"ID_KIND_CUSTOM_ID_17", 32},
      {"ID_KIND_CUSTOM_ID_18", 33},  {"ID_KIND_CUSTOM_ID_19", 34},  {"ID_KIND_TUL2", 35},
      {"ID_KIND_TUL3", 36},          {"ID_KIND_QZY", 37},           {"ID_KIND_QZY_HOUSEHOLD", 38},
      {"ID_KIND_QZY_PERSON", 39},
  };
  const auto* kind = fabric::IdKind_descriptor();
  ASSERT_EQ(kind->value_count(), static_cast<int>(want.size()));
  for (int i = 0; i < kind->value_count(); ++i) {
    EXPECT_EQ(kind->value(i)->name(), want[i].first) << "position " << i;
    EXPECT_EQ(kind->value(i)->number(), want[i].second) << "position " << i;
  }
  EXPECT_EQ(fabric::ID_KIND_CUSTOM_ID_10, 25);
  EXPECT_EQ(fabric::IdKind_Name(fabric::ID_KIND_EMAIL_HASH), "ID_KIND_EMAIL_HASH");

  const auto* scope = fabric::IdScope_descriptor();
  ASSERT_EQ(scope->value_count(), 4);
  EXPECT_EQ(scope->value(1)->name(), "ID_SCOPE_SECONDARY");
  EXPECT_EQ(scope->value(1)->number(), 1);
  EXPECT_EQ(scope->value(2)->name(), "ID_SCOPE_PRIMARY");
}

// No message of the fabric package holds an IdKind (the admin schemas do),
// so the round trip goes through a small carrier message built at run time
// on top of the generated identifier schema.
class IdKindCarrier {
 public:
  IdKindCarrier() : pool_(pb::DescriptorPool::generated_pool()) {
    pb::FileDescriptorProto file;
    file.set_name("carrier_test.proto");
    file.set_package("carriertest");
    file.set_syntax("proto3");
    file.add_dependency("fabric/identifier.proto");
    auto* msg = file.add_message_type();
    msg->set_name("Carrier");
    auto* one = msg->add_field();
    one->set_name("kind");
    one->set_number(1);
    one->set_label(pb::FieldDescriptorProto::LABEL_OPTIONAL);
    one->set_type(pb::FieldDescriptorProto::TYPE_ENUM);
    one->set_type_name(".fabric.IdKind");
    auto* many = msg->add_field();
    many->CopyFrom(*one);
    many->set_name("kinds");
    many->set_number(2);
    many->set_label(pb::FieldDescriptorProto::LABEL_REPEATED);
    descriptor_ = pool_.BuildFile(file)->message_type(0);
  }

  std::unique_ptr<pb::Message> New() {
    return std::unique_ptr<pb::Message>(factory_.GetPrototype(descriptor_)->New());
  }
  const pb::Descriptor* descriptor() const { return descriptor_; }

 private:
  pb::DescriptorPool pool_;
  pb::DynamicMessageFactory factory_;
  const pb::Descriptor* descriptor_ = nullptr;
};

TEST(IdKind, UnknownNumberSurvivesTheWire) {
  IdKindCarrier carrier;
  ASSERT_NE(carrier.descriptor(), nullptr);
  const auto* kind = carrier.descriptor()->FindFieldByName("kind");
  const auto* kinds = carrier.descriptor()->FindFieldByName("kinds");

  auto msg = carrier.New();
  const auto* refl = msg->GetReflection();
  refl->SetEnumValue(msg.get(), kind, 40);
  refl->AddEnumValue(msg.get(), kinds, fabric::ID_KIND_CUSTOM_ID_10);
  refl->AddEnumValue(msg.get(), kinds, 77);
  const std::string wire = msg->SerializeAsString();

  auto back = carrier.New();
  ASSERT_TRUE(back->ParseFromString(wire));
  EXPECT_EQ(refl->GetEnumValue(*back, kind), 40);
  ASSERT_EQ(refl->FieldSize(*back, kinds), 2);
  EXPECT_EQ(refl->GetRepeatedEnumValue(*back, kinds, 0), 25);
  EXPECT_EQ(refl->GetRepeatedEnumValue(*back, kinds, 1), 77);
  EXPECT_EQ(back->SerializeAsString(), wire);
  // The number has no value of its own in the enumeration, and prints as
  // its digits among the named values.
  EXPECT_EQ(fabric::IdKind_descriptor()->FindValueByNumber(40), nullptr);
  const auto json = corvane::lib::protojson::PrintCompact(*back);
  ASSERT_TRUE(json.has_value()) << json.error().Message();
  EXPECT_EQ(*json, R"({"kind":40,"kinds":["ID_KIND_CUSTOM_ID_10",77]})");
}

TEST(ExprJson, ConstantParsesUnderBothNames) {
  for (const char* json : {R"({"true_const":{}})", R"({"trueConst":{}})"}) {
    SCOPED_TRACE(json);
    fabric::Expr expr;
    ASSERT_TRUE(pb::util::JsonStringToMessage(json, &expr).ok());
    EXPECT_EQ(expr.expr_case(), fabric::Expr::kTrueConst);
    EXPECT_TRUE(expr.has_true_const());
    EXPECT_FALSE(expr.has_metadata());
  }
}

TEST(ExprJson, SecondOneofMemberFails) {
  const char* cases[] = {
      R"({"trueConst":{},"falseConst":{}})",
      R"({"and":{"operands":[]},"or":{"operands":[]}})",
      R"({"trait":{"eq":{"key":"k","value":"v"},"ne":{"key":"k","value":"v"}}})",
  };
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    fabric::Expr expr;
    EXPECT_FALSE(pb::util::JsonStringToMessage(json, &expr).ok());
  }
}

TEST(ExprJson, TreeParsesWithNestedConditions) {
  fabric::Expr expr;
  ASSERT_TRUE(pb::util::JsonStringToMessage(
                  R"({"and":{"operands":[
                        {"audienceIn":{"audienceIds":[1,2147483647]}},
                        {"eventHistory":{"eventType":"buy","recencyDays":7,"frequencyCount":2,
                          "condition":{"property":{"containsAny":{"key":"sku","values":["a","b"]}}}}},
                        {"not":{"operand":{"trait":{"elContains":{"key":"k","value":"v"}}}},
                         "metadata":{"comment":"no k"}}]}})",
                  &expr)
                  .ok());
  ASSERT_EQ(expr.and_().operands_size(), 3);
  EXPECT_EQ(expr.and_().operands(0).audience_in().audience_ids(1), 2147483647);
  const auto& history = expr.and_().operands(1).event_history();
  EXPECT_EQ(history.frequency_count(), 2);
  ASSERT_TRUE(history.has_condition());
  EXPECT_EQ(history.condition().property().contains_any().values_size(), 2);
  const auto& negation = expr.and_().operands(2);
  EXPECT_EQ(negation.metadata().comment(), "no k");
  EXPECT_EQ(negation.not_().operand().trait().op_case(), fabric::TraitExpr::kElContains);

  // An event-history test without a condition, and an empty node.
  fabric::EventHistoryExpr bare;
  bare.set_event_type("visit");
  fabric::EventHistoryExpr bare_back;
  ASSERT_TRUE(bare_back.ParseFromString(bare.SerializeAsString()));
  EXPECT_FALSE(bare_back.has_condition());
  fabric::Expr empty;
  EXPECT_EQ(empty.SerializeAsString(), "");
  EXPECT_EQ(empty.expr_case(), fabric::Expr::EXPR_NOT_SET);
}

TEST(Profile, EventIdPresenceTravels) {
  fabric::Profile set;
  set.set_id("e:abc");
  set.set_event_id("");
  const std::string with = set.SerializeAsString();
  // Field 1 "e:abc", then field 12 (tag 0x62) with an empty value.
  EXPECT_EQ(with, std::string("\x0a\x05" "e:abc" "\x62\x00", 9));
  fabric::Profile back;
  ASSERT_TRUE(back.ParseFromString(with));
  EXPECT_TRUE(back.has_event_id());
  EXPECT_EQ(back.event_id(), "");

  fabric::Profile unset;
  unset.set_id("e:abc");
  const std::string without = unset.SerializeAsString();
  EXPECT_EQ(without, "\x0a\x05" "e:abc");
  fabric::Profile back_unset;
  ASSERT_TRUE(back_unset.ParseFromString(without));
  EXPECT_FALSE(back_unset.has_event_id());
  EXPECT_EQ(fabric::Profile().SerializeAsString(), "");

  // Set but empty prints; unset stays out. Keys follow declaration order
  // (timestamp, 10, before traits, 7).
  set.set_event_type("buy");
  set.mutable_timestamp()->set_seconds(1);
  set.add_traits()->set_key("k");
  const auto json = corvane::lib::protojson::PrintCompact(set);
  ASSERT_TRUE(json.has_value()) << json.error().Message();
  EXPECT_EQ(*json,
            R"({"id":"e:abc","event_type":"buy","timestamp":"1970-01-01T00:00:01Z",)"
            R"("traits":[{"key":"k"}],"event_id":""})");
  EXPECT_EQ(corvane::lib::protojson::PrintCompact(unset).value_or(""), R"({"id":"e:abc"})");

  const auto* event_id = fabric::Profile::descriptor()->FindFieldByName("event_id");
  EXPECT_TRUE(event_id->has_presence());
  EXPECT_TRUE(fabric::Event::descriptor()->FindFieldByName("event_id")->has_presence());
  EXPECT_FALSE(fabric::Profile::descriptor()->FindFieldByName("event_type")->has_presence());
}

TEST(Mutation, JsonNamesAndEmptyCase) {
  fabric::ProfileDelete del;
  del.set_profileid("e:abc");
  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(del, &json).ok());
  EXPECT_EQ(json, R"({"profileId":"e:abc"})");

  fabric::Mutation none;
  EXPECT_EQ(none.SerializeAsString(), "");
  fabric::Mutation back;
  ASSERT_TRUE(back.ParseFromString(""));
  EXPECT_EQ(back.mutation_case(), fabric::Mutation::MUTATION_NOT_SET);
}

}  // namespace
