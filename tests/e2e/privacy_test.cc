// End-to-end tests of the privacy and profile groups.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kProfile[] = R"(subject_profile { id: "x" neighbors: ["e1"] traits { key: "k" value: "v" } })";
constexpr char kProfileJson[] = R"({
  "subject_profile": {
    "id": "x",
    "neighbors": [
      "e1"
    ],
    "traits": [
      {
        "key": "k",
        "value": "v"
      }
    ]
  }
}
)";

TEST(PrivacyE2ETest, Commands) {
  RunGroupCases({
      {.name = "privacy access",
       .args = {"privacy", "access", "x"},
       .script = {Returns(V0("CreateDSR"), kProfile)},
       .sent = {{V0("CreateDSR"), R"(dsr { id: "x" kind: PRIVACY_DSR_KIND_ACCESS })"}},
       .out = kProfileJson},
      {.name = "profile get files the same access request",
       .args = {"profile", "get", "x"},
       .script = {Returns(V0("CreateDSR"), kProfile)},
       .sent = {{V0("CreateDSR"), R"(dsr { id: "x" kind: PRIVACY_DSR_KIND_ACCESS })"}},
       .out = kProfileJson},
      {.name = "erasure prints nothing",
       .args = {"privacy", "erasure", "ann@example.com"},
       .script = {Returns(V0("CreateDSR"), kProfile)},
       .sent = {{V0("CreateDSR"), R"(dsr { id: "ann@example.com" kind: PRIVACY_DSR_KIND_SUPPRESS })"}}},
      {.name = "unsuppress",
       .args = {"privacy", "unsuppress", " Raw-Id "},
       .sent = {{V0("CreateDSR"), R"(dsr { id: " Raw-Id " kind: PRIVACY_DSR_KIND_UNSUPRESS })"}}},
      {.name = "erasure refused",
       .args = {"privacy", "erasure", "x"},
       .script = {Fails(V0("CreateDSR"), grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no"))},
       .sent = {{V0("CreateDSR"), R"(dsr { id: "x" kind: PRIVACY_DSR_KIND_SUPPRESS })"}},
       .status = 1,
       .err = "corvane-cli: error: PermissionDenied: no\n"},
      {.name = "list every page",
       .args = {"privacy", "list"},
       .script = {Pages(V0("ListDSRs"), {FromText("admin.PrivacyDataSubjectRequest", R"(request_id: 3 id: "x")")})},
       .sent = {{V0("ListDSRs"), "pagination { page: 0 size: 100 }"}},
       .out = "{\"request_id\":3,\"id\":\"x\"}\n"},
      {.name = "list -s 5",
       .args = {"privacy", "list", "-s", "5"},
       .script = {Pages(V0("ListDSRs"), {FromText("admin.PrivacyDataSubjectRequest", R"(request_id: 3)")})},
       .sent = {{V0("ListDSRs"), "pagination { page: 0 size: 5 }"}},
       .out = "{\n  \"data\": [\n    {\n      \"request_id\": 3\n    }\n  ],\n  \"pagination\": {\n"
              "    \"total\": \"1\"\n  }\n}\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
