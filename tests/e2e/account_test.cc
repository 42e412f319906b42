// End-to-end tests of the account group.
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <google/protobuf/util/time_util.h>

#include "admin/v0/accounts.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::MessagePtr;

std::vector<MessagePtr> Accounts(int n) {
  std::vector<MessagePtr> items;
  for (int i = 1; i <= n; ++i) items.push_back(FromText("admin.Account", "id: " + std::to_string(i)));
  return items;
}

std::string AccountLines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "{\"id\":" + std::to_string(i) + "}\n";
  return out;
}

// The whole reply of one page of `n` accounts out of `total`.
std::string PageJson(int n, int total) {
  std::string out = "{\n  \"data\": [\n";
  for (int i = 1; i <= n; ++i) {
    out += "    {\n      \"id\": " + std::to_string(i) + "\n    }" + (i < n ? ",\n" : "\n");
  }
  return out + "  ],\n  \"pagination\": {\n    \"has_more\": true,\n    \"total\": \"" + std::to_string(total) +
         "\"\n  }\n}\n";
}

// Field numbers out of declaration order: the JSON follows the declaration.
constexpr char kAccount[] = R"(id: 42 kind: ACCOUNT_KIND_USER name: "Ann" email: "ann@example.com"
                               resource_name: "nodes/n/accounts/42" role_name: "viewer")";
constexpr char kAccountJson[] = R"({
  "id": 42,
  "kind": "ACCOUNT_KIND_USER",
  "name": "Ann",
  "resource_name": "nodes/n/accounts/42",
  "email": "ann@example.com",
  "role_name": "viewer"
}
)";

TEST(AccountE2ETest, Commands) {
  RunGroupCases({
      {.name = "get",
       .args = {"account", "get", "42"},
       .script = {Returns(V0("GetAccount"), kAccount)},
       .sent = {{V0("GetAccount"), "id: 42 view: ACCOUNT_VIEW_BASIC"}},
       .out = kAccountJson},
      {.name = "get --details",
       .args = {"account", "get", "42", "--details"},
       .script = {Returns(V0("GetAccount"), kAccount)},
       .sent = {{V0("GetAccount"), "id: 42 view: ACCOUNT_VIEW_FULL"}},
       .out = kAccountJson},
      {.name = "get, refused",
       .args = {"account", "get", "42"},
       .script = {Fails(V0("GetAccount"), grpc::Status(grpc::StatusCode::NOT_FOUND, "no such account"))},
       .sent = {{V0("GetAccount"), "id: 42 view: ACCOUNT_VIEW_BASIC"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: no such account\n"},
      {.name = "get, id not a number",
       .args = {"account", "get", "x"},
       .status = 80,
       .err = "corvane-cli: error: <id>: expected a valid int32 but got \"x\"\n"},
      {.name = "list, every page",
       .args = {"account", "list"},
       .script = {Pages(V0("ListAccounts"), Accounts(250))},
       .sent = {{V0("ListAccounts"), "view: ACCOUNT_VIEW_BASIC pagination { page: 0 size: 100 }"},
                {V0("ListAccounts"), "view: ACCOUNT_VIEW_BASIC pagination { page: 1 size: 100 }"},
                {V0("ListAccounts"), "view: ACCOUNT_VIEW_BASIC pagination { page: 2 size: 100 }"}},
       .out = AccountLines(250)},
      {.name = "list, no accounts",
       .args = {"account", "list", "--details"},
       .script = {Pages(V0("ListAccounts"), {})},
       .sent = {{V0("ListAccounts"), "view: ACCOUNT_VIEW_FULL pagination { page: 0 size: 100 }"}},
       .out = "\n"},
      {.name = "list -s 10, one page as it came",
       .args = {"account", "list", "-s", "10"},
       .script = {Pages(V0("ListAccounts"), Accounts(250))},
       .sent = {{V0("ListAccounts"), "view: ACCOUNT_VIEW_BASIC pagination { page: 0 size: 10 }"}},
       .out = PageJson(10, 250)},
      {.name = "activate",
       .args = {"account", "activate", "1", "2", "3"},
       .sent = {{V0("PerformAccountsAction"), "ids: [1, 2, 3] status: ACCOUNT_STATUS_ACTIVE"}}},
      {.name = "deactivate",
       .args = {"account", "deactivate", "7"},
       .sent = {{V0("PerformAccountsAction"), "ids: 7 status: ACCOUNT_STATUS_INACTIVE"}}},
      {.name = "update keeps what is not given",
       .args = {"account", "update", "7", "--name", ""},
       .script = {Returns(V0("GetAccount"), R"(id: 7 name: "Old" role_name: "viewer")"),
                  Returns(V0("UpdateAccount"), R"(id: 7 role_name: "viewer")")},
       .sent = {{V0("GetAccount"), "id: 7"},
                {V0("UpdateAccount"), R"(account { id: 7 name: "" role_name: "viewer" })"}},
       .out = "{\n  \"id\": 7,\n  \"role_name\": \"viewer\"\n}\n"},
      {.name = "update, failed fetch sends nothing more",
       .args = {"account", "update", "7", "--name", "x"},
       .script = {Fails(V0("GetAccount"), grpc::Status(grpc::StatusCode::NOT_FOUND, "gone"))},
       .sent = {{V0("GetAccount"), "id: 7"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: gone\n"},
      {.name = "service key delete prints the empty answer",
       .args = {"account", "service-keys", "delete", "k1"},
       .sent = {{V0("DeleteServiceAccountKey"), R"(id: "k1")"}},
       .out = "{}\n"},
      {.name = "notification settings update",
       .args = {"account", "notifications", "update", "--in-app-notifications", "match-failed,source-deleted",
                "--no-in-app-notifications", "match-failed"},
       .script = {Returns(V0("GetAccountNotificationSettings"), "match_failed { email: true }"),
                  Returns(V0("UpdateAccountNotificationSettings"), "")},
       .sent = {{V0("GetAccountNotificationSettings"), ""},
                {V0("UpdateAccountNotificationSettings"),
                 "match_failed { email: true in_app: false } source_deleted { in_app: true }"}},
       .out = std::nullopt,
       .check =
           [](const GroupRun& run) {
             // Every setting is shown, also those the node left out.
             EXPECT_THAT(run.result.out, ::testing::HasSubstr("\"match_failed\": null"));
           }},
      {.name = "unknown notification type stops before the update",
       .args = {"account", "notifications", "update", "--email-notifications", "partner-trait-transfer-invite"},
       .sent = {{V0("GetAccountNotificationSettings"), ""}},
       .status = 1,
       .err = "corvane-cli: error: Unknown email notification type: partner-trait-transfer-invite\n"},
      {.name = "unknown in-app type, the in-app flags applied first, after the read",
       .args = {"account", "notifications", "update", "--no-email-notifications", "nope",
                "--no-in-app-notifications", "match-failed,nada"},
       .sent = {{V0("GetAccountNotificationSettings"), ""}},
       .status = 1,
       .err = "corvane-cli: error: Unknown in app notification type: nada\n"},
  });
}

TEST(AccountE2ETest, CreateWithTTLExpiresAfterTheDuration) {
  auto before = std::chrono::system_clock::now();
  RunGroupCases({
      {.name = "service account without expiry",
       .args = {"account", "create", "loader", "ops-mailbox", "viewer", "--service"},
       .script = {Returns(V0("CreateAccount"), "id: 9")},
       .sent = {{V0("CreateAccount"),
                 R"(account { name: "loader" email: "ops-mailbox" role_name: "viewer" kind: ACCOUNT_KIND_SERVICE })"}},
       .out = "{\n  \"id\": 9\n}\n"},
      {.name = "user with --ttl 720h",
       .args = {"account", "create", "ann", "ann@example.com", "viewer", "--ttl", "720h"},
       .script = {Returns(V0("CreateAccount"), "id: 9")},
       .sent = {{V0("CreateAccount"), std::nullopt}},  // checked below: the expiry depends on the clock
       .out = "{\n  \"id\": 9\n}\n",
       .check =
           [&](const GroupRun& run) {
             ASSERT_EQ(run.calls.size(), 1u);
             const auto* req = run.calls[0].Request<::admin::CreateAccountRequest>();
             ASSERT_NE(req, nullptr);
             EXPECT_EQ(req->account().kind(), ::admin::ACCOUNT_KIND_USER);
             auto at = std::chrono::system_clock::time_point(std::chrono::nanoseconds(
                 google::protobuf::util::TimeUtil::TimestampToNanoseconds(req->account().expires_at())));
             EXPECT_GE(at, before + std::chrono::hours(720));
             EXPECT_LE(at, std::chrono::system_clock::now() + std::chrono::hours(720));
           }},
      // Past the latest time there is, the expiry stops there.
      {.name = "user with the longest --ttl",
       .args = {"account", "create", "ann", "ann@example.com", "viewer", "--ttl", "9223372036854775807ns"},
       .script = {Returns(V0("CreateAccount"), "id: 9")},
       .sent = {{V0("CreateAccount"),
                 R"(account { name: "ann" email: "ann@example.com" role_name: "viewer" kind: ACCOUNT_KIND_USER )"
                 R"(expires_at { seconds: 9223372036 nanos: 854775807 } })"}},
       .out = "{\n  \"id\": 9\n}\n"},
      // Terms that add up past the range are refused, not wrapped to no
      // expiry or to one a second away; nothing is created.
      {.name = "--ttl whose terms add up past the range",
       .args = {"account", "create", "ann", "ann@example.com", "viewer", "--ttl",
                "9223372036854775808ns9223372036854775808ns"},
       .script = {Returns(V0("CreateAccount"), "id: 9")},
       .status = 80,
       .err = "corvane-cli: error: --ttl: time: invalid duration \"9223372036854775808ns9223372036854775808ns\"\n"},
      {.name = "--ttl whose terms add up past the range, a second more",
       .args = {"account", "create", "ann", "ann@example.com", "viewer", "--ttl",
                "9223372036854775808ns9223372036854775808ns1s"},
       .script = {Returns(V0("CreateAccount"), "id: 9")},
       .status = 80,
       .err = "corvane-cli: error: --ttl: time: invalid duration \"9223372036854775808ns9223372036854775808ns1s\"\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
