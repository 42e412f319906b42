#include "client/fabric/dataset/arrow_decoder.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/arrow/csv.h"
#include "lib/idtype/idtype.h"
#include "lib/io/io.h"
#include "lib/timex/rfc3339.h"

namespace corvane::client::fabric::dataset {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// SHA-256 of "john.doe@example.com".
constexpr std::string_view kJohnDigest = "836f82db99121b3481011f16b49dfa5fbc714a0d1b1b9f784a1ebbbf5b39577f";

class ArrowDecoderTest : public ::testing::Test {};

// The records of a CSV text.
profile::ProfileBatch DecodeCSV(const std::string& csv) {
  auto reader = lib::arrow::NewArrowCSVReader(std::make_unique<lib::io::StringReader>(csv), 1024, ',');
  EXPECT_TRUE(reader) << reader.error().Message();
  auto decoder = NewArrowProfilesDecoder((*reader)->Schema());
  EXPECT_TRUE(decoder) << decoder.error().Message();
  auto batch = (*reader)->Read();
  EXPECT_TRUE(batch) << batch.error().Message();
  auto records = (*decoder)->Decode(**batch);
  EXPECT_TRUE(records) << records.error().Message();
  return std::move(*records);
}

TEST_F(ArrowDecoderTest, IdentifierColumns) {
  auto records = DecodeCSV(
      "id_e,id,id_c1\n"
      "John.Doe@Example.com,+1 (555) 010-0199,abc\n"
      "e:" + std::string(kJohnDigest) + ",c:42,c:42\n" +
      std::string(kJohnDigest) + ",hello,\n");
  ASSERT_EQ(records.size(), 3u);
  // A raw address is hashed as the e-mail normaliser has it.
  EXPECT_EQ(records[0].Profile->id(), "e:" + std::string(kJohnDigest));
  EXPECT_EQ(records[0].Profile->neighbors(0).id().substr(0, 2), "p:");
  EXPECT_EQ(records[0].Profile->neighbors(1).id(), "c1:abc");
  // A prefixed value gets the column's prefix once more.
  EXPECT_EQ(records[1].Profile->id(), "e:e:" + std::string(kJohnDigest));
  EXPECT_EQ(records[1].Profile->neighbors(0).id(), "c:42");
  EXPECT_EQ(records[1].Profile->neighbors(1).id(), "c1:c:42");
  EXPECT_EQ(records[2].Profile->id(), "e:" + std::string(kJohnDigest));
  EXPECT_EQ(records[2].Profile->neighbors(0).id(), "hello");  // fails identifier parsing later
  EXPECT_EQ(records[2].Profile->neighbors(1).id(), "");       // a null cell: an empty neighbour
}

TEST_F(ArrowDecoderTest, EmptyCellsKeepTheirPlaces) {
  auto records = DecodeCSV("id,trait_age\n,42\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].Profile->has_timestamp());
  EXPECT_EQ(records[0].Profile->id(), "");
  ASSERT_EQ(records[0].Profile->traits_size(), 1);
  EXPECT_EQ(records[0].Profile->traits(0).key(), "age");
  EXPECT_EQ(records[0].Profile->traits(0).value(), "42");

  auto gaps = DecodeCSV("id,Id_A,Trait_X,trait_y\nc:1,,,yes\n");
  const ::fabric::Profile& p = *gaps[0].Profile;
  ASSERT_EQ(p.neighbors_size(), 1);
  EXPECT_EQ(p.neighbors(0).id(), "");
  ASSERT_EQ(p.traits_size(), 2);
  EXPECT_EQ(p.traits(0).ShortDebugString(), "");
  EXPECT_EQ(p.traits(1).key(), "y");
  EXPECT_THAT(*gaps[0].Mapping, UnorderedElementsAre(Pair("identifier", "id_0"), Pair("neighbor[0]", "Id_A_1"),
                                                      Pair("trait[0]", "Trait_X_2"), Pair("trait[1]", "trait_y_3")));
}

TEST_F(ArrowDecoderTest, EventColumns) {
  auto records = DecodeCSV(
      "id,event_type,event_id,event_timestamp,prop_Page\n"
      "c:1,click,e1,1700000000,/home\n"
      "c:2,view,,2023-11-14,NULL\n");
  ASSERT_EQ(records.size(), 2u);
  const ::fabric::Profile& a = *records[0].Profile;
  EXPECT_EQ(a.event_type(), "click");
  EXPECT_TRUE(a.has_event_id());
  EXPECT_EQ(a.event_id(), "e1");
  EXPECT_EQ(lib::timex::FormatRFC3339(lib::timex::Time{.unix_seconds = a.timestamp().seconds(),
                                                      .nanos = a.timestamp().nanos()}),
            "2023-11-14T22:13:20Z");
  ASSERT_EQ(a.properties_size(), 1);
  EXPECT_EQ(a.properties(0).name(), "page");
  EXPECT_EQ(a.properties(0).value(), "/home");
  const ::fabric::Profile& b = *records[1].Profile;
  EXPECT_FALSE(b.has_event_id());  // "" is null in CSV
  EXPECT_FALSE(b.has_timestamp());
  ASSERT_EQ(b.properties_size(), 1);
  EXPECT_EQ(b.properties(0).ShortDebugString(), "");
  EXPECT_THAT(*records[0].Mapping,
              UnorderedElementsAre(Pair("identifier", "id_0"), Pair("event_type", "event_type_1"),
                                   Pair("event_id", "event_id_2"), Pair("event_timestamp", "event_timestamp_3"),
                                   Pair("property[0]", "prop_Page_4")));
}

TEST_F(ArrowDecoderTest, TypedCells) {
  using lib::arrow::TimeUnit;
  auto schema = std::make_shared<lib::arrow::Schema>(std::vector<lib::arrow::Field>{
      {"id", lib::arrow::utf8(), true},
      {"trait_d", lib::arrow::date32(), true},
      {"trait_ts", lib::arrow::timestamp(TimeUnit::kMillisecond), true},
      {"trait_f", lib::arrow::float64(), true},
      {"trait_g", lib::arrow::float32(), true},
      {"trait_b", lib::arrow::boolean(), true},
      {"trait_dec", lib::arrow::decimal128(5, 2), true},
      {"trait_t", lib::arrow::time64(TimeUnit::kNanosecond), true},
      {"trait_i", lib::arrow::int8(), true},
      {"id_x", lib::arrow::list(lib::arrow::utf8()), true},
  });
  auto decoder = NewArrowProfilesDecoder(schema);
  ASSERT_TRUE(decoder) << decoder.error().Message();
  auto names = lib::arrow::MakeStringArray({"c:1", "c:2"});
  auto list_values = lib::arrow::MakeStringArray({"c:a", std::nullopt, "c:b"});
  std::vector<lib::arrow::ArrayPtr> columns = {
      names,
      std::make_shared<lib::arrow::Int32Array>(lib::arrow::date32(), std::vector<int32_t>{19000, -1}),
      std::make_shared<lib::arrow::Int64Array>(schema->field(2).type, std::vector<int64_t>{0, 1700000000123}),
      std::make_shared<lib::arrow::DoubleArray>(lib::arrow::float64(), std::vector<double>{1e21, 0.1}),
      std::make_shared<lib::arrow::FloatArray>(lib::arrow::float32(), std::vector<float>{0.1f, -2.5f}),
      std::make_shared<lib::arrow::BooleanArray>(std::vector<uint8_t>{1, 0}),
      std::make_shared<lib::arrow::Decimal128Array>(schema->field(6).type, std::vector<__int128>{123, -5}),
      std::make_shared<lib::arrow::Int64Array>(schema->field(7).type,
                                               std::vector<int64_t>{(13 * 3600 + 5 * 60 + 9) * 1000000000LL, 0}),
      std::make_shared<lib::arrow::Int8Array>(lib::arrow::int8(), std::vector<int8_t>{-7, 0},
                                              lib::arrow::Validity{1, 0}),
      std::make_shared<lib::arrow::ListArray>(schema->field(9).type, std::vector<int32_t>{0, 3, 3}, list_values,
                                              lib::arrow::Validity{1, 0}),
  };
  lib::arrow::RecordBatch batch(schema, 2, columns);
  auto records = (*decoder)->Decode(batch);
  ASSERT_TRUE(records) << records.error().Message();
  auto values = [&](size_t row) {
    std::vector<std::string> out;
    for (const auto& t : (*records)[row].Profile->traits()) out.push_back(t.key() + "=" + t.value());
    return out;
  };
  EXPECT_THAT(values(0), ElementsAre("d=2022-01-08", "ts=1970-01-01 00:00:00+00", "f=1000000000000000000000",
                                     "g=0.1", "b=true", "dec=123", "t=13:05:09", "i=-7"));
  EXPECT_THAT(values(1), ElementsAre("d=1969-12-31", "ts=2023-11-14 22:13:20+00", "f=0.1", "g=-2.5", "b=false",
                                     "dec=-5", "t=00:00:00", "="));
  const ::fabric::Profile& first = *(*records)[0].Profile;
  ASSERT_EQ(first.neighbors_size(), 3);
  EXPECT_EQ(first.neighbors(0).id(), "c:a");
  EXPECT_EQ(first.neighbors(1).id(), "");
  EXPECT_EQ(first.neighbors(2).id(), "c:b");
  EXPECT_EQ((*records)[1].Profile->neighbors_size(), 1);  // a null list: one empty neighbour

  // A batch of another schema, and one of no rows.
  lib::arrow::RecordBatch other(std::make_shared<lib::arrow::Schema>(std::vector<lib::arrow::Field>{
                                    {"id", lib::arrow::utf8(), true}}),
                                0, {names});
  EXPECT_EQ((*decoder)->Decode(other).error().Message(), "invalid arrow.RecordBatch's schema");
  lib::arrow::RecordBatch empty(schema, 0, columns);
  EXPECT_TRUE((*decoder)->Decode(empty)->empty());
}

TEST_F(ArrowDecoderTest, EventTimestampTypes) {
  using lib::arrow::TimeUnit;
  struct Case {
    lib::arrow::ArrayPtr column;
    std::optional<Instant> want;
  };
  const Case cases[] = {
      {lib::arrow::MakeStringArray({"1700000000"}), Instant{1700000000, 0}},
      {lib::arrow::MakeStringArray({"+5"}), Instant{5, 0}},
      {lib::arrow::MakeStringArray({"2023-11-14"}), std::nullopt},
      {lib::arrow::MakeStringArray({" 5"}), std::nullopt},
      {std::make_shared<lib::arrow::UInt64Array>(lib::arrow::uint64(), std::vector<uint64_t>{~uint64_t{0}}),
       Instant{-1, 0}},
      {std::make_shared<lib::arrow::Int32Array>(lib::arrow::date32(), std::vector<int32_t>{1}), Instant{86400, 0}},
      {std::make_shared<lib::arrow::Int64Array>(lib::arrow::date64(), std::vector<int64_t>{-1}),
       Instant{-1, 999000000}},
      {std::make_shared<lib::arrow::Int64Array>(lib::arrow::timestamp(TimeUnit::kMicrosecond),
                                                std::vector<int64_t>{1500001}),
       Instant{1, 500001000}},
      {std::make_shared<lib::arrow::Int32Array>(lib::arrow::time32(TimeUnit::kSecond), std::vector<int32_t>{61}),
       Instant{61, 0}},
  };
  for (const Case& c : cases) {
    ::fabric::Profile p;
    eventTimestampColDecoder().Decode(0, *c.column, p);
    if (c.want) {
      ASSERT_TRUE(p.has_timestamp()) << c.column->type()->ToString();
      EXPECT_EQ((Instant{p.timestamp().seconds(), p.timestamp().nanos()}), *c.want);
    } else {
      EXPECT_FALSE(p.has_timestamp());
    }
  }
  EXPECT_EQ(timeFromArrowTime(5, 9), Instant{});
}

TEST_F(ArrowDecoderTest, AListIdentifierColumnIsRefused) {
  auto schema = std::make_shared<lib::arrow::Schema>(std::vector<lib::arrow::Field>{
      {"id", lib::arrow::list(lib::arrow::utf8()), true}});
  EXPECT_EQ(NewArrowProfilesDecoder(schema).error().Message(),
            "invalid headers: identifier column can't be a list at column 1");
}

}  // namespace
}  // namespace corvane::client::fabric::dataset
