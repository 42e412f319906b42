// The schema-types package: its registered shape, its wire form and its JSON
// form.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "corvane/common/schema/v1/schema.pb.h"
#include "lib/protojson/print.h"
#include "lib/prototest/descriptor_facts.h"
#include "lib/prototest/hex.h"

namespace corvane::common::schema::v1 {
namespace {

namespace pt = ::corvane::lib::prototest;
using ::corvane::lib::prototest::Hex;
using ::corvane::lib::prototest::Unhex;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

TEST(SchemaTypesTest, RegisteredShape) {
  const auto* file = pt::GeneratedFile("corvane/common/schema/v1/schema.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "corvane.common.schema.v1");
  EXPECT_THAT(pt::Imports(*file), IsEmpty());
  EXPECT_THAT(pt::TopLevelMessages(*file),
              ElementsAreArray(Lines{"StructType", "ArrayType", "MapType", "DecimalType", "DataType", "Field"}));
  EXPECT_THAT(pt::NestedMessages(*file), IsEmpty());
  EXPECT_THAT(pt::Enums(*file),
              ElementsAreArray(Lines{
                  "ScalarType: SCALAR_TYPE_UNKNOWN=0 SCALAR_TYPE_STRING=1 SCALAR_TYPE_BINARY=2 "
                  "SCALAR_TYPE_BOOLEAN=3 SCALAR_TYPE_DATE=4 SCALAR_TYPE_TIMESTAMP=5 SCALAR_TYPE_TIMESTAMP_NTZ=6 "
                  "SCALAR_TYPE_CALENDAR_INTERVAL=7 SCALAR_TYPE_DOUBLE=8 SCALAR_TYPE_FLOAT=9 SCALAR_TYPE_BYTE=10 "
                  "SCALAR_TYPE_INT=11 SCALAR_TYPE_LONG=12 SCALAR_TYPE_SHORT=13 SCALAR_TYPE_NULL=14 "
                  "SCALAR_TYPE_VARIANT=15"}));
  EXPECT_THAT(pt::MapEntries(*file), ElementsAreArray(Lines{"Field.MetadataEntry: string -> string"}));
  EXPECT_THAT(pt::Methods(*file), IsEmpty());
  const std::vector<std::pair<const google::protobuf::Descriptor*, Lines>> fields = {
      {StructType::descriptor(), {"StructType.fields = 1 repeated Field json=fields"}},
      {ArrayType::descriptor(),
       {"ArrayType.element_type = 1 DataType json=elementType", "ArrayType.contains_null = 2 bool json=containsNull"}},
      {MapType::descriptor(),
       {"MapType.key_type = 1 DataType json=keyType", "MapType.value_type = 2 DataType json=valueType",
        "MapType.contains_null = 3 bool json=containsNull"}},
      {DecimalType::descriptor(),
       {"DecimalType.precision = 1 int32 json=precision", "DecimalType.scale = 2 int32 json=scale"}},
      {DataType::descriptor(),
       {"DataType.scalar_type = 1 ScalarType oneof type json=scalarType",
        "DataType.array_type = 2 ArrayType oneof type json=arrayType",
        "DataType.struct_type = 3 StructType oneof type json=structType",
        "DataType.map_type = 4 MapType oneof type json=mapType",
        "DataType.decimal_type = 5 DecimalType oneof type json=decimalType"}},
      {Field::descriptor(),
       {"Field.name = 1 string json=name", "Field.data_type = 2 DataType json=dataType",
        "Field.nullable = 3 bool json=nullable", "Field.metadata = 4 map<string, string> json=metadata"}},
  };
  for (const auto& [message, want] : fields) {
    EXPECT_THAT(pt::Fields(*message), ElementsAreArray(want)) << message->name();
  }
}

TEST(SchemaTypesWireTest, ScalarMemberKeepsItsZeroValue) {
  EXPECT_EQ(Hex(DataType().SerializeAsString()), "");
  DataType unknown;
  unknown.set_scalar_type(SCALAR_TYPE_UNKNOWN);
  EXPECT_EQ(Hex(unknown.SerializeAsString()), "08 00");
  DataType back;
  ASSERT_TRUE(back.ParseFromString(unknown.SerializeAsString()));
  EXPECT_EQ(back.type_case(), DataType::kScalarType);
  EXPECT_EQ(DataType().scalar_type(), SCALAR_TYPE_UNKNOWN);
}

TEST(SchemaTypesWireTest, UndeclaredScalarKindIsKept) {
  DataType t;
  ASSERT_TRUE(t.ParseFromString(Unhex("08 10")));
  EXPECT_EQ(static_cast<int>(t.scalar_type()), 16);
  EXPECT_EQ(Hex(t.SerializeAsString()), "08 10");
}

TEST(SchemaTypesWireTest, NestedTypesSurviveEncoding) {
  StructType outer;
  Field* f = outer.add_fields();
  f->set_name("f");
  f->set_nullable(true);
  StructType* inner = f->mutable_data_type()->mutable_struct_type();
  Field* g = inner->add_fields();
  g->set_name("g");
  ArrayType* array = g->mutable_data_type()->mutable_array_type();
  array->set_contains_null(true);
  MapType* map = array->mutable_element_type()->mutable_map_type();
  map->mutable_key_type()->set_scalar_type(SCALAR_TYPE_STRING);
  DecimalType* decimal = map->mutable_value_type()->mutable_decimal_type();
  decimal->set_precision(-1);
  decimal->set_scale(-2147483647 - 1);
  StructType back;
  ASSERT_TRUE(back.ParseFromString(outer.SerializeAsString()));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(outer, back));
}

TEST(SchemaTypesWireTest, MetadataWithEqualKeysKeepsTheLast) {
  // metadata {"k": "a"}, then {"k": "b"}.
  Field f;
  ASSERT_TRUE(f.ParseFromString(Unhex("22 06 0a 01 6b 12 01 61 22 06 0a 01 6b 12 01 62")));
  ASSERT_EQ(f.metadata_size(), 1);
  EXPECT_EQ(f.metadata().at("k"), "b");
}

TEST(SchemaTypesJsonTest, Forms) {
  Field f;
  f.set_name("id");
  f.mutable_data_type()->set_scalar_type(SCALAR_TYPE_UNKNOWN);
  (*f.mutable_metadata())["comment"] = "key";
  auto json = lib::protojson::PrintCompact(f);
  ASSERT_TRUE(json.has_value()) << json.error().Message();
  EXPECT_EQ(*json, R"({"name":"id","data_type":{"scalar_type":"SCALAR_TYPE_UNKNOWN"},"metadata":{"comment":"key"}})");
}

}  // namespace
}  // namespace corvane::common::schema::v1
