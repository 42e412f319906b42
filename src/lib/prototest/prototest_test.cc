#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/prototest/descriptor_facts.h"
#include "lib/prototest/hex.h"

namespace corvane::lib::prototest {
namespace {

using ::testing::ElementsAre;

TEST(HexTest, RoundTrip) {
  EXPECT_EQ(Hex(std::string("\x08\x00\xff", 3)), "08 00 ff");
  EXPECT_EQ(Hex(""), "");
  EXPECT_EQ(Unhex("08 00 FF"), std::string("\x08\x00\xff", 3));
  EXPECT_EQ(Unhex("0800"), std::string("\x08\x00", 2));
}

TEST(DescriptorFactsTest, RangesNamesAndTypesOutsideThePackage) {
  google::protobuf::FileDescriptorProto proto;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(R"pb(
    name: "t/t.proto"
    package: "t"
    syntax: "proto3"
    message_type {
      name: "M"
      field { name: "a_b" number: 1 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".u.N" json_name: "aB" }
      reserved_range { start: 2 end: 3 }
      reserved_range { start: 5 end: 8 }
      reserved_name: "x"
      reserved_name: "y"
    }
    enum_type {
      name: "E"
      value { name: "E_ZERO" number: 0 }
      reserved_range { start: 3 end: 5 }
    }
  )pb", &proto));
  google::protobuf::FileDescriptorProto dep;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"pb(name: "u/u.proto" package: "u" syntax: "proto3" message_type { name: "N" })pb", &dep));
  proto.add_dependency("u/u.proto");
  google::protobuf::DescriptorPool pool;
  ASSERT_NE(pool.BuildFile(dep), nullptr);
  const auto* file = pool.BuildFile(proto);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Reserved(*file->message_type(0)), "reserved 2 5-7; reserved names x y");
  EXPECT_THAT(Enums(*file), ElementsAre("E: E_ZERO=0 reserved 3-5"));
  EXPECT_THAT(Fields(*file->message_type(0)), ElementsAre("M.a_b = 1 repeated u.N json=aB"));
}

}  // namespace
}  // namespace corvane::lib::prototest
