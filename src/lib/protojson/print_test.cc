#include "lib/protojson/print.h"

#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "printer_test.pb.h"

namespace corvane::lib::protojson {
namespace {

namespace test = ::corvane::protojson::test;
using test::Sample;

std::string MustPrint(const google::protobuf::Message& m, PrintOptions options = {}) {
  auto out = Print(m, options);
  EXPECT_TRUE(out.has_value()) << out.error().Message();
  return out.value_or("");
}

std::string Repeat(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// `n` Anys, each packing the next; the innermost packs `inner`.
google::protobuf::Any AnyChain(int n, const google::protobuf::Message& inner) {
  google::protobuf::Any any;
  any.PackFrom(inner);
  for (int i = 1; i < n; ++i) {
    google::protobuf::Any outer;
    outer.PackFrom(any);
    any = std::move(outer);
  }
  return any;
}

// `n` lists, each the only element of the one around it; the innermost holds true.
google::protobuf::Value Lists(int n) {
  google::protobuf::Value v;
  v.set_bool_value(true);
  for (int i = 0; i < n; ++i) {
    google::protobuf::Value outer;
    *outer.mutable_list_value()->add_values() = std::move(v);
    v = std::move(outer);
  }
  return v;
}

test::Inner Label(std::string label) {
  test::Inner in;
  in.set_label(std::move(label));
  return in;
}

// A struct {"a": Lists(n)}.
google::protobuf::Struct ListsDoc(int n) {
  google::protobuf::Struct doc;
  (*doc.mutable_fields())["a"] = Lists(n);
  return doc;
}

constexpr char kAnyOpen[] = R"({"@type":"type.googleapis.com/google.protobuf.Any","value":)";

TEST(ProtoJsonPrintTest, DeclarationOrderNamesAndIndentation) {
  Sample s;
  s.set_id(1);
  s.set_uuid("u");
  s.set_kind(test::COLOR_RED);
  s.mutable_inner()->set_label("x");
  s.add_tags("a");
  s.add_tags("b");
  s.set_objectsattached("keep");
  EXPECT_EQ(MustPrint(s),
            "{\n"
            "  \"id\": 1,\n"
            "  \"uuid\": \"u\",\n"
            "  \"kind\": \"COLOR_RED\",\n"
            "  \"inner\": {\n"
            "    \"label\": \"x\"\n"
            "  },\n"
            "  \"tags\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"objectsAttached\": \"keep\"\n"
            "}");
  EXPECT_EQ(MustPrint(s, {.multiline = false}),
            R"({"id":1,"uuid":"u","kind":"COLOR_RED","inner":{"label":"x"},"tags":["a","b"],)"
            R"("objectsAttached":"keep"})");
}

TEST(ProtoJsonPrintTest, ScalarForms) {
  struct Case {
    std::function<void(Sample&)> set;
    std::string want;
  };
  const Case cases[] = {
      {[](Sample& s) { s.set_kind(static_cast<test::Color>(7)); }, R"({"kind":7})"},
      {[](Sample& s) { s.add_colors(test::COLOR_BLUE); s.add_colors(static_cast<test::Color>(9)); },
       R"({"colors":["COLOR_BLUE",9]})"},
      {[](Sample& s) { s.set_big(-5); s.set_ubig(18446744073709551615ull); },
       R"({"big":"-5","ubig":"18446744073709551615"})"},
      {[](Sample& s) { s.set_ratio(0.1); }, R"({"ratio":0.1})"},
      {[](Sample& s) { s.set_ratio(1e21); }, R"({"ratio":1e+21})"},
      {[](Sample& s) { s.set_ratio(1.5e-7); }, R"({"ratio":1.5e-7})"},
      {[](Sample& s) { s.set_ratio(std::numeric_limits<double>::infinity()); }, R"({"ratio":"Infinity"})"},
      {[](Sample& s) { s.set_small(0.1f); }, R"({"small":0.1})"},
      {[](Sample& s) { s.set_blob("\xff\x00z"); }, R"({"blob":"/w=="})"},
      {[](Sample& s) { s.set_blob(std::string("\xff\x00z", 3)); }, R"({"blob":"/wB6"})"},
      {[](Sample& s) { s.set_uuid("q\"\\\n\x01é"); }, R"({"uuid":"q\"\\\n\u0001é"})"},
      {[](Sample& s) { s.set_maybe(0); }, R"({"maybe":0})"},
      {[](Sample& s) { s.set_text_choice(""); }, R"({"text_choice":""})"},
      {[](Sample& s) { (*s.mutable_counts())["b"] = 2; (*s.mutable_counts())["a"] = 1; },
       R"({"counts":{"a":1,"b":2}})"},
      {[](Sample& s) { (*s.mutable_by_number())[10] = "x"; (*s.mutable_by_number())[9] = "y"; },
       R"({"by_number":{"9":"y","10":"x"}})"},
      {[](Sample& s) { s.mutable_at()->set_seconds(1700000000); }, R"({"at":"2023-11-14T22:13:20Z"})"},
      {[](Sample& s) { s.mutable_at()->set_seconds(-1); s.mutable_at()->set_nanos(5000000); },
       R"({"at":"1969-12-31T23:59:59.005Z"})"},
      {[](Sample& s) { s.mutable_took()->set_seconds(-1); s.mutable_took()->set_nanos(-500000000); },
       R"({"took":"-1.500s"})"},
      {[](Sample& s) { s.mutable_took()->set_nanos(1000); }, R"({"took":"0.000001s"})"},
      {[](Sample& s) { s.mutable_wrapped()->set_value(0); }, R"({"wrapped":0})"},
      {[](Sample& s) {
         (*s.mutable_doc()->mutable_fields())["z"].set_null_value({});
         (*s.mutable_doc()->mutable_fields())["a"].mutable_list_value()->add_values()->set_bool_value(true);
       },
       R"({"doc":{"a":[true],"z":null}})"},
      {[](Sample& s) { s.mutable_mask()->add_paths("display_name"); s.mutable_mask()->add_paths("a.b_c"); },
       R"({"mask":"displayName,a.bC"})"},
      {[](Sample& s) { test::Inner in; in.set_label("l"); s.mutable_extra()->PackFrom(in); },
       R"({"extra":{"@type":"type.googleapis.com/corvane.protojson.test.Inner","label":"l"}})"},
      {[](Sample& s) { google::protobuf::Duration d; d.set_seconds(3); s.mutable_extra()->PackFrom(d); },
       R"({"extra":{"@type":"type.googleapis.com/google.protobuf.Duration","value":"3s"}})"},
      // Nesting at the bound: the top message is level 0, each message inside
      // another one level more, an Any's packed message one below the Any.
      {[](Sample& s) { *s.mutable_extra() = AnyChain(99, Label("l")); },  // the Inner at 100
       R"({"extra":)" + Repeat(kAnyOpen, 98) +
           R"({"@type":"type.googleapis.com/corvane.protojson.test.Inner","label":"l"})" + Repeat("}", 98) + "}"},
      {[](Sample& s) { *s.mutable_doc() = ListsDoc(49); },  // the struct at 1, the innermost Value at 100
       R"({"doc":{"a":)" + Repeat("[", 49) + "true" + Repeat("]", 49) + "}}"},
      {[](Sample& s) { *s.mutable_extra() = AnyChain(50, ListsDoc(24)); },  // 50 Anys, a struct at 51, true at 100
       R"({"extra":)" + Repeat(kAnyOpen, 49) + R"({"@type":"type.googleapis.com/google.protobuf.Struct","value":)" +
           R"({"a":)" + Repeat("[", 24) + "true" + Repeat("]", 24) + "}" + Repeat("}", 50) + "}"},
  };
  for (const Case& c : cases) {
    Sample s;
    c.set(s);
    EXPECT_EQ(MustPrint(s, {.multiline = false}), c.want);
  }
}

TEST(ProtoJsonPrintTest, EmptyMessagesAndUnsetFields) {
  Sample s;
  EXPECT_EQ(MustPrint(s), "{}");
  s.mutable_inner();
  EXPECT_EQ(MustPrint(s), "{\n  \"inner\": {}\n}");
  s.set_id(0);  // zero values are unset in proto3
  s.set_uuid("");
  EXPECT_EQ(MustPrint(s, {.multiline = false}), R"({"inner":{}})");
}

TEST(ProtoJsonPrintTest, EveryFieldMode) {
  test::Inner in;
  EXPECT_EQ(MustPrint(in, {.multiline = false, .emit_unpopulated = true}), R"({"label":""})");
  Sample s;
  std::string out = MustPrint(s, {.multiline = false, .emit_unpopulated = true});
  EXPECT_EQ(out,
            R"({"id":0,"uuid":"","kind":"COLOR_UNSPECIFIED","big":"0","ubig":"0","ratio":0,"small":0,)"
            R"("flag":false,"blob":"","inner":null,"tags":[],"items":[],"counts":{},"by_number":{},)"
            R"("at":null,"took":null,"wrapped":null,"doc":null,"mask":null,"extra":null,"colors":[],)"
            R"("objectsAttached":""})");
}

TEST(ProtoJsonPrintTest, FailuresAreErrors) {
  struct Case {
    std::function<void(Sample&)> set;
    std::string message = "";  // when not empty, the error's text
  };
  constexpr char kTooDeep[] = "protojson: exceeded maximum nesting depth of 100";
  const Case bad[] = {
      {[](Sample& s) { s.set_uuid("\xff"); }},
      {[](Sample& s) { s.add_tags("ok"); s.add_tags("\xc3"); }},
      {[](Sample& s) { s.mutable_at()->set_seconds(253402300800); }},
      {[](Sample& s) { s.mutable_took()->set_seconds(1); s.mutable_took()->set_nanos(-1); }},
      {[](Sample& s) { s.mutable_extra()->set_type_url("type.googleapis.com/no.Such"); }},
      // One level past the bound of the rows of ScalarForms.
      {[](Sample& s) { *s.mutable_extra() = AnyChain(100, Label("l")); }, kTooDeep},
      {[](Sample& s) { *s.mutable_extra() = AnyChain(100, google::protobuf::Any()); }, kTooDeep},
      {[](Sample& s) { *s.mutable_doc() = ListsDoc(50); }, kTooDeep},
      {[](Sample& s) { *s.mutable_extra() = AnyChain(51, ListsDoc(24)); }, kTooDeep},
      // Far past the bound, as a node can send it: the parse of each Any's
      // packed message counts its own levels only.
      {[](Sample& s) { *s.mutable_extra() = AnyChain(3000, Label("l")); }, kTooDeep},
  };
  for (size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(i);
    Sample s;
    bad[i].set(s);
    auto out = Print(s);
    EXPECT_FALSE(out.has_value());
    if (!out.has_value() && !bad[i].message.empty()) {
      EXPECT_EQ(out.error().Message(), bad[i].message);
    }
  }
}

}  // namespace
}  // namespace corvane::lib::protojson
