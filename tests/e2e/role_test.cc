// End-to-end tests of the hidden role and permission groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Script Node(const std::string& id) { return Returns(V0("GetSettings"), "node_id: \"" + id + "\""); }

constexpr char kBadID[] = "corvane-cli: error: resource: id doesn't match: /[a-z0-9A-Z-]{3,63}/\n";

TEST(RoleE2ETest, Commands) {
  RunGroupCases({
      {.name = "get completes a bare id with the node's",
       .args = {"role", "get", "viewer"},
       .script = {Node("acme-1"), Returns(V0("GetRole"), R"(name: "nodes/acme-1/roles/viewer" title: "Viewer")")},
       .sent = {{V0("GetSettings"), ""},
                {V0("GetRole"), R"(name: "nodes/acme-1/roles/viewer" view: ROLE_VIEW_BASIC)"}},
       .out = "{\n  \"name\": \"nodes/acme-1/roles/viewer\",\n  \"title\": \"Viewer\"\n}\n"},
      {.name = "get keeps a full name",
       .args = {"role", "get", "roles/viewer", "--details"},
       .script = {Node("acme-1")},
       .sent = {{V0("GetSettings"), ""}, {V0("GetRole"), R"(name: "roles/viewer" view: ROLE_VIEW_FULL)"}},
       .out = "{}\n"},
      {.name = "get keeps another node's name",
       .args = {"role", "get", "nodes/other/roles/viewer"},
       .script = {Node("acme-1")},
       .sent = {{V0("GetSettings"), ""}, {V0("GetRole"), R"(name: "nodes/other/roles/viewer" view: ROLE_VIEW_BASIC)"}},
       .out = "{}\n"},
      {.name = "a failed settings call ends the command",
       .args = {"role", "delete", "viewer"},
       .script = {Fails(V0("GetSettings"), grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "who"))},
       .sent = {{V0("GetSettings"), ""}},
       .status = 1,
       .err = "corvane-cli: error: Unauthenticated: who\n"},
      {.name = "create",
       .args = {"role", "create", "Viewer", "Reader", "viewer-1", "perm.read", "perm.list"},
       .script = {Node("acme-1"), Returns(V0("CreateRole"), R"(name: "nodes/acme-1/roles/viewer-1")")},
       .sent = {{V0("GetSettings"), ""},
                {V0("CreateRole"), R"(parent: "nodes/acme-1" role_id: "viewer-1"
                                      role { title: "Viewer" description: "Reader"
                                             permissions: ["perm.read", "perm.list"] })"}},
       .out = "{\n  \"name\": \"nodes/acme-1/roles/viewer-1\"\n}\n"},
      {.name = "create with a role id outside the pattern",
       .args = {"role", "create", "Viewer", "Reader", "ab", "perm.read"},
       .script = {Node("acme-1")},
       .sent = {{V0("GetSettings"), ""}},
       .status = 1,
       .err = kBadID},
      {.name = "create on a node whose id is outside the pattern",
       .args = {"role", "create", "Viewer", "Reader", "viewer-1", "perm.read"},
       .script = {Node("a/b")},
       .sent = {{V0("GetSettings"), ""}},
       .status = 1,
       .err = kBadID},
      {.name = "update sends only what is given",
       .args = {"role", "update", "viewer", "Viewer", "Reads", "perm.read", "--allow-missing"},
       .script = {Node("acme-1")},
       .sent = {{V0("GetSettings"), ""},
                {V0("UpdateRole"), R"(role { name: "nodes/acme-1/roles/viewer" title: "Viewer" description: "Reads"
                                             permissions: "perm.read" } allow_missing: true)"}},
       .out = "{}\n"},
      {.name = "delete prints nothing",
       .args = {"role", "delete", "viewer"},
       .script = {Node("acme-1")},
       .sent = {{V0("GetSettings"), ""}, {V0("DeleteRole"), R"(name: "nodes/acme-1/roles/viewer")"}}},
      {.name = "list needs no settings",
       .args = {"role", "list", "--details"},
       .script = {Pages(V0("ListRoles"), {FromText("admin.Role", R"(name: "roles/a")")})},
       .sent = {{V0("ListRoles"), "view: ROLE_VIEW_FULL pagination { page: 0 size: 100 }"}},
       .out = "{\"name\":\"roles/a\"}\n"},
      {.name = "permission list, one line each",
       .args = {"permission", "list"},
       .script = {Returns(V0("ListPermissions"), R"(permissions { name: "perm.read" description: "Read" }
                                                     permissions { name: "perm.list" })")},
       .sent = {{V0("ListPermissions"), ""}},
       .out = "{\"name\":\"perm.read\",\"description\":\"Read\"}\n{\"name\":\"perm.list\"}\n"},
      {.name = "permission list, none",
       .args = {"permission", "list"},
       .sent = {{V0("ListPermissions"), ""}}},
      {.name = "both groups stay out of the help",
       .args = {"--help"},
       .out = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.out, HasSubstr("account"));
             EXPECT_THAT(run.result.out, Not(HasSubstr("role")));
             EXPECT_THAT(run.result.out, Not(HasSubstr("permission")));
           }},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
