// End-to-end tests of `alpha cleanroom` (version-1 clean rooms).
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

// The prefixes of the registry's matchable identifier kinds, in registry order.
constexpr char kMatchable[] =
    R"(identifier_prefixes: ["e", "p", "a", "g", "i4", "i6", "s", "r", "f", "n", "z", "id5", "utiq"])";

constexpr char kStored[] =
    R"(name: "cleanrooms/c1" display_name: "Room" expire_time { seconds: 1700000000 } config { threshold: 5 })";

TEST(AlphaCleanroomE2ETest, Create) {
  RunGroupCases({
      {.name = "insights with defaults: seven days, the universe, every matchable prefix",
       .args = {"alpha", "cleanroom", "create", "insights", "Room", "nodes/p1"},
       .script = {Returns(V1("CreateCleanroom"), R"(name: "cleanrooms/c1")")},
       .sent = {{V1("CreateCleanroom"),
                 std::string(R"(cleanroom { display_name: "Room" type: INSIGHTS ttl { seconds: 604800 }
                                            config { threshold: 0 insights_config { } }
                                            participants { partner: "nodes/p1" } }
                                universe: true )") +
                     kMatchable}},
       .out = "{\n  \"name\": \"cleanrooms/c1\"\n}\n"},
      {.name = "prospecting with every flag; prefixes as typed",
       .args = {"alpha", "cleanroom", "create", "prospecting", "Room", "nodes/p1", "nodes/p2", "--audience-name",
                "nodes/n1/audiences/a1", "--trait-keys", "gender,city", "--identifier-types", "e,zz", "--description",
                "D", "--duration", "3600", "--threshold", "50", "--validate-only", "--id", "c9",
                "--max-initiator-trait-keys", "3", "--max-participant-trait-keys", "4"},
       .sent = {{V1("CreateCleanroom"),
                 R"(cleanroom_id: "c9" validate_only: true audience_name: "nodes/n1/audiences/a1"
                    traits: ["gender", "city"] identifier_prefixes: ["e", "zz"]
                    cleanroom { display_name: "Room" description: "D" type: PROSPECTING ttl { seconds: 3600 }
                                config { threshold: 50
                                         prospecting_config { max_initiator_trait_keys: 3
                                                              max_participant_trait_keys: 4 } }
                                participants { partner: "nodes/p1" } participants { partner: "nodes/p2" } })"}},
       .out = "{}\n"},
      {.name = "partners are required",
       .args = {"alpha", "cleanroom", "create", "insights", "Room"},
       .status = 80,
       .err = "corvane-cli: error: partners is required\n"},
  });
}

TEST(AlphaCleanroomE2ETest, Others) {
  RunGroupCases({
      {.name = "get asks for the full view by default",
       .args = {"alpha", "cleanroom", "get", "cleanrooms/c1"},
       .sent = {{V1("GetCleanroom"), R"(name: "cleanrooms/c1" view: CLEANROOM_VIEW_FULL)"}},
       .out = "{}\n"},
      {.name = "get with the sensitive view",
       .args = {"alpha", "cleanroom", "get", "cleanrooms/c1", "--view", "sensitive"},
       .sent = {{V1("GetCleanroom"), R"(name: "cleanrooms/c1" view: CLEANROOM_VIEW_SENSITIVE)"}},
       .out = "{}\n"},
      {.name = "list asks for the basic view by default",
       .args = {"alpha", "cleanroom", "list", "--page-size", "5", "--page-token", "t", "--order-by", "display_name",
                "--filter", "state=ACTIVE", "--skip", "1"},
       .sent = {{V1("ListCleanrooms"), R"(view: CLEANROOM_VIEW_BASIC page_size: 5 page_token: "t"
                                          order_by: "display_name" filter: "state=ACTIVE" skip: 1)"}},
       .out = "{}\n"},
      {.name = "list refuses a view get allows",
       .args = {"alpha", "cleanroom", "list", "--view", "participants"},
       .status = 80,
       .err = "corvane-cli: error: --view must be one of \"basic\",\"full\" but got \"participants\"\n"},
      {.name = "update replaces the expiry time with a lifetime",
       .args = {"alpha", "cleanroom", "update", "cleanrooms/c1", "3600", "--validate-only"},
       .script = {Returns(V1("GetCleanroom"), kStored)},
       .sent = {{V1("GetCleanroom"), R"(name: "cleanrooms/c1" view: CLEANROOM_VIEW_BASIC)"},
                {V1("UpdateCleanroom"), R"(cleanroom { name: "cleanrooms/c1" display_name: "Room"
                                                       ttl { seconds: 3600 } config { threshold: 5 } }
                                           validate_only: true)"}},
       .out = "{}\n"},
      {.name = "update sends whole seconds, not the fetched fraction",
       .args = {"alpha", "cleanroom", "update", "cleanrooms/c1", "7200"},
       .script = {Returns(V1("GetCleanroom"), R"(name: "cleanrooms/c1" ttl { seconds: 3600 nanos: 500000000 })")},
       .sent = {{V1("GetCleanroom"), R"(name: "cleanrooms/c1" view: CLEANROOM_VIEW_BASIC)"},
                {V1("UpdateCleanroom"), R"(cleanroom { name: "cleanrooms/c1" ttl { seconds: 7200 } })"}},
       .out = "{}\n"},
      {.name = "participate with the universe and the matchable prefixes",
       .args = {"alpha", "cleanroom", "participate", "cleanrooms/c1", "--trait-keys", "age"},
       .sent = {{V1("ParticipateCleanroom"),
                 std::string(R"(name: "cleanrooms/c1" universe: true traits: "age" )") + kMatchable}},
       .out = "{}\n"},
      {.name = "participate with an audience",
       .args = {"alpha", "cleanroom", "participate", "cleanrooms/c1", "--audience-name", "a", "--identifier-types",
                "p"},
       .sent = {{V1("ParticipateCleanroom"), R"(name: "cleanrooms/c1" audience_name: "a" identifier_prefixes: "p")"}},
       .out = "{}\n"},
      {.name = "close",
       .args = {"alpha", "cleanroom", "close", "cleanrooms/c1"},
       .sent = {{V1("CloseCleanroom"), R"(name: "cleanrooms/c1")"}},
       .out = "{}\n"},
      {.name = "archive",
       .args = {"alpha", "cleanroom", "archive", "cleanrooms/c1"},
       .sent = {{V1("ArchiveCleanroom"), R"(name: "cleanrooms/c1")"}},
       .out = "{}\n"},
      {.name = "reject-invite",
       .args = {"alpha", "cleanroom", "reject-invite", "cleanrooms/c1"},
       .sent = {{V1("RejectCleanroomInvite"), R"(name: "cleanrooms/c1")"}},
       .out = "{}\n"},
      {.name = "share with renamed trait keys",
       .args = {"alpha", "cleanroom", "share-cleanroom-result", "cleanrooms/c1", "nodes/p1", "My audience",
                "--trait-key-mappings", "gender=sex;city=town"},
       .sent = {{V1("ShareCleanroomResult"),
                 R"(name: "cleanrooms/c1" shared_with_partner: "nodes/p1"
                    metadata { insights_result_metadata {
                      source_audience_name: "My audience"
                      trait_key_mappings { original_trait_key: "city" renamed_trait_key: "town" }
                      trait_key_mappings { original_trait_key: "gender" renamed_trait_key: "sex" } } })"}},
       .out = "{}\n"},
      {.name = "share without mappings still sends the metadata",
       .args = {"alpha", "cleanroom", "share-cleanroom-result", "cleanrooms/c1", "nodes/p1", "My audience"},
       .sent = {{V1("ShareCleanroomResult"),
                 R"(name: "cleanrooms/c1" shared_with_partner: "nodes/p1"
                    metadata { insights_result_metadata { source_audience_name: "My audience" } })"}},
       .out = "{}\n"},
      {.name = "a mapping without a value",
       .args = {"alpha", "cleanroom", "share-cleanroom-result", "c", "p", "a", "--trait-key-mappings", "gender"},
       .status = 80,
       .err = "corvane-cli: error: --trait-key-mappings: expected <key>=<value> but got \"gender\"\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
