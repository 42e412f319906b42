// End-to-end tests of the destination group: identifier-kind and weekday
// flags, and the leaves that work on any platform.
#include <gtest/gtest.h>

#include "admin/v0/destinations.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

// Every identifier kind in registry order, as an empty filter sends them.
constexpr char kEveryKind[] =
    "[ID_KIND_EMAIL_HASH, ID_KIND_PHONE_NUMBER, ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_VISITOR_ID, "
    "ID_KIND_IPV4, ID_KIND_IPV6, ID_KIND_SAMSUNG_TIFA, ID_KIND_ROKU_RIDA, ID_KIND_AMAZON_AFAI, ID_KIND_NETID, "
    "ID_KIND_POSTAL_CODE, ID_KIND_ID5, ID_KIND_UTIQ, ID_KIND_CUSTOM_ID, ID_KIND_CUSTOM_ID_1, ID_KIND_CUSTOM_ID_2, "
    "ID_KIND_CUSTOM_ID_3, ID_KIND_CUSTOM_ID_4, ID_KIND_CUSTOM_ID_5, ID_KIND_CUSTOM_ID_6, ID_KIND_CUSTOM_ID_7, "
    "ID_KIND_CUSTOM_ID_8, ID_KIND_CUSTOM_ID_9, ID_KIND_CUSTOM_ID_10, ID_KIND_CUSTOM_ID_11, ID_KIND_CUSTOM_ID_12, "
    "ID_KIND_CUSTOM_ID_13, ID_KIND_CUSTOM_ID_14, ID_KIND_CUSTOM_ID_15, ID_KIND_CUSTOM_ID_16, ID_KIND_CUSTOM_ID_17, "
    "ID_KIND_CUSTOM_ID_18, ID_KIND_CUSTOM_ID_19, ID_KIND_QZY, ID_KIND_QZY_HOUSEHOLD, ID_KIND_QZY_PERSON, "
    "ID_KIND_TUL2, ID_KIND_TUL3]";

// The same kinds by number, as the API carries them.
constexpr int kEveryKindNumber[] = {1,  11, 2,  3,  5,  6,  7,  8,  9,  10, 21, 22, 23, 24, 4,  12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 37, 38, 39, 35, 36};

// What `create openx bkt 30 OX` sends, with the identifier filter and the
// weekdays of a case.
std::string OpenX(const std::string& filter, const std::string& weekdays) {
  return "destination { kind: DESTINATION_KIND_OPENX name: \"OX\" openx { bucket: \"bkt\" ttl_days: 30 }"
         " identifiers_filter: " + filter + (weekdays.empty() ? "" : " export_weekdays: " + weekdays) + " }";
}
std::vector<std::string> CreateOpenX(std::vector<std::string> flags) {
  std::vector<std::string> args = {"destination", "create", "openx", "bkt", "30", "OX"};
  args.insert(args.end(), flags.begin(), flags.end());
  return args;
}

TEST(DestinationE2ETest, IdentifierKindFlags) {
  RunGroupCases({
      {.name = "an empty filter stands for every kind, in registry order",
       .args = CreateOpenX({"--identifiers-filter", ""}),
       .sent = {{V0("CreateDestination"), OpenX(kEveryKind, "")}},
       .out = "{}\n",
       .check =
           [](const GroupRun& run) {
             ASSERT_EQ(run.calls.size(), 1u);
             auto* req = run.calls[0].Request<::admin::CreateDestinationRequest>(0);
             ASSERT_NE(req, nullptr);
             std::vector<int> got(req->destination().identifiers_filter().begin(),
                                  req->destination().identifiers_filter().end());
             EXPECT_EQ(got, std::vector<int>(std::begin(kEveryKindNumber), std::end(kEveryKindNumber)));
           }},
      {.name = "given kinds keep their order and repeats; cid10 is 25",
       .args = CreateOpenX({"--identifiers-filter", "email,email", "--identifiers-filter", "cid9,cid10,cid19,phone"}),
       .sent = {{V0("CreateDestination"),
                 OpenX("[ID_KIND_EMAIL_HASH, ID_KIND_EMAIL_HASH, 20, 25, 34, ID_KIND_PHONE_NUMBER]", "")}},
       .out = "{}\n"},
      {.name = "names with underscores",
       .args = CreateOpenX({"--identifiers-filter", "postal_code,qzy_household,tul3"}),
       .sent = {{V0("CreateDestination"), OpenX("[ID_KIND_POSTAL_CODE, ID_KIND_QZY_HOUSEHOLD, ID_KIND_TUL3]", "")}},
       .out = "{}\n"},
      {.name = "not given, the platform's default",
       .args = CreateOpenX({}),
       .sent = {{V0("CreateDestination"),
                 OpenX("[ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_IPV4, ID_KIND_EMAIL_HASH]", "")}},
       .out = "{}\n"},
  });
}

TEST(DestinationE2ETest, UnknownIdentifierKindNamesStopTheParse) {
  std::vector<GroupCase> cases;
  for (std::string name : {"Email", "EMAIL", "e", "cid20", "postal-code", " email"}) {
    cases.push_back({.name = "unknown kind '" + name + "'",
                     .args = CreateOpenX({"--identifiers-filter", "gaid," + name}),
                     .out = "",
                     .status = 80,
                     .err = "corvane-cli: error: --identifiers-filter: parse identifier kind '" + name + "'\n"});
  }
  RunGroupCases(cases);
}

TEST(DestinationE2ETest, ExportWeekdays) {
  RunGroupCases({
      {.name = "names are trimmed and lower-cased",
       .args = CreateOpenX({"--export-weekdays", " Sunday ,MONDAY", "--export-weekdays", "\tsaturday\n"}),
       .sent = {{V0("CreateDestination"),
                 OpenX("[ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_IPV4, ID_KIND_EMAIL_HASH]",
                       "[SUNDAY, MONDAY, SATURDAY]")}},
       .out = "{}\n"},
      {.name = "order and repeats stay",
       .args = CreateOpenX({"--export-weekdays", "friday,monday,Monday,tuesday,wednesday,thursday"}),
       .sent = {{V0("CreateDestination"),
                 OpenX("[ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_IPV4, ID_KIND_EMAIL_HASH]",
                       "[FRIDAY, MONDAY, MONDAY, TUESDAY, WEDNESDAY, THURSDAY]")}},
       .out = "{}\n"},
      {.name = "an unknown day fails before any call, shown lower-cased and trimmed",
       .args = CreateOpenX({"--export-weekdays", "monday, Mon "}),
       .status = 1,
       .err = "corvane-cli: error: invalid day of the week: mon\n"},
      {.name = "an unknown day in an update writes nothing",
       .args = {"destination", "update", "openx", "4", "--export-weekdays", "funday"},
       .script = {Returns(V0("GetDestination"), "id: 4 kind: DESTINATION_KIND_OPENX openx {}")},
       .sent = {{V0("GetDestination"), "id: 4"}},
       .status = 1,
       .err = "corvane-cli: error: invalid day of the week: funday\n"},
  });
}

TEST(DestinationE2ETest, AnyPlatformLeaves) {
  RunGroupCases({
      {.name = "get",
       .args = {"destination", "get", "7"},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 7 kind: DESTINATION_KIND_MAGNITE_S3 name: "m" magnite_s3 { owner: "o" })")},
       .sent = {{V0("GetDestination"), "id: 7"}},
       .out = "{\n  \"id\": 7,\n  \"kind\": \"DESTINATION_KIND_MAGNITE_S3\",\n  \"name\": \"m\",\n"
              "  \"magnite_s3\": {\n    \"owner\": \"o\"\n  }\n}\n"},
      {.name = "get, a failed call",
       .args = {"destination", "get", "7"},
       .script = {Fails(V0("GetDestination"), grpc::Status(grpc::StatusCode::NOT_FOUND, "no such destination"))},
       .sent = {{V0("GetDestination"), "id: 7"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: no such destination\n"},
      {.name = "list follows the pages",
       .args = {"destination", "list"},
       .script = {Pages(V0("ListDestinations"),
                        [] {
                          std::vector<fakenode::MessagePtr> items;
                          for (int i = 1; i <= 101; ++i) {
                            items.push_back(FromText("admin.Destination", "id: " + std::to_string(i)));
                          }
                          return items;
                        }())},
       .sent = {{V0("ListDestinations"), "pagination { page: 0 size: 100 }"},
                {V0("ListDestinations"), "pagination { page: 1 size: 100 }"}},
       .out = [] {
         std::string out;
         for (int i = 1; i <= 101; ++i) out += "{\"id\":" + std::to_string(i) + "}\n";
         return out;
       }()},
      {.name = "list -s 10 prints the one reply",
       .args = {"destination", "list", "-s", "10"},
       .script = {Pages(V0("ListDestinations"), {FromText("admin.Destination", "id: 1")})},
       .sent = {{V0("ListDestinations"), "pagination { page: 0 size: 10 }"}},
       .out = "{\n  \"data\": [\n    {\n      \"id\": 1\n    }\n  ],\n  \"pagination\": {\n"
              "    \"total\": \"1\"\n  }\n}\n"},
      {.name = "archive prints the empty reply",
       .args = {"destination", "archive", "7"},
       .sent = {{V0("ArchiveDestination"), "id: 7"}},
       .out = "{}\n"},
      {.name = "reset-sync-state",
       .args = {"destination", "reset-sync-state", "nodes/node1/destinations/1", "--trigger-export"},
       .script = {Returns(V1("ResetDestinationSyncState"), "export_triggered: true")},
       .sent = {{V1("ResetDestinationSyncState"), R"(name: "nodes/node1/destinations/1" trigger_export: true)"}},
       .out = "{\n  \"export_triggered\": true\n}\n"},
      {.name = "reset-sync-state sends the name unchecked, no export by default",
       .args = {"destination", "reset-sync-state", "not a name"},
       .sent = {{V1("ResetDestinationSyncState"), R"(name: "not a name")"}},
       .out = "{}\n"},
      {.name = "test-permissions, an empty answer in the unpopulated form",
       .args = {"destination", "test-permissions", "3"},
       .script = {Returns(V0("GetDestination"), R"(id: 3 aip_name: "nodes/n/destinations/3")")},
       .sent = {{V0("GetDestination"), "id: 3"},
                {V1("TestDestinationPermissions"), R"(name: "nodes/n/destinations/3")"}},
       .out = "{\n  \"connection_checks\": []\n}\n"},
      {.name = "test-permissions shows the empty texts of a passed check",
       .args = {"destination", "test-permissions", "3"},
       .script = {Returns(V1("TestDestinationPermissions"),
                          R"(connection_checks { permission: "write" passed: true })")},
       .sent = {{V0("GetDestination"), "id: 3"}, {V1("TestDestinationPermissions"), ""}},
       .out = "{\n  \"connection_checks\": [\n    {\n      \"permission\": \"write\",\n      \"passed\": true,\n"
              "      \"message\": \"\",\n      \"remediation\": \"\"\n    }\n  ]\n}\n"},
      {.name = "test-permissions without a name reports the node's error",
       .args = {"destination", "test-permissions", "3"},
       .script = {Fails(V1("TestDestinationPermissions"),
                        grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "name is required"))},
       .sent = {{V0("GetDestination"), "id: 3"}, {V1("TestDestinationPermissions"), ""}},
       .status = 1,
       .err = "corvane-cli: error: InvalidArgument: name is required\n"},
      {.name = "finish-oauth takes the redirect token first",
       .args = {"destination", "finish-oauth", "tok", "code"},
       .script = {Returns(V0("FinishOAuthDestination"), "destination { id: 2 }")},
       .sent = {{V0("FinishOAuthDestination"), R"(redirect_token: "tok" auth_code: "code")"}},
       .out = "{\n  \"destination\": {\n    \"id\": 2\n  }\n}\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
