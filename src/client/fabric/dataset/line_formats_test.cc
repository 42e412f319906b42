#include "client/fabric/dataset/line_formats.h"

#include <string>

#include <gtest/gtest.h>

#include <google/protobuf/wrappers.pb.h>

#include "lib/idtype/idtype.h"

namespace corvane::client::fabric::dataset {
namespace {

constexpr std::string_view kJohnDigest = "836f82db99121b3481011f16b49dfa5fbc714a0d1b1b9f784a1ebbbf5b39577f";

class LineFormatsTest : public ::testing::Test {};

// The record's text form, or "error: " and the failure.
std::string Decode(const io::RecordDecoder& decoder, std::string_view line) {
  ::fabric::Profile p;
  if (errors::Error err = decoder.Decode(line, p)) return "error: " + err.Message();
  return p.ShortDebugString();
}

TEST_F(LineFormatsTest, JsonLinesRecords) {
  const io::RecordDecoder& d = *InputProfileFormatDecoder();
  struct Case {
    std::string line;
    std::string want;
  };
  const Case cases[] = {
      {R"({"id":"c:1","event_type":"click","event_id":"x","event_timestamp":1700000000})",
       R"(id: "c:1" event_type: "click" timestamp { seconds: 1700000000 } event_id: "x")"},
      {R"({"id":"c:1","event_timestamp":0,"event_id":null})", R"(id: "c:1")"},
      {R"({"id":"c:1","event_id":""})", R"(id: "c:1" event_id: "")"},
      // Keys without regard to case; unknown keys of any shape ignored.
      {R"( {"ID":"c:2","Traits":[{"KEY":"a","value":"1","scope":2,"source":{"id":7,"site":"s",
           "last_updated":{"seconds":5,"nanos":6}}}],"extra":[1,{"x":[true,false,null]}],"id":"c:3"} )",
       R"(id: "c:3" traits { key: "a" value: "1" source { id: 7 last_updated { seconds: 5 nanos: 6 } site: "s" } )"
       R"(scope: ID_SCOPE_PRIMARY })"},
      {R"({"id":"c:1","neighbors":[{"id":"c:2"},null],"properties":[{"name":"p","value":"v"}]})",
       R"(id: "c:1" neighbors { id: "c:2" } neighbors { } properties { name: "p" value: "v" })"},
      {R"({"id":"c:\u00e9\ud83d\ude00\"\\\/\n"})", R"(id: "c:\303\251\360\237\230\200\"\\/\n")"},
      {"{\"id\":\"c:\xff\"}", R"(id: "c:\357\277\275")"},
      // A plain run past the short-string buffer, then a byte to replace:
      // the run is copied as it is, the rest read on from that byte.
      {"{\"id\":\"c:0123456789abcdef\xd3" "0123456789abcdef\"}",
       R"(id: "c:0123456789abcdef\357\277\2750123456789abcdef")"},
      {"null", ""},
      {"{}", ""},
      {R"({"id":5})", "error: decode json: cannot unmarshal number into field id of type string"},
      {R"({"event_timestamp":1.5})",
       "error: decode json: cannot unmarshal number 1.5 into field event_timestamp of type int64"},
      {R"({"event_timestamp":"5"})",
       "error: decode json: cannot unmarshal string into field event_timestamp of type int64"},
      {R"({"traits":{}})", "error: decode json: cannot unmarshal object into field traits of type fabric.Trait"},
      {R"({"traits":[{"scope":3000000000}]})",
       "error: decode json: cannot unmarshal number 3000000000 into field traits.scope of type fabric.IdScope"},
      {"[1]", "error: decode json: cannot unmarshal array into a profile record"},
      {"not json", "error: decode json: invalid character 'o' in literal null (expecting 'u')"},
      {"hello", "error: decode json: invalid character 'h' looking for beginning of value"},
      {R"({"id":"c:1"} x)", "error: decode json: invalid character 'x' after top-level value"},
      {R"({"id":"c:1")", "error: decode json: unexpected end of JSON input"},
      {R"({"id" "c:1"})", "error: decode json: invalid character '\"' after object key"},
      {R"({"id":"c:1",})", "error: decode json: invalid character '}' looking for beginning of object key string"},
      {"{\"id\":\"a\tb\"}", "error: decode json: invalid character '\\t' in string literal"},
      {R"({"id":"\x"})", "error: decode json: invalid character 'x' in string escape code"},
      {R"({"n":01})", "error: decode json: invalid character '1' after object key:value pair"},
      {"", "error: decode json: unexpected end of JSON input"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(d, c.line), c.want) << c.line;
}

TEST_F(LineFormatsTest, DeepNestingStops) {
  std::string deep = R"({"x":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
  EXPECT_EQ(Decode(*InputProfileFormatDecoder(), deep), "error: decode json: exceeded max depth");
}

TEST_F(LineFormatsTest, IdentifierLines) {
  const io::RecordDecoder& d = *IDFormatDecoder();
  EXPECT_EQ(Decode(d, "John.Doe@Example.com"), "id: \"e:" + std::string(kJohnDigest) + "\"");
  EXPECT_EQ(Decode(d, "c:abc"), R"(id: "c:abc")");
  EXPECT_EQ(Decode(d, "hello"), "error: cannot parse id");
}

TEST_F(LineFormatsTest, ValidationAndTargets) {
  auto validating = ValidateProfileDecoder(InputProfileFormatDecoder());
  EXPECT_EQ(Decode(*validating, R"({"id":"c:1","traits":[{"key":"a","value":"1"}]})"),
            R"(id: "c:1" traits { key: "a" value: "1" })");
  EXPECT_EQ(Decode(*validating, R"({"id":"john@example.com"})"),
            "error: : fields: [{Field:id Error:{Code:FIELD_CODE_MALFORMED Description:identifier should have a "
            "colon separator}}]");
  EXPECT_EQ(Decode(*validating, "[]"), "error: decode json: cannot unmarshal array into a profile record");

  google::protobuf::StringValue other;
  EXPECT_EQ(InputProfileFormatDecoder()->Decode("{}", other), ErrExpectedProfile());
  EXPECT_EQ(IDFormatDecoder()->Decode("c:1", other).Message(), "expected a fabricpb.Profile");
  EXPECT_EQ(validating->Decode("{}", other), ErrExpectedProfile());

  EXPECT_EQ(Decode(*ProtoJSONDecoder(), R"({"id":"c:1","eventId":""})"), R"(id: "c:1" event_id: "")");
  EXPECT_NE(Decode(*ProtoJSONDecoder(), R"({"unknown":1})").find("error: "), std::string::npos);
}

}  // namespace
}  // namespace corvane::client::fabric::dataset
