#include "lib/jsonw/writer.h"

#include <gtest/gtest.h>

namespace corvane::lib::jsonw {
namespace {

TEST(JsonWriterTest, LayoutOfNestedObjects) {
  Writer w;
  w.BeginObject();
  w.Key("contexts");
  w.BeginObject();
  w.Key("default");
  w.BeginObject();
  w.Key("url");
  w.String("");
  w.EndObject();
  w.Key("empty");
  w.BeginObject();
  w.EndObject();
  w.EndObject();
  w.EndObject();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"contexts\": {\n"
            "    \"default\": {\n"
            "      \"url\": \"\"\n"
            "    },\n"
            "    \"empty\": {}\n"
            "  }\n"
            "}");
}

TEST(JsonWriterTest, Escaping) {
  EXPECT_EQ(Quote("a&b<c>d"), R"("a\u0026b\u003cc\u003ed")");
  EXPECT_EQ(Quote("q\"\\\n\t\x01"), R"("q\"\\\n\t\u0001")");
  EXPECT_EQ(Quote("é\xff"), "\"é\\ufffd\"");
  EXPECT_EQ(Quote("\xE2\x80\xA8"), R"("\u2028")");
}

}  // namespace
}  // namespace corvane::lib::jsonw
