// End-to-end tests of the partner group: invitations, the life cycle, the
// list filters, the update, privacy transactions and connectors.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

TEST(PartnerE2ETest, InvitationsAndLifeCycle) {
  RunGroupCases({
      {.name = "init-token prints the token alone",
       .args = {"partner", "init-token", "Acme", "a@example.com"},
       .script = {Returns(V0("CreateInitToken"), R"(token: "tok")")},
       .sent = {{V0("CreateInitToken"), R"(name: "Acme" email: "a@example.com")"}},
       .out = "tok\n"},
      {.name = "resend-init-token sends to the address on record",
       .args = {"partner", "resend-init-token", "3"},
       .script = {Returns(V0("GetInitToken"), R"(token: "old" sent_to_email: "a@example.com")"),
                  Returns(V0("ResendInitToken"), R"(token: "new")")},
       .sent = {{V0("GetInitToken"), "id: 3"}, {V0("ResendInitToken"), R"(id: 3 email: "a@example.com")"}},
       .out = "new\n"},
      {.name = "resend-init-token without an address or a token",
       .args = {"partner", "resend-init-token", "3"},
       .sent = {{V0("GetInitToken"), "id: 3"}, {V0("ResendInitToken"), "id: 3"}},
       .out = "\n"},
      {.name = "get-init-token takes an integer",
       .args = {"partner", "get-init-token", "abc"},
       .status = 80,
       .err = "corvane-cli: error: <slug>: expected a valid int32 but got \"abc\"\n"},
      {.name = "connect prints the partner",
       .args = {"partner", "connect", "node-7"},
       .script = {Returns(V0("ConnectPartner"), "id: 7")},
       .sent = {{V0("ConnectPartner"), R"(node_id: "node-7")"}},
       .out = "{\n  \"id\": 7\n}\n"},
      {.name = "cancel prints nothing",
       .args = {"partner", "cancel", "3"},
       .sent = {{V0("CancelPartner"), "id: 3"}}},
      {.name = "disconnect prints nothing",
       .args = {"partner", "disconnect", "3"},
       .sent = {{V0("DisconnectPartner"), "id: 3"}}},
      {.name = "get prints one line",
       .args = {"partner", "get", "3"},
       .script = {Returns(V0("GetPartner"), "id: 3 threshold: 50")},
       .sent = {{V0("GetPartner"), "id: 3"}},
       .out = "{\"id\":3,\"threshold\":50}\n"},
      {.name = "request-enable-trait-transfer prints one line with every field",
       .args = {"partner", "request-enable-trait-transfer", "3"},
       .sent = {{V0("TraitTransferInvite"), "id: 3"}},
       .out = "{\"response_message\":\"\"}\n"},
      {.name = "get-metadata",
       .args = {"partner", "get-metadata", "3"},
       .sent = {{V0("GetPartnerMetadata"), "partner_id: 3"}},
       .out = "{\"metadata\":null}\n"},
  });
}

TEST(PartnerE2ETest, List) {
  RunGroupCases({
      {.name = "kinds by their numbers, sorts kept raw",
       .args = {"partner", "list", "-p", "1", "--kind", "corvane", "--kind", "headless,aws", "--state", "error",
                "--node-tier", "vimble", "--trait-transfer-incoming-status", "requested",
                "--trait-transfer-outgoing-status", "pending", "--order-by", "-name, state,"},
       .sent = {{V0("ListPartners"),
                 R"(pagination { page: 1 size: 100 }
                    filters { states: [PARTNER_STATE_ERROR]
                              kinds: [PARTNER_KIND_INTERNAL, PARTNER_KIND_HEADLESS, PARTNER_KIND_AWS]
                              node_tiers: [NODE_TIER_VIMBLE]
                              trait_transfer_incoming_status: [TRAIT_TRANSFER_INCOMING_STATUS_REQUESTED]
                              trait_transfer_outgoing_status: [TRAIT_TRANSFER_OUTGOING_STATUS_PENDING] }
                    sorts { key: "name" desc: true } sorts { key: " state" } sorts { key: "" })"}},
       .out = "{}\n"},
      {.name = "defaults: every page, by creation",
       .args = {"partner", "list"},
       .script = {Pages(V0("ListPartners"), {FromText("admin.Partner", "id: 1"), FromText("admin.Partner", "id: 2")})},
       .sent = {{V0("ListPartners"), R"(pagination { page: 0 size: 100 } filters { } sorts { key: "created_at" })"}},
       .out = "{\"id\":1}\n{\"id\":2}\n"},
      {.name = "an unknown kind",
       .args = {"partner", "list", "--kind", "corvane,pair"},
       .status = 1,
       .err = "corvane-cli: error: unknown partner kind\n"},
      {.name = "states keep their case; the state is checked first",
       .args = {"partner", "list", "--state", "Sent", "--kind", "pair"},
       .status = 1,
       .err = "corvane-cli: error: unknown partner state\n"},
      {.name = "an unknown tier",
       .args = {"partner", "list", "--node-tier", "gold"},
       .status = 1,
       .err = "corvane-cli: error: unknown node tier\n"},
      {.name = "an unknown incoming status",
       .args = {"partner", "list", "--trait-transfer-incoming-status", "pending"},
       .status = 1,
       .err = "corvane-cli: error: unknown trait transfer incoming status\n"},
      {.name = "an unknown outgoing status",
       .args = {"partner", "list", "--trait-transfer-outgoing-status", "requested"},
       .status = 1,
       .err = "corvane-cli: error: unknown trait transfer outgoing status\n"},
  });
}

constexpr char kEveryFieldOfUpdate[] =
    "{\n  \"id\": 0,\n  \"name\": \"\",\n";  // the start of the printed partner

TEST(PartnerE2ETest, Update) {
  RunGroupCases({
      {.name = "no flags: privacy and threshold carried, the rest zero",
       .args = {"partner", "update", "3"},
       .script = {Returns(V0("GetPartner"),
                          R"(id: 3 threshold: 50 has_threshold: false
                             differential_privacy_setting: PARTNER_DIFFERENTIAL_PRIVACY_SETTING_KIND_OFF
                             trait_transfer_incoming_status: TRAIT_TRANSFER_INCOMING_STATUS_ENABLED)")},
       .sent = {{V0("GetPartner"), "id: 3"},
                {V0("UpdatePartner"),
                 R"(id: 3 threshold: 50 has_threshold: true
                    differential_privacy_setting: PARTNER_DIFFERENTIAL_PRIVACY_SETTING_KIND_OFF)"}},
       .out = std::nullopt,
       .check = [](const GroupRun& run) {
         EXPECT_EQ(run.result.out.rfind(kEveryFieldOfUpdate, 0), 0u) << run.result.out;
       }},
      {.name = "every flag; the privacy word in any case",
       .args = {"partner", "update", "3", "--threshold", "0", "--differential-privacy-setting", "Yes",
                "--trait-transfer-enabled=false", "--trait-transfer-prefix", "", "--max-incoming-traits", "9"},
       .script = {Returns(V0("GetPartner"), "id: 3 threshold: 50 has_threshold: true")},
       .sent = {{V0("GetPartner"), "id: 3"},
                {V0("UpdatePartner"),
                 R"(id: 3 threshold: 0 has_threshold: false
                    differential_privacy_setting: PARTNER_DIFFERENTIAL_PRIVACY_SETTING_KIND_ON
                    trait_transfer_incoming_status: TRAIT_TRANSFER_INCOMING_STATUS_DISABLED
                    trait_transfer_prefix: "" max_incoming_traits: 9)"}},
       .out = std::nullopt},
      {.name = "an unknown privacy word, as typed",
       .args = {"partner", "update", "3", "--differential-privacy-setting", "Maybe"},
       .script = {Returns(V0("GetPartner"), "id: 3")},
       .sent = {{V0("GetPartner"), "id: 3"}},
       .status = 1,
       .err = "corvane-cli: error: <differential-privacy-setting> must be one of \"default\", \"off\", \"on\" but "
              "got \"Maybe\"\n"},
  });
}

TEST(PartnerE2ETest, PrivacyTransactionsAndConnectors) {
  RunGroupCases({
      {.name = "daily summary: the dates, the zone, one line per day with zeros",
       .args = {"partner", "privacy-transactions-daily-summary", "7", "2024-01-01", "2024-01-31",
                "America/Montreal"},
       .script = {Returns(V0("PrivacyTransactionsDailySummary"),
                          R"(transactions_summary_per_day { budget_left: 5 date { year: 2024 month: 1 day: 1 } }
                             transactions_summary_per_day { })")},
       .sent = {{V0("PrivacyTransactionsDailySummary"),
                 R"(partner_id: 7 timezone: "America/Montreal" start_date { year: 2024 month: 1 day: 1 }
                    end_date { year: 2024 month: 1 day: 31 })"}},
       .out = "{\"budget_left\":5,\"date\":{\"year\":2024,\"month\":1,\"day\":1},\"total_points_gained\":0,"
              "\"total_points_lost\":0}\n"
              "{\"budget_left\":0,\"date\":null,\"total_points_gained\":0,\"total_points_lost\":0}\n"},
      {.name = "daily summary: no such day, before any call",
       .args = {"partner", "privacy-transactions-daily-summary", "7", "2024-02-30", "2024-1-05", "UTC"},
       .status = 1,
       .err = "corvane-cli: error: parse date: parsing time \"2024-02-30\": day out of range\n"},
      {.name = "daily summary: a one-digit month",
       .args = {"partner", "privacy-transactions-daily-summary", "7", "2024-01-01", "2024-1-05", "UTC"},
       .status = 1,
       .err = "corvane-cli: error: parse date: parsing time \"2024-1-05\" as \"2006-01-02\": cannot parse "
              "\"1-05\" as \"01\"\n"},
      {.name = "daily summary: 29 February of a leap year; text after the date",
       .args = {"partner", "privacy-transactions-daily-summary", "7", "2024-02-29", "2023-02-29", "UTC"},
       .status = 1,
       .err = "corvane-cli: error: parse date: parsing time \"2023-02-29\": day out of range\n"},
      {.name = "daily summary: a time after the date",
       .args = {"partner", "privacy-transactions-daily-summary", "7", "2024-02-01T00:00:00Z", "2024-02-02", "UTC"},
       .status = 1,
       .err = "corvane-cli: error: parse date: parsing time \"2024-02-01T00:00:00Z\": extra text: "
              "\"T00:00:00Z\"\n"},
      {.name = "privacy transactions: the instants in seconds, every page",
       .args = {"partner", "privacy-transactions", "7", "2024-01-01T00:00:00Z", "2024-02-01T00:00:00+02:00"},
       .script = {Pages(V0("ListPrivacyTransactions"), {FromText("admin.PrivacyTransaction", "id: 1")})},
       .sent = {{V0("ListPrivacyTransactions"),
                 R"(partner_id: 7 start_date { seconds: 1704067200 } end_date { seconds: 1706738400 }
                    pagination { page: 0 size: 100 })"}},
       .out = "{\"id\":1}\n"},
      {.name = "privacy transactions: an instant that is no RFC 3339 time",
       .args = {"partner", "privacy-transactions", "7", "2024-01-01", "2024-02-01T00:00:00Z"},
       .status = 80,
       .err = "corvane-cli: error: <start-date>: parsing time \"2024-01-01\" as \"2006-01-02T15:04:05Z07:00\": "
              "cannot parse \"\" as \"T\"\n"},
      {.name = "an aws connector alone, printed on one line with every field",
       .args = {"partner", "create-partnership-connector", "aws", "123", "us-east-1"},
       .script = {Returns(V0("CreatePartnershipConnector"), R"(aws { account_id: "123" region: "us-east-1" })")},
       .sent = {{V0("CreatePartnershipConnector"),
                 R"(partnership_connector { aws { account_id: "123" region: "us-east-1" } })"}},
       .out = "{\"aws\":{\"account_id\":\"123\",\"region\":\"us-east-1\",\"region_display_name\":\"\"}}\n"},
      {.name = "a snowflake connector",
       .args = {"partner", "create-partnership-connector", "snowflake", "loc", "eu"},
       .sent = {{V0("CreatePartnershipConnector"),
                 R"(partnership_connector { snowflake { account_locator_id: "loc" region: "eu" } })"}},
       .out = "{}\n"},
      {.name = "get-partnership-connector",
       .args = {"partner", "get-partnership-connector", "7"},
       .sent = {{V0("GetPartnershipConnector"), "partner_id: 7"}},
       .out = "{}\n"},
  });
}

TEST(PartnerE2ETest, Help) {
  RunGroupCases({
      HelpCase({"partner"}, {"Partner commands", "Create an initial token for connecting to an ad-hoc partner.",
                             "Connect to a partner's Corvane sandbox.", "Request partner to enable trait transfer",
                             "Get a partner's node metadata.", "Get a partnership connector.",
                             "Resend the initial token for connecting to an ad-hoc partner.",
                             "Get a partner's initial token.", "Cancel a request to connect with a partner.",
                             "Approve a partner's request.", "Reject a partner's request.",
                             "Disconnect from a partner.",
                             "List the partners.", "Get a partner", "Update a partner.", "Delete a partner.",
                             "List a partner's privacy transactions.",
                             "List a partner's privacy transactions daily summary."}),
      HelpCase({"partner", "list"},
               {"Sort by name, create time, or partner state. Comma separated list of fields. Possible values: "
                "[name, created_at, updated_at, state]. Default order is ascending. To show descending order add "
                "'-' at the beginning of the selection, e.g.'-name'.",
                "Filter partners by state. Possible values: [connected, disconnected, sent, received, cancelled].",
                "Filter partners by kind. Possible values: [corvane, snowflake, aws].",
                "Filter partners by node-tier. Possible values: [stradel, vimble].",
                "Filter partners by incoming trait transfer status. Possible values: [enabled, disabled, "
                "requested].",
                "Filter partners by outgoing trait transfer status. Possible values: [enabled, disabled, pending]."}),
      HelpCase({"partner", "update"},
               {"<default/on/off>", "Privacy setting for the partner.", "Enable/disable trait transfer.",
                "Trait transfer prefix for the traits being transferred to the partner.",
                "Maximum number of incoming traits.", "Threshold for the partner."}),
      HelpCase({"partner", "privacy-transactions-daily-summary"},
               {"Start date from which you want the privacy transactions daily-summary (Format: ",
                "End date till which you want the privacy transactions daily-summary (Format: ",
                "Timezone of the start and end date (Example: America/Montreal)"}),
      HelpCase({"partner", "create-partnership-connector", "aws"},
               {"The account ID", "The region", "Add an Aws connector to a partnership."}),
      HelpCase({"partner", "create-partnership-connector", "snowflake"},
               {"The account locator ID", "Add a snowflake connector to a partnership."}),
      HelpCase({"partner", "create-partnership-connector"}, {"Add a connector to a partnership"}),
      HelpCase({"partner", "privacy-transactions"},
               {"Start timestamp from which you want the privacy transactions (Format: ",
                "End timestamp till which you want the privacy transactions (Format: ", "ID of the partner"}),
      HelpCase({"partner", "init-token"}, {"Name of the account", "Email address where to send the token to"}),
      HelpCase({"partner", "resend-init-token"}, {"ID of the partner whose token to resend"}),
      HelpCase({"partner", "get-init-token"}, {"<slug>", "ID of partner to get the token"}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
