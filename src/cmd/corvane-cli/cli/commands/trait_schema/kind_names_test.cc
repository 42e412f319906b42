#include "cmd/corvane-cli/cli/commands/trait_schema/kind_names.h"

#include <gtest/gtest.h>

namespace corvane::cli::commands {
namespace {

TEST(KindNamesTest, ShortNamesReplaceOnlyKindValues) {
  struct Case {
    std::string name, in, want;
  };
  const std::vector<Case> cases = {
      {"every kind", R"({"kind": "KIND_BOOL"} {"kind":"KIND_INT64"} {"kind": "KIND_FLOAT64"})"
                     R"( {"kind": "KIND_STRING"} {"kind" : "KIND_LIST"})",
       R"({"kind": "bool"} {"kind":"int"} {"kind": "float"} {"kind": "string"} {"kind" : "list"})"},
      {"nested list, layout kept",
       "{\n  \"type\": {\n    \"kind\": \"KIND_LIST\",\n    \"list_value\": {\n      \"kind\": \"KIND_INT64\"\n"
       "    },\n    \"delimiter\": \"KIND_LIST\"\n  }\n}",
       "{\n  \"type\": {\n    \"kind\": \"list\",\n    \"list_value\": {\n      \"kind\": \"int\"\n"
       "    },\n    \"delimiter\": \"KIND_LIST\"\n  }\n}"},
      {"texts that mention kinds stay",
       R"({"key":"KIND_STRING","description":"a \"kind\": KIND_BOOL","name":"kind"})",
       R"({"key":"KIND_STRING","description":"a \"kind\": KIND_BOOL","name":"kind"})"},
      {"a key named kind holding no text", R"({"kind":{"kind":"KIND_BOOL"},"x":"KIND_BOOL"})",
       R"({"kind":{"kind":"bool"},"x":"KIND_BOOL"})"},
      {"other kinds and unknown names stay", R"({"kind":"KIND_AUDIENCE"} {"kind":"KIND_INT64X"})",
       R"({"kind":"KIND_AUDIENCE"} {"kind":"KIND_INT64X"})"},
      {"json lines", "{\"kind\":\"KIND_STRING\"}\n{\"kind\":\"KIND_LIST\"}\n",
       "{\"kind\":\"string\"}\n{\"kind\":\"list\"}\n"},
      {"member named kind in an array of texts", R"({"kinds":["KIND_BOOL"],"kind":"KIND_BOOL"})",
       R"({"kinds":["KIND_BOOL"],"kind":"bool"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortKindNames(c.in), c.want);
  }
}

TEST(KindNamesTest, LongNamesReplaceOnlyKindMembers) {
  struct Case {
    std::string name, in, want;
  };
  const std::vector<Case> cases = {
      {"int", R"({"kind":"int"})", R"({"kind":"KIND_INT64"})"},
      {"list of string, delimiter named list",
       R"({"kind":"list","list_value":{"kind":"string"},"delimiter":"list"})",
       R"({"kind":"KIND_LIST","list_value":{"kind":"KIND_STRING"},"delimiter":"list"})"},
      {"bool and float", R"([{"kind":"bool"},{"kind":"float"}])", R"([{"kind":"KIND_BOOL"},{"kind":"KIND_FLOAT64"}])"},
      {"enumeration names, numbers and other words stay",
       R"({"kind":"KIND_STRING","list_value":{"kind":2},"x":{"kind":"integer"},"name":"print_count"})",
       R"({"kind":"KIND_STRING","list_value":{"kind":2},"x":{"kind":"integer"},"name":"print_count"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = nlohmann::ordered_json::parse(c.in);
    KindLongNames(doc);
    EXPECT_EQ(doc.dump(), c.want);
  }
}

}  // namespace
}  // namespace corvane::cli::commands
