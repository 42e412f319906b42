// End-to-end tests of the version-0 clean rooms: the list filters, create,
// the read-modify-write update with its participant checks, and sharing.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kMatchable[] =
    "identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_PHONE_NUMBER, ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, "
    "ID_KIND_IPV4, ID_KIND_IPV6, ID_KIND_SAMSUNG_TIFA, ID_KIND_ROKU_RIDA, ID_KIND_AMAZON_AFAI, ID_KIND_NETID, "
    "ID_KIND_POSTAL_CODE, ID_KIND_ID5, ID_KIND_UTIQ]";

TEST(CleanroomE2ETest, ListAndGet) {
  RunGroupCases({
      {.name = "defaults, every page",
       .args = {"cleanroom", "list"},
       .script = {Pages(V0("ListCleanrooms"), {FromText("admin.Cleanroom", R"(name: "c1")")})},
       .sent = {{V0("ListCleanrooms"),
                 R"(view: PARTICIPANTS order_by: "create_time" pagination { page: 0 size: 100 }
                    filters { membership: CLEANROOM_MEMBERSHIP_ALL })"}},
       .out = "{\"name\":\"c1\"}\n"},
      {.name = "every filter",
       .args = {"cleanroom", "list", "-s", "10", "--order-by", "-name", "--initiator-id", "12", "--initiator-state",
                "archived,error", "--participant-state", "revoked", "--ownership", "participant", "--name-pattern",
                "sum", "--report-type", "none,summary,participant,typo", "--cleanroom-types", "prospecting,pair",
                "--view", "basic"},
       .sent = {{V0("ListCleanrooms"),
                 R"(view: BASIC order_by: "-cleanroom_title" pagination { page: 0 size: 10 }
                    filters { initiator: "12" title_pattern: "sum" membership: CLEANROOM_MEMBERSHIP_PARTICIPANT
                              states: [CLEANROOM_STATE_ARCHIVED, CLEANROOM_STATE_ERRORED]
                              own_participant_states: [PARTICIPANT_STATE_REVOKED]
                              report_states: [CLEANROOM_REPORT_TYPE_UNKNOWN, CLEANROOM_REPORT_TYPE_ANALYSIS_AGGREGATE,
                                              CLEANROOM_REPORT_TYPE_ANALYSIS_PAIR, CLEANROOM_REPORT_TYPE_UNKNOWN]
                              types: [CLEANROOM_TYPE_PROSPECTING, CLEANROOM_TYPE_ANALYSIS, CLEANROOM_TYPE_MATCH] })"}},
       .out = "{}\n"},
      {.name = "name becomes the title only alone",
       .args = {"cleanroom", "list", "-p", "0", "--order-by", "name,expire_time"},
       .sent = {{V0("ListCleanrooms"),
                 R"(view: PARTICIPANTS order_by: "name,expire_time" pagination { page: 0 size: 100 }
                    filters { membership: CLEANROOM_MEMBERSHIP_ALL })"}},
       .out = "{}\n"},
      {.name = "archived is no participant state",
       .args = {"cleanroom", "list", "--participant-state", "archived"},
       .status = 1,
       .err = "corvane-cli: error: unknown cleanroom state\n"},
      {.name = "an unknown initiator state, before any call",
       .args = {"cleanroom", "list", "--initiator-state", "ended,invited"},
       .status = 1,
       .err = "corvane-cli: error: unknown cleanroom state\n"},
      {.name = "get reads the full view",
       .args = {"cleanroom", "get", "abc"},
       .sent = {{V0("GetCleanroom"), R"(cleanroom_id: "abc" view: FULL)"}},
       .out = "{}\n"},
      {.name = "a view outside the set",
       .args = {"cleanroom", "get", "abc", "--view", "all"},
       .status = 80,
       .err = "corvane-cli: error: --view must be one of \"basic\",\"full\",\"participants\" but got \"all\"\n"},
  });
}

TEST(CleanroomE2ETest, CreateAndParticipate) {
  RunGroupCases({
      {.name = "create with the defaults",
       .args = {"cleanroom", "create", "Summer", "5"},
       .sent = {{V0("CreateCleanroom"),
                 std::string(R"(cleanroom_title: "Summer" start: true threshold: 3000 duration_in_days: 7
                                type: CLEANROOM_TYPE_ANALYSIS selected_audience { audience_id: 5 )") +
                     kMatchable + " }"}},
       .out = "{}\n"},
      {.name = "create with every flag",
       .args = {"cleanroom", "create", "Summer", "5", "--id", "x1", "--description", "d", "--cleanroom-type",
                "prospecting", "--duration-in-days", "2", "--trait-keys", "a,b", "--participants", "4,6",
                "--matchable-identifiers", "vid,email", "--max-initiator-trait-keys", "0", "--threshold", "50"},
       .sent = {{V0("CreateCleanroom"),
                 R"(cleanroom_id: "x1" cleanroom_title: "Summer" description: "d" partner_ids: [4, 6] start: true
                    threshold: 50 duration_in_days: 2 type: CLEANROOM_TYPE_PROSPECTING max_initiator_trait_keys: 0
                    selected_audience { audience_id: 5 primary_traits: ["a", "b"]
                                        identifiers_filter: [ID_KIND_VISITOR_ID, ID_KIND_EMAIL_HASH] })"}},
       .out = "{}\n"},
      {.name = "a threshold outside the set",
       .args = {"cleanroom", "create", "Summer", "5", "--threshold", "100"},
       .status = 80,
       .err = "corvane-cli: error: --threshold must be one of \"0\",\"50\",\"3000\",\"4000\",\"5000\",\"7000\","
              "\"10000\" but got \"100\"\n"},
      {.name = "participate",
       .args = {"cleanroom", "participate", "abc", "5", "--trait-keys", "k"},
       .sent = {{V0("CleanroomDataUpload"),
                 std::string(R"(cleanroom_id: "abc" selected_audience { audience_id: 5 primary_traits: "k" )") +
                     kMatchable + " }"}},
       .out = "{}\n"},
      {.name = "end",
       .args = {"cleanroom", "end", "abc"},
       .sent = {{V0("CloseCleanroom"), R"(cleanroom_id: "abc")"}},
       .out = "{}\n"},
      {.name = "reject-invite",
       .args = {"cleanroom", "reject-invite", "abc"},
       .sent = {{V0("RejectCleanroomInvite"), R"(cleanroom_id: "abc")"}},
       .out = "{}\n"},
      {.name = "share without a map",
       .args = {"cleanroom", "share-cleanroom-result", "abc", "4", "aud"},
       .sent = {{V0("ShareCleanroomResult"),
                 R"(cleanroom_id: "abc" partner_id: 4 metadata { source_audience_name: "aud" })"}},
       .out = "{}\n"},
      {.name = "share with renamed keys",
       .args = {"cleanroom", "share-cleanroom-result", "abc", "4", "aud", "--trait-key-rename-map", "b=B;a=A"},
       .sent = {{V0("ShareCleanroomResult"),
                 R"(cleanroom_id: "abc" partner_id: 4 metadata { source_audience_name: "aud"
                    trait_key_mappings { original_trait_key: "a" renamed_trait_key: "A" }
                    trait_key_mappings { original_trait_key: "b" renamed_trait_key: "B" } })"}},
       .out = "{}\n"},
  });
}

constexpr char kRoom[] =
    R"(name: "abc" threshold: 5000 cleanroom_title: "Old"
       selected_audience { audience_id: 1 primary_traits: "t" submitted: true errored: true }
       participants { partner_id: 4 state: PARTICIPANT_STATE_REVOKED }
       participants { partner_id: 6 state: PARTICIPANT_STATE_ACCEPTED })";

TEST(CleanroomE2ETest, Update) {
  RunGroupCases({
      {.name = "the threshold is always written; trait keys alone change nothing",
       .args = {"cleanroom", "update", "abc", "--name", "X", "--trait-keys", "a,b"},
       .script = {Returns(V0("GetCleanroom"), kRoom)},
       .sent = {{V0("GetCleanroom"), R"(cleanroom_id: "abc")"},
                {V0("UpdateCleanroom"),
                 R"(start: true cleanroom { name: "abc" threshold: 3000 cleanroom_title: "X"
                    selected_audience { audience_id: 1 primary_traits: "t" submitted: true errored: true }
                    participants { partner_id: 4 state: PARTICIPANT_STATE_REVOKED }
                    participants { partner_id: 6 state: PARTICIPANT_STATE_ACCEPTED } })"}},
       .out = "{}\n"},
      {.name = "a new audience keeps the submitted marks; a revoked partner is invited again",
       .args = {"cleanroom", "update", "abc", "--audience-id", "2", "--matchable-identifiers", "email",
                "--participants-to-invite", "4", "--participants-to-remove", "6", "--duration-in-days", "3",
                "--max-participant-trait-keys", "8", "--description", "", "--threshold", "0"},
       .script = {Returns(V0("GetCleanroom"), kRoom)},
       .sent = {{V0("GetCleanroom"), R"(cleanroom_id: "abc")"},
                {V0("UpdateCleanroom"),
                 R"(start: true cleanroom { name: "abc" threshold: 0 cleanroom_title: "Old" description: ""
                    duration_in_days: 3 max_partner_trait_keys: 8
                    selected_audience { audience_id: 2 identifiers_filter: [ID_KIND_EMAIL_HASH]
                                        submitted: true errored: true }
                    participants { partner_id: 4 state: PARTICIPANT_STATE_INVITED } })"}},
       .out = "{}\n"},
      {.name = "invite and remove the same partner",
       .args = {"cleanroom", "update", "abc", "--participants-to-invite", "4", "--participants-to-remove", "4"},
       .script = {Returns(V0("GetCleanroom"), kRoom)},
       .sent = {{V0("GetCleanroom"), R"(cleanroom_id: "abc")"}},
       .status = 1,
       .err = "corvane-cli: error: cannot invite and remove the same member in the same update\n"},
      {.name = "an accepted partner is already invited",
       .args = {"cleanroom", "update", "abc", "--participants-to-invite", "6"},
       .script = {Returns(V0("GetCleanroom"), kRoom)},
       .sent = {{V0("GetCleanroom"), R"(cleanroom_id: "abc")"}},
       .status = 1,
       .err = "corvane-cli: error: partner already invited\n"},
      {.name = "a partner that is no participant cannot leave",
       .args = {"cleanroom", "update", "abc", "--participants-to-remove", "9"},
       .script = {Returns(V0("GetCleanroom"), kRoom)},
       .sent = {{V0("GetCleanroom"), R"(cleanroom_id: "abc")"}},
       .status = 1,
       .err = "corvane-cli: error: cannot remove participants not in cleanroom\n"},
  });
}

TEST(CleanroomE2ETest, Help) {
  RunGroupCases({
      HelpCase({"cleanroom"}, {"Cleanroom commands", "List all Cleanrooms.", "Archives an ended Cleanroom.",
                               "Reject invitation to an Cleanroom.", "Participate in an Cleanroom.",
                               "Get a specified Cleanroom.", "Create a Cleanroom.", "Update a specified Cleanroom.",
                               "End a specified Cleanroom."}),
      HelpCase({"cleanroom", "list"},
               {"Filter Cleanrooms for a specific initiator by providing the initiator's partner id.",
                "Filter Cleanrooms by 'initiator', 'participant' or 'all.'",
                "Filter Cleanrooms where the name contains a pattern.",
                "Specify view of cleanroom: Possible values: [basic, participants, full].",
                "Sort by name, create time, expire time. Comma separated list of fields. Possible values: [name, "
                "create_time, expire_time, update_time, participant_update_time, is_initiator]. Default order is "
                "ascending. To show descending order add '-' at the beginning of the selection, e.g.'-name'.",
                "Filter Cleanrooms that you are the initiator by state. Comma separated list of states. Possible "
                "values: [data_uploading, in_progress, ending, ended, archived].",
                "Filter Cleanrooms that you are a participant by state. Comma separated list of states. Possible "
                "values: [invited, accepted, rejected, revoked, data_uploading, done, archived].",
                "Filter Cleanrooms by generated report types. Possible values: [summary, participant, none].",
                "Comma separated list of cleanroom types, choices are: [analysis,match,prospecting]"}),
      HelpCase({"cleanroom", "create"},
               {"Friendly name to identify the Cleanroom, e.g.: 'AcmeCo Summer Campaign'.",
                "This will set the fully qualified Cleanroom name to be <yqw-unique-node-id>-<id>.",
                "Cleanroom type, default to analysis, choices are: [analysis,prospecting]",
                "Cleanroom duration in days. Defaults to 7 days. Possible values: [1-7].",
                "Comma separated list of trait keys associated with the specified audience. E.g.: "
                "[gender,city,favorite_sport, ...].",
                "Comma separated list of participants' partner ids to be invited to the Cleanroom.",
                "Comma separated identifier types. Defaults to all matchable types. Possible values: [email, phone, "
                "idfa, gaid, ipv4, ipv6, tifa, rida, afai, netid, postal_code, id5, utiq].",
                "Maximum number of trait keys for the initiator.", "Maximum number of trait keys for the participants.",
                "Minimum privacy threshold. Defaults to 3000. Possible values: [0, 50, 3000, 4000, 5000, 7000, "
                "10000]."}),
      HelpCase({"cleanroom", "update"},
               {"Comma separated list of partcipants' partner ids to be invited to the Cleanroom.",
                "Comma separated list of participants' partner ids to be removed of the Cleanroom.",
                "Comma separated identifier types. Possible values: [email, phone, idfa, gaid, ipv4, ipv6, tifa, "
                "rida, afai, netid, postal_code, id5, utiq]",
                "Cleanroom duration in days. Possible values: [1-7].", "Friendly name to identify the Cleanroom.",
                "Minimum privacy threshold. Possible values: [0, 50, 3000, 4000, 5000, 7000, 10000]."}),
      HelpCase({"cleanroom", "get"},
               {"Cleanroom unique identifier.",
                "Specify view of Cleanrooms. Possible values: [basic, participants, full]."}),
      HelpCase({"cleanroom", "participate"}, {"Selected audience identifier.", "Cleanroom unique identifier."}),
      HelpCase({"cleanroom", "share-cleanroom-result"},
               {"Share cleanroom result", "Partner's identifier with whom to share the result with",
                "Source audience name shared with the partner.",
                "A map of trait key names, it is a list of ';' separated <key>=<value>, where <key> is the name of "
                "the trait key to share with the partner from your report, <value> is the trait key name received "
                "at the partner side."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
