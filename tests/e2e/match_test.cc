// End-to-end tests of the match group: the list filters, create with its
// schedules, outside sources and trait-transfer question, and the one-id
// actions.
#include <chrono>

#include <gtest/gtest.h>

#include "admin/v0/matches.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kMatchable[] =
    "identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_PHONE_NUMBER, ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, "
    "ID_KIND_IPV4, ID_KIND_IPV6, ID_KIND_SAMSUNG_TIFA, ID_KIND_ROKU_RIDA, ID_KIND_AMAZON_AFAI, ID_KIND_NETID, "
    "ID_KIND_POSTAL_CODE, ID_KIND_ID5, ID_KIND_UTIQ]";

constexpr char kQuestion[] =
    "\nAre you sure you want to perform a trait transfer match?\n"
    "For more information please read this: https://docs.corvane.io/matches/trait-transfer\n"
    "Enter \"yes\" to confirm: ";

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The one match sent, or a failed test.
const ::admin::Match* SentMatch(const GroupRun& run) {
  const auto* req = run.calls.at(0).Request<::admin::CreateMatchBatchRequest>();
  if (req == nullptr || req->matches_size() != 1) {
    ADD_FAILURE() << "not one match sent";
    return nullptr;
  }
  return &req->matches(0);
}

TEST(MatchE2ETest, List) {
  RunGroupCases({
      {.name = "filters and sorts",
       .args = {"match", "list", "-p", "0", "--state", "errored,active", "--kind", "receive", "--trait-transfer=false",
                "--order-by", "-name,,partner_name"},
       .sent = {{V0("ListMatches"),
                 R"(pagination { page: 0 size: 100 }
                    filters { states: [MATCH_STATE_ERRORED, MATCH_STATE_ACTIVE] kinds: [MATCH_KIND_RECEIVE]
                              types: [MATCH_TYPE_IDENTIFIER] }
                    sorts { key: "name" desc: true } sorts { key: "" } sorts { key: "partner_name" })"}},
       .out = "{}\n"},
      {.name = "defaults, every page",
       .args = {"match", "list"},
       .script = {Pages(V0("ListMatches"), {FromText("admin.Match", "id: 1")})},
       .sent = {{V0("ListMatches"), R"(pagination { page: 0 size: 100 } filters { } sorts { key: "created_at" })"}},
       .out = "{\"id\":1}\n"},
      {.name = "states keep their case",
       .args = {"match", "list", "--state", "Active"},
       .status = 1,
       .err = "corvane-cli: error: unknown match state\n"},
      {.name = "an unknown kind",
       .args = {"match", "list", "--kind", "both"},
       .status = 1,
       .err = "corvane-cli: error: unknown match kind\n"},
      {.name = "history pages the results",
       .args = {"match", "history", "3"},
       .script = {Pages(V0("ListMatchResults"), {FromText("admin.MatchResult", R"(uuid: "u8")")})},
       .sent = {{V0("ListMatchResults"), "match_id: 3 pagination { page: 0 size: 100 }"}},
       .out = "{\"uuid\":\"u8\"}\n"},
      {.name = "pause prints the empty answer",
       .args = {"match", "pause", "3"},
       .sent = {{V0("PauseMatch"), "id: 3"}},
       .out = "{}\n"},
      {.name = "unlock",
       .args = {"match", "unlock", "3"},
       .sent = {{V0("UnlockMatch"), "id: 3"}},
       .out = "{}\n"},
      {.name = "insights",
       .args = {"match", "insights", "3"},
       .sent = {{V0("GetMatchInsights"), "id: 3"}},
       .out = "{}\n"},
  });
}

TEST(MatchE2ETest, Create) {
  RunGroupCases({
      {.name = "now: once at the current time, every matchable kind",
       .args = {"match", "create", "m", "4", "17"},
       .script = {Returns(V0("CreateMatchBatch"), "matches { id: 9 }")},
       .sent = {{V0("CreateMatchBatch"), std::nullopt}},
       .out = "{\n  \"id\": 9\n}\n",
       .check = [](const GroupRun& run) {
         const ::admin::Match* match = SentMatch(run);
         ASSERT_NE(match, nullptr);
         ::admin::Match expected;
         expected.set_name("m");
         expected.mutable_partner()->set_id(4);
         expected.mutable_src_audience()->set_id(17);
         ::admin::Match rest = *match;
         rest.clear_identifiers_filter();
         rest.clear_once();
         EXPECT_EQ(rest.ShortDebugString(), expected.ShortDebugString());
         EXPECT_EQ(match->identifiers_filter_size(), 13);
         EXPECT_NEAR(match->once().at().seconds(), Now(), 60);
       }},
      {.name = "daily without an end",
       .args = {"match", "create", "m", "4", "17", "--refresh-frequency", "daily", "--s3-bucket", "b"},
       .status = 1,
       .err = "corvane-cli: error: must specify <end-at> for \"daily\" match\n"},
      {.name = "daily with an end only starts now",
       .args = {"match", "create", "m", "4", "17", "--refresh-frequency", "daily", "--end-at", "2030-01-01T00:00:00Z"},
       .sent = {{V0("CreateMatchBatch"), std::nullopt}},
       .check = [](const GroupRun& run) {
         const ::admin::Match* match = SentMatch(run);
         ASSERT_NE(match, nullptr);
         ASSERT_TRUE(match->has_daily());
         EXPECT_NEAR(match->daily().start_at().seconds(), Now(), 60);
         EXPECT_EQ(match->daily().end_at().seconds(), 1893456000);
         EXPECT_FALSE(match->has_source_audience());
       }},
      {.name = "weekly without an end",
       .args = {"match", "create", "m", "4", "17", "--refresh-frequency", "weekly"},
       .status = 1,
       .err = "corvane-cli: error: must specify <end-at> for \"weekly\" match\n"},
      {.name = "a refresh word outside the set",
       .args = {"match", "create", "m", "4", "17", "--refresh-frequency", "Daily"},
       .status = 80,
       .err = "corvane-cli: error: --refresh-frequency must be one of \"now\",\"once\",\"daily\",\"weekly\" but got "
              "\"Daily\"\n"},
      {.name = "weekly from a start to an end, with kinds and a description",
       .args = {"match", "create", "m", "4", "17", "--refresh-frequency", "weekly", "--start-at",
                "2024-05-01T00:00:00Z", "--end-at", "2024-06-01T00:00:00+02:00", "--id-kind-prefixes", "vid,email",
                "--description", "d"},
       .sent = {{V0("CreateMatchBatch"),
                 R"(matches { name: "m" description: "d" partner { id: 4 } src_audience { id: 17 }
                              identifiers_filter: [ID_KIND_VISITOR_ID, ID_KIND_EMAIL_HASH]
                              weekly { start_at { seconds: 1714521600 } end_at { seconds: 1717192800 } } })"}},
       .out = ""},
      {.name = "once at the start; the end is ignored",
       .args = {"match", "create", "m", "4", "17", "--refresh-frequency", "once", "--start-at",
                "2024-05-01T00:00:00Z", "--end-at", "2024-06-01T00:00:00Z", "--id-kind-prefixes", "email"},
       .sent = {{V0("CreateMatchBatch"),
                 R"(matches { name: "m" partner { id: 4 } src_audience { id: 17 }
                              identifiers_filter: [ID_KIND_EMAIL_HASH] once { at { seconds: 1714521600 } } })"}},
       .out = ""},
      {.name = "snowflake replaces s3; ad hoc; the annotation printed alone",
       .args = {"match", "create", "m", "4", "17", "--s3-bucket", "b", "--snowflake-table-name", "db.sch.tbl"},
       .script = {Returns(V0("CreateMatchBatch"),
                          R"(matches { source_audience { annotations { key: "create_match" value: "CREATE ..." } } }
                             matches { source_audience { annotations { key: "other" value: "x" } } })")},
       .sent = {{V0("CreateMatchBatch"),
                 std::string(R"(matches { name: "m" partner { id: 4 } src_audience { id: 17 } adhoc { }
                                source_audience { snowflake { database: "db" schema: "sch" table: "tbl" } } )") +
                     kMatchable + " }"}},
       .out = "CREATE ...\n"},
      {.name = "an s3 bucket",
       .args = {"match", "create", "m", "4", "17", "--s3-bucket", "s3://b", "--id-kind-prefixes", "email"},
       .sent = {{V0("CreateMatchBatch"),
                 R"(matches { name: "m" partner { id: 4 } src_audience { id: 17 } adhoc { }
                              identifiers_filter: [ID_KIND_EMAIL_HASH]
                              source_audience { aws { bucket: "s3://b" } } })"}},
       .out = ""},
      {.name = "a table name of two parts",
       .args = {"match", "create", "m", "4", "17", "--snowflake-table-name", "db.tbl"},
       .status = 1,
       .err = "corvane-cli: error: invalid snowflake table name: db.tbl\n"},
  });
}

TEST(MatchE2ETest, TraitTransferQuestion) {
  RunGroupCases({
      {.name = "yes goes on",
       .args = {"match", "create", "m", "4", "17", "--trait-transfer-rename-map", "a=b;c=d", "--id-kind-prefixes",
                "email", "--refresh-frequency", "once", "--start-at", "2024-05-01T00:00:00Z"},
       .sent = {{V0("CreateMatchBatch"),
                 R"(matches { name: "m" partner { id: 4 } src_audience { id: 17 }
                              identifiers_filter: [ID_KIND_EMAIL_HASH] once { at { seconds: 1714521600 } }
                              trait_transfer_rename_map { key: "a" value: "b" }
                              trait_transfer_rename_map { key: "c" value: "d" } })"}},
       .out = kQuestion,
       .input = "  yes \n"},
      {.name = "Yes ends without a call",
       .args = {"match", "create", "m", "4", "17", "--trait-transfer-rename-map", "a=b"},
       .out = kQuestion,
       .input = "Yes\n"},
      {.name = "y ends without a call",
       .args = {"match", "create", "m", "4", "17", "--trait-transfer-rename-map", "a=b"},
       .out = kQuestion,
       .input = "y\n"},
      {.name = "an empty line is a read failure",
       .args = {"match", "create", "m", "4", "17", "--trait-transfer-rename-map", "a=b"},
       .out = kQuestion,
       .status = 1,
       .err = "corvane-cli: error: read line: unexpected newline\n",
       .input = "\n"},
      {.name = "two words are a read failure",
       .args = {"match", "create", "m", "4", "17", "--trait-transfer-rename-map", "a=b"},
       .out = kQuestion,
       .status = 1,
       .err = "corvane-cli: error: read line: expected newline\n",
       .input = "yes please\n"},
      {.name = "no input is a read failure",
       .args = {"match", "create", "m", "4", "17", "--trait-transfer-rename-map", "a=b"},
       .out = kQuestion,
       .status = 1,
       .err = "corvane-cli: error: read line: EOF\n"},
      {.name = "the question comes before the table name's check",
       .args = {"match", "create", "m", "4", "17", "--trait-transfer-rename-map", "a=b", "--snowflake-table-name",
                "a.b.c.d"},
       .out = kQuestion,
       .status = 1,
       .err = "corvane-cli: error: invalid snowflake table name: a.b.c.d\n",
       .input = "yes\n"},
      {.name = "a declined question ends before the schedule's check",
       .args = {"match", "create", "m", "4", "17", "--trait-transfer-rename-map", "a=b", "--refresh-frequency",
                "daily"},
       .out = kQuestion,
       .input = "no\n"},
      {.name = "auto-confirm asks nothing",
       .args = {"match", "create", "m", "4", "17", "--trait-transfer-rename-map", "a=b",
                "--trait-transfer-auto-confirm", "--id-kind-prefixes", "email", "--refresh-frequency", "once",
                "--start-at", "2024-05-01T00:00:00Z"},
       .sent = {{V0("CreateMatchBatch"),
                 R"(matches { name: "m" partner { id: 4 } src_audience { id: 17 }
                              identifiers_filter: [ID_KIND_EMAIL_HASH] once { at { seconds: 1714521600 } }
                              trait_transfer_rename_map { key: "a" value: "b" } })"}},
       .out = ""},
  });
}

TEST(MatchE2ETest, Help) {
  RunGroupCases({
      HelpCase({"match"}, {"Match clean room commands", "List all match clean rooms.",
                           "Create a match clean room with an existing YQW partner.",
                           "Run a match clean room request with an existing YQW partner.",
                           "Lock an incoming match clean room.", "Pause a scheduled outgoing match clean room.",
                           "Get a specified match clean room.", "Get insights for a specified match clean room.",
                           "List the history results of the specified match clean room.",
                           "Resume a paused match clean room.", "Unlock a locked match clean room.",
                           "Archive a match clean room."}),
      HelpCase({"match", "get"}, {"ID of the match."}),
      HelpCase({"match", "list"},
               {"Filter matches by state. Possible values: [active, done, pending, archived].",
                "Filter matches by kind. Possible values: [send, receive].",
                "Include or exclude trait transfer matches from list.",
                "Sort by name, create time, or match state. Comma separated list of fields. Possible values: [name, "
                "created_at, updated_at, state, partner_name]. Default order is ascending. To show descending order "
                "add '-' at the beginning of the selection, e.g.'-name'."}),
      HelpCase({"match", "create"},
               {"creating a match with corvane-cli requires a match name, a partner id\n"
                "and a source audience id. These can be found in the YQW UI or with the \"partner\n"
                "list\" and \"audience list\" commands in corvane-cli.\n\n"
                "Matches have a refresh schedule which is the frequency at which match attempts are\n"
                "run. The refresh schedule can be set with the \"--refresh-schedule\" flag. The\n"
                "options are \"now\", \"once\", \"daily\" or \"weekly\". The start (and end for \"daily\" and "
                "\"weekly\") can\nbe passed with flags.\n\n# Creating a match that runs now\n\n"
                "All of the following are equivalent:\n\n"
                "\t$ corvane-cli match create <name> <partner-id> <src-audience-id>\n\n"
                "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency now\n\n"
                "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency once\n\n"
                "# Creating a match that runs once at a specified date and time\n\n"
                "All of the following are equivalent:\n\n"
                "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --start-at <start date/time>\n\n"
                "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency once "
                "--start-at <start date/time>\n\n"
                "# Creating a match that runs daily, weekly within a specified date and time range\n\n"
                "To set the start time to the current date and time:\n\n"
                "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency <weekly or "
                "daily> --end-at <end date/time>\n\n"
                "To specify a different start time:\n\n"
                "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency once "
                "--start-at <start date/time> --end-at <end date/time>\n",
                "Name of the match.", "Additional information related to the match.", "ID of the partner.",
                "ID of the audience.",
                "A map of trait transfer renames, it is a list of ';' separated <key>=<value>, where <key> is the "
                "original name of the trait, <value> is the value received at the receiver side.",
                "Auto-confirm trait transfer operations. This option is only needed if traits are transferred with "
                "the match operaton.",
                "Comma separated list of identifier types to use for matching. Possible values: [email, idfa, gaid, "
                "ipv4, ipv6, tifa, rida, afai, phone, netid, postal_code, id5, utiq]. Defaults to all matchable "
                "types.",
                "<now/once/daily/weekly>", "Refresh frequency (now, once, daily, weekly). Defaults to now.",
                "Exact timestamp at which matching will begin. (ISO 8601 Format: ",
                "Exact timestamp at which the match refresh schedule will end. (ISO 8601 Format: ",
                "S3 bucket uri for the AWS source audience.",
                "Fully qualified Snowflake table name for the Snowflake source audience. eg. "
                "'database_name.schema_name.table_name'"}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
