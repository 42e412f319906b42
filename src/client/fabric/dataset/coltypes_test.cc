#include "client/fabric/dataset/coltypes.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/idtype/idtype.h"

namespace corvane::client::fabric::dataset {
namespace {

using ::testing::ElementsAre;

class ColTypesTest : public ::testing::Test {};

arrow::Schema Strings(const std::vector<std::string>& names) {
  std::vector<arrow::Field> fields;
  for (const auto& n : names) fields.push_back({n, arrow::utf8(), true});
  return arrow::Schema(std::move(fields));
}

std::string HeaderError(const arrow::Schema& schema) {
  auto [kinds, err] = inferSchemaColTypes(schema);
  return err ? err.Message() : "";
}

TEST_F(ColTypesTest, KindsOfHeaders) {
  struct Case {
    std::vector<std::string> header;
    std::vector<ColType> want;
  };
  const Case cases[] = {
      {{"id", "trait_age", "prop_x"}, {ColTypeID, ColTypeTrait, ColTypeUnknown}},
      {{"id", "event_type", "event_timestamp", "prop_x", "trait_y"},
       {ColTypeID, ColTypeEventType, ColTypeEventTimestamp, ColTypeProperty, ColTypeUnknown}},
      {{"id", "id_e", "ID_P", " Trait_A "}, {ColTypeID, ColTypeNeighbor, ColTypeNeighbor, ColTypeTrait}},
      {{"event_id", "Event_Type", "id_c1", "event_timestamp"},
       {ColTypeEventID, ColTypeEventType, ColTypeID, ColTypeEventTimestamp}},
  };
  for (const Case& c : cases) {
    auto [kinds, err] = inferSchemaColTypes(Strings(c.header));
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(kinds, c.want) << c.header.size();
  }
}

TEST_F(ColTypesTest, HeaderErrors) {
  struct Case {
    std::vector<std::string> header;
    std::string want;
  };
  const std::string long_key = "trait_" + [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\u20ac";  // three bytes each
    return s;
  }();
  const Case cases[] = {
      {{"email", "id"}, "invalid headers: unrecognized header at column 1"},
      {{"id", "trait_"}, "invalid headers: empty trait name at column 2"},
      {{"id", "prop_"}, "invalid headers: empty property name at column 2"},
      {{"id", "", "trait_a"}, "invalid headers: empty header at column 2"},
      {{"id", " trait_"}, "invalid headers: unrecognized header at column 2"},
      {{"id", "trait_a", "trait_a"},
       "invalid headers: duplicate trait header at column 2, duplicate trait header at column 3"},
      {{"trait_a"}, "invalid headers: no valid header"},
      {{"id", "event_type"}, "invalid headers: missing event timestamp header"},
      {{"event_type"}, "invalid headers: no valid header, missing event timestamp header"},
      {{"id", "event_timestamp"}, ""},  // no event type: a profile file
      {{"event_timestamp", "id", "event_type", "id"}, "invalid headers: duplicate id header at column 4"},
      {{"id", "event_type", "event_timestamp", "event_type", "event_id", "event_id", "event_timestamp"},
       "invalid headers: duplicate event type header at column 4, duplicate event id header at column 6, "
       "duplicate event timestamp header at column 7"},
      {{"id", "event_type", "event_timestamp", "prop_a", "prop_a"},
       "invalid headers: duplicate property header at column 4, duplicate property header at column 5"},
      {{"id", long_key}, "invalid headers: profile trait key should have at least 1 byte, at most 256 at column 2"},
      {{"id", "trait_" + std::string(129, 'k')},
       "invalid headers: profile trait key should have at least 1 character, at most 128 at column 2"},
      // Unrecognised names come first, then the file's own rules.
      {{"x", "trait_a", "trait_a"},
       "invalid headers: unrecognized header at column 1, duplicate trait header at column 2, duplicate trait "
       "header at column 3, no valid header"},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderError(Strings(c.header)), c.want);
}

TEST_F(ColTypesTest, DuplicatesAreExactNames) {
  auto [kinds, err] = inferSchemaColTypes(Strings({"id", "trait_a", "TRAIT_A"}));
  EXPECT_FALSE(err);
  EXPECT_THAT(kinds, ElementsAre(ColTypeID, ColTypeTrait, ColTypeTrait));
  EXPECT_EQ(TraitKeyFromFieldName("TRAIT_A"), "a");
  EXPECT_EQ(PropNameFromFieldName(" Prop_Colour "), "colour");
  EXPECT_EQ(TraitKeyFromFieldName("trait"), "");
}

TEST_F(ColTypesTest, IdentifierPrefixes) {
  struct Case {
    std::string name;
    std::string prefix;
    bool is_id;
  };
  const Case cases[] = {
      {"id", "", true},        {"id_e", "e", true},      {"id_e_hashed", "e", true}, {"ID_P", "p", true},
      {"id_c1x", "", true},    {"id_c1", "c1", true},    {"id_xyz", "", true},       {"identity", "", false},
      {"id_i4_v", "i4", true}, {"email", "", false},
  };
  for (const Case& c : cases) {
    auto [prefix, is_id] = idPrefixFromIDColumnName(c.name);
    EXPECT_EQ(prefix, c.prefix) << c.name;
    EXPECT_EQ(is_id, c.is_id) << c.name;
  }
}

TEST_F(ColTypesTest, TypeCompatibility) {
  using arrow::TimeUnit;
  EXPECT_TRUE(IsCompatibleWith(ColTypeID, *arrow::list(arrow::utf8())));
  EXPECT_FALSE(IsCompatibleWith(ColTypeID, *arrow::list(arrow::int64())));
  EXPECT_FALSE(IsCompatibleWith(ColTypeNeighbor, *arrow::list(arrow::utf8())));
  for (const auto& t : {arrow::boolean(), arrow::int8(), arrow::uint64(), arrow::float32(), arrow::date64(),
                        arrow::decimal128(10, 2), arrow::timestamp(TimeUnit::kNanosecond),
                        arrow::time32(TimeUnit::kMillisecond), arrow::time64(TimeUnit::kMicrosecond)}) {
    EXPECT_TRUE(IsCompatibleWith(ColTypeTrait, *t)) << t->ToString();
    EXPECT_TRUE(IsCompatibleWith(ColTypeProperty, *t)) << t->ToString();
  }
  for (const auto& t : {arrow::float16(), arrow::binary(), arrow::large_utf8(), arrow::decimal256(10, 2),
                        arrow::duration(TimeUnit::kSecond), arrow::time32(TimeUnit::kMicrosecond),
                        arrow::time64(TimeUnit::kSecond), arrow::opaque(arrow::Type::STRUCT),
                        arrow::opaque(arrow::Type::STRING_VIEW)}) {
    EXPECT_FALSE(IsCompatibleWith(ColTypeTrait, *t)) << t->ToString();
  }
  EXPECT_TRUE(IsCompatibleWith(ColTypeEventTimestamp, *arrow::uint32()));
  EXPECT_FALSE(IsCompatibleWith(ColTypeEventTimestamp, *arrow::int16()));
  EXPECT_FALSE(IsCompatibleWith(ColTypeEventTimestamp, *arrow::float64()));
  EXPECT_TRUE(IsCompatibleWith(ColTypeUnknown, *arrow::binary()));

  // A trait column of bytes is refused even where traits are ignored.
  arrow::Schema events({{"id", arrow::utf8(), true},
                        {"event_type", arrow::utf8(), true},
                        {"event_timestamp", arrow::int64(), true},
                        {"trait_x", arrow::binary(), true}});
  EXPECT_EQ(HeaderError(events), "invalid headers: column \"trait_x\" can't be of type \"BINARY\" at column 4");
}

TEST_F(ColTypesTest, Metadata) {
  EXPECT_EQ(NewArrowProfilesMetadata(nullptr).error().Message(), "schema is required for ArrowProfileMetadata");
  auto bad = NewArrowProfilesMetadata(std::make_shared<arrow::Schema>(Strings({"x"})));
  ASSERT_FALSE(bad);
  const auto* headers = errors::As<InvalidHeadersError>(bad.error());
  ASSERT_NE(headers, nullptr);
  ASSERT_EQ(headers->Errs.size(), 2u);
  EXPECT_TRUE(errors::Is(headers->Errs[0], ErrUnrecognizedHeader()));
  EXPECT_EQ(errors::As<ParseError>(headers->Errs[0])->Column, 1);
  auto good = NewArrowProfilesMetadata(std::make_shared<arrow::Schema>(Strings({"id", "id_e"})));
  ASSERT_TRUE(good);
  EXPECT_THAT(good->ColTypes, ElementsAre(ColTypeID, ColTypeNeighbor));
}

}  // namespace
}  // namespace corvane::client::fabric::dataset
