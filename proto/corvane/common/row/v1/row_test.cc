// The row package: its registered shape, its wire form and its JSON form.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "corvane/common/row/v1/row.pb.h"
#include "lib/protojson/print.h"
#include "lib/prototest/descriptor_facts.h"
#include "lib/prototest/hex.h"

namespace corvane::common::row::v1 {
namespace {

namespace pt = ::corvane::lib::prototest;
using ::corvane::lib::prototest::Hex;
using ::corvane::lib::prototest::Unhex;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

TEST(RowSchemaTest, RegisteredShape) {
  const auto* file = pt::GeneratedFile("corvane/common/row/v1/row.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "corvane.common.row.v1");
  EXPECT_THAT(pt::Imports(*file), IsEmpty());
  EXPECT_THAT(pt::TopLevelMessages(*file), ElementsAreArray(Lines{"Row", "Value", "ArrayValue", "Map"}));
  EXPECT_THAT(pt::NestedMessages(*file), ElementsAreArray(Lines{"Map.Entry"}));
  EXPECT_THAT(pt::Enums(*file), IsEmpty());
  EXPECT_THAT(pt::MapEntries(*file), IsEmpty());  // Map.Entry is a plain message
  EXPECT_THAT(pt::Methods(*file), IsEmpty());
  EXPECT_THAT(pt::Fields(*Row::descriptor()), ElementsAreArray(Lines{"Row.columns = 1 repeated Value json=columns"}));
  EXPECT_THAT(pt::Fields(*Value::descriptor()),
              ElementsAreArray(Lines{
                  "Value.long = 1 int64 oneof value json=long", "Value.double = 2 double oneof value json=double",
                  "Value.boolean = 3 bool oneof value json=boolean", "Value.string = 4 string oneof value json=string",
                  "Value.bytes = 5 bytes oneof value json=bytes", "Value.array = 6 ArrayValue oneof value json=array",
                  "Value.struct = 7 Row oneof value json=struct", "Value.map = 8 Map oneof value json=map",
                  "Value.variant = 9 string oneof value json=variant"}));
  EXPECT_THAT(pt::Fields(*ArrayValue::descriptor()),
              ElementsAreArray(Lines{"ArrayValue.elements = 1 repeated Value json=elements"}));
  EXPECT_THAT(pt::Fields(*Map::descriptor()), ElementsAreArray(Lines{"Map.entries = 1 repeated Map.Entry json=entries"}));
  EXPECT_THAT(pt::Fields(*Map::Entry::descriptor()),
              ElementsAreArray(Lines{"Map.Entry.key = 1 Value json=key", "Map.Entry.value = 2 Value json=value"}));
}

TEST(RowWireTest, SetMembersKeepTheirZeroValues) {
  Value empty;
  EXPECT_EQ(Hex(empty.SerializeAsString()), "");

  Value zero;
  zero.set_long_(0);
  EXPECT_EQ(Hex(zero.SerializeAsString()), "08 00");
  Value back;
  ASSERT_TRUE(back.ParseFromString(zero.SerializeAsString()));
  EXPECT_EQ(back.value_case(), Value::kLong);

  Value text;
  text.set_string("");
  EXPECT_EQ(Hex(text.SerializeAsString()), "22 00");

  Value replaced;
  replaced.set_long_(5);
  replaced.set_boolean(false);
  EXPECT_EQ(Hex(replaced.SerializeAsString()), "18 00");
  EXPECT_EQ(replaced.long_(), 0);  // not the member set
}

TEST(RowWireTest, LastMemberReadWins) {
  Value v;
  ASSERT_TRUE(v.ParseFromString(Unhex("08 01 22 01 61")));
  EXPECT_EQ(v.value_case(), Value::kString);
  EXPECT_EQ(v.string(), "a");
}

TEST(RowWireTest, GettersOfAnAbsentValue) {
  const Row row;
  ASSERT_EQ(row.columns_size(), 0);
  const Map::Entry entry;
  const Value& v = entry.value();  // absent: the default instance
  EXPECT_FALSE(entry.has_value());
  EXPECT_EQ(v.long_(), 0);
  EXPECT_EQ(v.double_(), 0.0);
  EXPECT_FALSE(v.boolean());
  EXPECT_EQ(v.string(), "");
  EXPECT_EQ(v.bytes(), "");
  EXPECT_FALSE(v.has_struct_());
  EXPECT_EQ(v.struct_().columns_size(), 0);
  EXPECT_EQ(v.value_case(), Value::VALUE_NOT_SET);
}

// Builds: row( struct( row( array( 1, map{ "k": struct(row()) } ) ) ) ), `depth` times over.
Row Nested(int depth) {
  Row row;
  Value* v = row.add_columns();
  for (int i = 0; i < depth; ++i) {
    ArrayValue* array = v->mutable_struct_()->add_columns()->mutable_array();
    array->add_elements()->set_long_(i);
    Map::Entry* entry = array->add_elements()->mutable_map()->add_entries();
    entry->mutable_key()->set_string("k");
    v = entry->mutable_value();
  }
  v->set_variant("{}");
  return row;
}

TEST(RowWireTest, NestedValuesSurviveEncoding) {
  // Each level nests seven messages; ten levels stay within the decoder's limit of 100.
  const Row row = Nested(10);
  Row back;
  ASSERT_TRUE(back.ParseFromString(row.SerializeAsString()));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(row, back));
  EXPECT_EQ(back.SerializeAsString(), row.SerializeAsString());
}

TEST(RowWireTest, MapKeepsEqualKeysAndMissingParts) {
  // entries: {key: long 1, value: "a"}, {key: long 1, value: "b"}, {key only}.
  const std::string hex = "0a 0a 0a 02 08 01 12 04 22 02 61 61 0a 0a 0a 02 08 01 12 04 22 02 62 62 0a 04 0a 02 08 02";
  Map map;
  ASSERT_TRUE(map.ParseFromString(Unhex(hex)));
  ASSERT_EQ(map.entries_size(), 3);
  EXPECT_EQ(map.entries(0).value().string(), "aa");
  EXPECT_EQ(map.entries(1).value().string(), "bb");
  EXPECT_FALSE(map.entries(2).has_value());
  EXPECT_EQ(Hex(map.SerializeAsString()), hex);
}

TEST(RowJsonTest, Forms) {
  Map map;
  for (const char* text : {"a", "b"}) {
    Map::Entry* e = map.add_entries();
    e->mutable_key()->set_long_(1);
    e->mutable_value()->set_string(text);
  }
  Value value;
  *value.mutable_map() = map;
  auto json = lib::protojson::PrintCompact(value);
  ASSERT_TRUE(json.has_value()) << json.error().Message();
  EXPECT_EQ(*json,
            R"({"map":{"entries":[{"key":{"long":"1"},"value":{"string":"a"}},)"
            R"({"key":{"long":"1"},"value":{"string":"b"}}]}})");

  Value zero;
  zero.set_long_(0);
  EXPECT_EQ(lib::protojson::PrintCompact(zero).value_or("?"), R"({"long":"0"})");
  EXPECT_EQ(lib::protojson::PrintCompact(Value()).value_or("?"), "{}");
}

}  // namespace
}  // namespace corvane::common::row::v1
