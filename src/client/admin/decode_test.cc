// The decoding of answers against the JSON printer's nesting bound: what the
// printer accepts decodes, map entries included; what nests deeper fails with
// the reason.
#include "client/admin/decode.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <google/protobuf/util/message_differencer.h>

#include "lib/protojson/print.h"
#include "printer_test.pb.h"

namespace corvane::client::admin {
namespace {

namespace test = ::corvane::protojson::test;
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

grpc::ByteBuffer WireOf(const google::protobuf::MessageLite& message) {
  std::string bytes = message.SerializeAsString();
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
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

}  // namespace
}  // namespace corvane::client::admin
