#include "service/admin/v0/protox/trait_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::service::admin::v0::protox {
namespace {

using Type = ::admin::TraitSchema::Type;

Type Make(Type::Kind kind, std::string delimiter = "",
          Type::MergePolicy policy = Type::MERGE_POLICY_UNSPECIFIED) {
  Type t;
  t.set_kind(kind);
  t.set_delimiter(std::move(delimiter));
  t.set_merge_policy(policy);
  return t;
}

Type ListOf(Type element, std::string delimiter = ",",
            Type::MergePolicy policy = Type::MERGE_POLICY_UNSPECIFIED) {
  Type t = Make(Type::KIND_LIST, std::move(delimiter), policy);
  *t.mutable_list_value() = std::move(element);
  return t;
}

std::string MustConvert(const Type* type) {
  auto out = TraitSchemaSchemaToDB(type);
  EXPECT_TRUE(out.has_value()) << out.error().Message();
  return out.value_or("");
}

TEST(TraitSchemaSchemaToDB, StandardTypesAreComputedAtStart) {
  protox::Setup();
  struct Case {
    const std::string& stored;
    std::string want;
  };
  const std::vector<Case> cases = {
      {StoredTraitTypeString(), R"({"kind":4})"},
      {StoredTraitTypeBool(), R"({"kind":1})"},
      {StoredTraitTypeInt64(), R"({"kind":2})"},
      {StoredTraitTypeFloat64(), R"({"kind":3})"},
      {StoredTraitTypeStringList(), R"({"kind":5,"listValue":{"kind":4},"delimiter":","})"},
      {StoredTraitTypeBoolList(), R"({"kind":5,"listValue":{"kind":1},"delimiter":","})"},
      {StoredTraitTypeInt64List(), R"({"kind":5,"listValue":{"kind":2},"delimiter":","})"},
      {StoredTraitTypeFloat64List(), R"({"kind":5,"listValue":{"kind":3},"delimiter":","})"},
      {StoredTraitTypeInt64ListMerge(),
       R"({"kind":5,"listValue":{"kind":2},"delimiter":",","mergePolicy":2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.stored, c.want);
  // A second set-up changes nothing.
  const std::string* before = &StoredTraitTypeInt64ListMerge();
  protox::Setup();
  EXPECT_EQ(&StoredTraitTypeInt64ListMerge(), before);
}

TEST(TraitSchemaSchemaToDB, WritesSetMembersInOrder) {
  struct Case {
    std::string name;
    Type type;
    std::string want;
  };
  Type list_without_element = Make(Type::KIND_LIST, ",");
  Type unknown_numbers;
  unknown_numbers.set_kind(static_cast<Type::Kind>(9));
  unknown_numbers.set_merge_policy(static_cast<Type::MergePolicy>(7));
  const std::vector<Case> cases = {
      {"zero values", Type(), "{}"},
      {"list without element", list_without_element, R"({"kind":5,"delimiter":","})"},
      {"scalar with policy", Make(Type::KIND_INT64, "", Type::MERGE_POLICY_LATEST),
       R"({"kind":2,"mergePolicy":1})"},
      {"delimiter only", Make(Type::KIND_UNSPECIFIED, ","), R"({"delimiter":","})"},
      {"empty element", ListOf(Type(), ";"), R"({"kind":5,"listValue":{},"delimiter":";"})"},
      {"list of lists", ListOf(ListOf(Make(Type::KIND_STRING), "|", Type::MERGE_POLICY_MERGE)),
       R"({"kind":5,"listValue":{"kind":5,"listValue":{"kind":4},"delimiter":"|","mergePolicy":2},)"
       R"("delimiter":","})"},
      {"escapes", Make(Type::KIND_UNSPECIFIED, "\"\\\n\t\x01/\x7f"),
       R"({"delimiter":"\"\\\n\t\u0001/)" "\x7f" R"("})"},
      {"non-ASCII kept", Make(Type::KIND_UNSPECIFIED, "\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80"),
       "{\"delimiter\":\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\"}"},
      {"unknown numbers", unknown_numbers, R"({"kind":9,"mergePolicy":7})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MustConvert(&c.type), c.want);
  }
  EXPECT_EQ(MustConvert(nullptr), "{}");
}

TEST(TraitSchemaSchemaToDB, InvalidUtf8FailsAtAnyDepth) {
  for (const char* bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    SCOPED_TRACE(bad);
    Type nested = ListOf(ListOf(Make(Type::KIND_STRING, bad)));
    for (const Type* t : std::vector<const Type*>{&nested.list_value().list_value(), &nested}) {
      auto out = TraitSchemaSchemaToDB(t);
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().Message(),
                "protoTraitSchemaSchemaMarshalOptions.Marshal: invalid UTF-8 in string field "
                "admin.TraitSchema.Type.delimiter");
    }
  }
}

TEST(TraitSchemaSchemaToDB, CoversEveryFieldOfTheType) {
  // The conversion writes these four fields; a new field needs a member.
  const auto* d = Type::descriptor();
  std::vector<std::string> fields;
  for (int i = 0; i < d->field_count(); ++i) {
    fields.push_back(d->field(i)->json_name() + "=" + std::to_string(d->field(i)->number()));
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"kind=1", "listValue=2", "delimiter=3",
                                              "mergePolicy=4"}));
}

TEST(Protox, PrefixPatternAndLegacyConnector) {
  protox::Setup();
  EXPECT_TRUE(RE2::PartialMatch("validation_", ValidationPrefixPattern()));
  EXPECT_TRUE(RE2::PartialMatch("validation_email", ValidationPrefixPattern()));
  EXPECT_FALSE(RE2::PartialMatch("x_validation_email", ValidationPrefixPattern()));
  EXPECT_FALSE(RE2::PartialMatch("Validation_email", ValidationPrefixPattern()));
  EXPECT_FALSE(RE2::PartialMatch("validation", ValidationPrefixPattern()));
  EXPECT_EQ(LegacyInstanceConnectorID(), "instance-legacy");
}

}  // namespace
}  // namespace corvane::service::admin::v0::protox
