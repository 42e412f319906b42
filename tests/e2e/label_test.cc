// End-to-end tests of the label group.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kStored[] = R"(id: 5 name: "vip" color: "#ff0000" description: "d"
                              attached_resources { kind: KIND_AUDIENCE name: "a0" }
                              attached_resources { kind: KIND_TRAIT name: "t0" })";

TEST(LabelE2ETest, Commands) {
  RunGroupCases({
      {.name = "create puts # before the color",
       .args = {"label", "create", "vip", "ff0000"},
       .script = {Returns(V0("CreateLabel"), R"(id: 5 name: "vip" color: "#ff0000")")},
       .sent = {{V0("CreateLabel"), R"(label { name: "vip" color: "#ff0000" })"}},
       .out = "{\n  \"id\": 5,\n  \"name\": \"vip\",\n  \"color\": \"#ff0000\"\n}\n"},
      {.name = "create keeps a color with #",
       .args = {"label", "create", "vip", "#00ff00", "--description", "Top"},
       .sent = {{V0("CreateLabel"), R"(label { name: "vip" color: "#00ff00" description: "Top" })"}},
       .out = "{}\n"},
      {.name = "create lists audiences before trait schemas",
       .args = {"label", "create", "vip", "ff0000", "--trait-schema-names", "t1", "--audience-names", "a1,a2"},
       .sent = {{V0("CreateLabel"), R"(label { name: "vip" color: "#ff0000"
                                               attached_resources { kind: KIND_AUDIENCE name: "a1" }
                                               attached_resources { kind: KIND_AUDIENCE name: "a2" }
                                               attached_resources { kind: KIND_TRAIT name: "t1" } })"}},
       .out = "{}\n"},
      {.name = "update replaces every attached resource when one list is given",
       .args = {"label", "update", "5", "--trait-schema-names", "t1"},
       .script = {Returns(V0("GetLabel"), kStored)},
       .sent = {{V0("GetLabel"), "id: 5"},
                {V0("UpdateLabel"), R"(label { id: 5 name: "vip" color: "#ff0000" description: "d"
                                               attached_resources { kind: KIND_TRAIT name: "t1" } })"}},
       .out = "{}\n"},
      {.name = "update keeps what is not given",
       .args = {"label", "update", "5", "--name", "x", "--color", "00ff00"},
       .script = {Returns(V0("GetLabel"), kStored)},
       .sent = {{V0("GetLabel"), "id: 5"},
                {V0("UpdateLabel"), R"(label { id: 5 name: "x" color: "#00ff00" description: "d"
                                               attached_resources { kind: KIND_AUDIENCE name: "a0" }
                                               attached_resources { kind: KIND_TRAIT name: "t0" } })"}},
       .out = "{}\n"},
      {.name = "update, an empty list clears the resources",
       .args = {"label", "update", "5", "--audience-names", ""},
       .script = {Returns(V0("GetLabel"), kStored)},
       .sent = {{V0("GetLabel"), "id: 5"},
                {V0("UpdateLabel"), R"(label { id: 5 name: "vip" color: "#ff0000" description: "d" })"}},
       .out = "{}\n"},
      {.name = "list with kinds",
       .args = {"label", "list", "--label-kind", "event,trait"},
       .script = {Pages(V0("ListLabels"), {FromText("admin.Label", "id: 1")})},
       .sent = {{V0("ListLabels"),
                 "pagination { page: 0 size: 100 } filters { resource_kinds: [KIND_EVENT_SCHEMA, KIND_TRAIT] }"}},
       .out = "{\"id\":1}\n"},
      {.name = "list sends an empty filter",
       .args = {"label", "list"},
       .script = {Pages(V0("ListLabels"), {})},
       .sent = {{V0("ListLabels"), "pagination { page: 0 size: 100 } filters { }"}},
       .out = "\n"},
      {.name = "list rejects another kind before any call",
       .args = {"label", "list", "--label-kind", "trait,source"},
       .status = 80,
       .err = "corvane-cli: error: --label-kind must be one of \"audience\",\"trait\",\"event\" but got \"source\"\n"},
      {.name = "get",
       .args = {"label", "get", "5"},
       .script = {Returns(V0("GetLabel"), kStored)},
       .sent = {{V0("GetLabel"), "id: 5"}},
       .out = std::nullopt},
      {.name = "delete prints the empty answer",
       .args = {"label", "delete", "5"},
       .sent = {{V0("DeleteLabel"), "id: 5"}},
       .out = "{}\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
