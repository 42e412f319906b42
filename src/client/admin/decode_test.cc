// The decoding of answers against the JSON printer's nesting bound: what the
// printer accepts decodes, map entries and groups included; what nests deeper
// fails with the reason, and bytes that are no message fail as invalid,
// whatever they are.
#include "client/admin/decode.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <google/protobuf/util/message_differencer.h>

#include "lib/protojson/print.h"
#include "printer_test.pb.h"
#include "wire_groups_test.pb.h"

namespace corvane::client::admin {
namespace {

namespace test = ::corvane::protojson::test;
namespace wire = ::corvane::client::admin::test;
using google::protobuf::util::MessageDifferencer;

std::string Repeat(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// A tree whose one branch reaches `levels` below the top, the last tree with
// a label: every level a map entry and a tree on the wire.
test::Tree Branch(int levels) {
  test::Tree top;
  test::Tree* at = &top;
  for (int i = 0; i < levels; ++i) at = &(*at->mutable_children())["c"];
  (*at->mutable_labels())["l"] = "x";
  return top;
}

grpc::ByteBuffer WireOf(std::string_view bytes) {
  grpc::Slice slice(bytes.data(), bytes.size());
  return grpc::ByteBuffer(&slice, 1);
}

grpc::ByteBuffer WireOf(const google::protobuf::MessageLite& message) { return WireOf(message.SerializeAsString()); }

constexpr char kInvalid[] = "grpc: failed to unmarshal the received message: proto: cannot parse invalid wire-format data";
constexpr char kTooDeep[] = "grpc: failed to unmarshal the received message: proto: exceeded maximum recursion depth";

// A message whose one branch reaches `levels` below the top through groups
// and messages in turn: a group at every odd level, a message at every even
// one; the last level an empty group, or a message with its label set.
wire::Grouped GroupBranch(int levels) {
  wire::Grouped top;
  wire::Grouped* at = &top;
  for (int level = 2; level <= levels; level += 2) at = at->mutable_node()->mutable_child();
  if (levels % 2 == 1) {
    at->mutable_node();
  } else {
    at->set_label("x");
  }
  return top;
}

TEST(DecodeTest, WhatThePrinterPrintsDecodesAndDeeperFailsWithTheReason) {
  struct Case {
    std::string name;
    int levels;        // of the branch
    std::string want;  // the decoding's error, "" for none
  };
  const Case cases[] = {
      {"maps of messages down to the printer's bound, a map of labels at the bottom", lib::protojson::kMaxNesting,
       ""},
      {"one map level more", lib::protojson::kMaxNesting + 1,
       "grpc: failed to unmarshal the received message: proto: exceeded maximum recursion depth"},
      {"far more", 1000, "grpc: failed to unmarshal the received message: proto: exceeded maximum recursion depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Tree sent = Branch(c.levels);
    grpc::ByteBuffer wire = WireOf(sent);
    test::Tree got;
    grpc::Status status = DecodeMessage(&wire, &got);
    EXPECT_EQ(wire.Length(), 0u);
    EXPECT_EQ(status.error_message(), c.want);
    EXPECT_EQ(status.error_code(), c.want.empty() ? grpc::StatusCode::OK : grpc::StatusCode::INTERNAL);
    if (!c.want.empty() || !status.ok()) continue;
    EXPECT_TRUE(MessageDifferencer::Equals(got, sent));
    auto json = lib::protojson::PrintCompact(got);
    EXPECT_EQ(json ? *json : json.error().Message(),
              Repeat(R"({"children":{"c":)", c.levels) + R"({"labels":{"l":"x"}})" + Repeat("}}", c.levels));
  }
}

// The parser's failures on bytes that are no message, whatever their tags:
// what they are in the wire format (a field number of 0, a group's end that
// closes no group of its number, a message that ends inside a group, a tag of
// no wire type) fails as invalid, never as too deep, and nothing it holds
// stays in the buffer.
TEST(DecodeTest, BytesThatAreNoMessageFailAsInvalid) {
  struct Case {
    std::string name;
    std::string wire;
  };
  const std::string deep_groups = Repeat("\x2b", 300) + Repeat("\x2c", 300);  // of field 5, unknown as a group
  const Case cases[] = {
      {"two ends of a group of field 0", "\x04\x04"},
      {"one end of a group of field 0", "\x04"},
      {"a group of field 0 opened and closed", "\x03\x04"},
      {"a group of field 0 opened", "\x03"},
      {"a group of field 0 opened in an embedded message", "\x52\x01\x03"},
      {"a group of field 0 opened and closed in an embedded message", "\x52\x02\x03\x04"},
      {"a group of field 0 in an embedded message, then more of the top", "\x52\x01\x03\x18\x01"},
      {"a group of field 0 opened in an embedded message, then groups past the bound", "\x52\x01\x03" + deep_groups},
      {"a group of field 0 in a map entry", "\x6a\x01\x03"},
      {"a group of field 0 in a map entry, then groups past the bound", "\x6a\x01\x03" + deep_groups},
      {"a varint of field 0", std::string("\x00\x01", 2)},
      {"a fixed64 of field 0", "\x01" + std::string(8, 'a')},
      {"bytes of field 0", "\x02\x00"},
      {"a fixed32 of field 0", "\x05" + std::string(4, 'a')},
      {"a group of field 0 deep in groups", Repeat("\x2b", 10) + "\x03\x04" + Repeat("\x2c", 10)},
      {"a group closed by another field's end", "\x0b\x14"},
      {"an embedded message closed by a group's end", "\x52\x01\x0c"},
      {"an embedded message that ends inside a group", "\x52\x01\x0b\x0c"},
      {"the whole ending inside a group", "\x0b"},
      {"a tag of 0 as an embedded message's last byte, then groups past the bound",
       std::string("\x52\x01\x00", 3) + deep_groups},
      {"a group's end of field 0 in an embedded message, then groups past the bound", "\x52\x01\x04" + deep_groups},
      {"a wire type of none", "\x0e"},
      {"an embedded message longer than the rest", "\x52\x05\x0a"},
      {"a tag cut short", "\x80"},
      {"the end of every group and message that is not there", Repeat("\x04", 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grpc::ByteBuffer buffer = WireOf(c.wire);
    test::Sample got;
    grpc::Status status = DecodeMessage(&buffer, &got);
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(status.error_message(), kInvalid);
  }
}

// Groups are levels as messages are, known or not (a field of another type
// sent as a group is an unknown group): to the printer's bound they decode,
// deeper fails as too deep.
TEST(DecodeTest, GroupsCountAsLevels) {
  struct Case {
    std::string name;
    std::string wire;
    std::string want;  // the decoding's error, "" for none
  };
  const int bound = lib::protojson::kMaxWireNesting;
  const Case cases[] = {
      {"known groups and messages down to the bound", GroupBranch(bound).SerializeAsString(), ""},
      {"one level more", GroupBranch(bound + 1).SerializeAsString(), kTooDeep},
      {"unknown groups down to the bound", Repeat("\x4b", bound) + Repeat("\x4c", bound), ""},  // of field 9
      {"one unknown group more", Repeat("\x4b", bound + 1) + Repeat("\x4c", bound + 1), kTooDeep},
      {"unknown groups far deeper, never closed", Repeat("\x4b", 100000), kTooDeep},
      {"a message field sent as groups down to the bound", Repeat("\x2b", bound) + Repeat("\x2c", bound), ""},
      {"one more", Repeat("\x2b", bound + 1) + Repeat("\x2c", bound + 1), kTooDeep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grpc::ByteBuffer buffer = WireOf(c.wire);
    wire::Grouped got;
    grpc::Status status = DecodeMessage(&buffer, &got);
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(status.error_message(), c.want);
    EXPECT_EQ(status.error_code(), c.want.empty() ? grpc::StatusCode::OK : grpc::StatusCode::INTERNAL);
    if (c.want.empty()) {
      EXPECT_EQ(got.SerializeAsString(), c.wire);
    }
  }
}

}  // namespace
}  // namespace corvane::client::admin
