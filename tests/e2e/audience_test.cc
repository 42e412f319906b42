// End-to-end tests of the audience group: expressions compiled on the
// command line, the read-modify-write update and the list filters.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kAndTree[] =
    "expression { and { operands { audience { audience_id: 1 } } operands { source { source_id: 2 } } } }";

TEST(AudienceE2ETest, CreateAndRead) {
  RunGroupCases({
      {.name = "create compiles the S-expression; activation off",
       .args = {"audience", "create", "Animal Owners", "(and (audience 1) (source 2))"},
       .script = {Returns(V0("CreateAudience"), "id: 3 name: \"Animal Owners\"")},
       .sent = {{V0("CreateAudience"), std::string("audience { name: \"Animal Owners\" kind: AUDIENCE_KIND_QUERY ") +
                                           kAndTree + " activation { activated: false } }"}},
       .out = "{\n  \"id\": 3,\n  \"name\": \"Animal Owners\"\n}\n"},
      {.name = "create from JSON with labels, description and annotations",
       .args = {"audience", "create", "A",
                R"({"or": {"operands": [{"audience": {"audienceId": 1}}, {"audience": {"audienceId": 2}}]}})",
                "--activate", "--labels", "4,5", "--description", "", "--annotations", R"({"k": "v"})"},
       .sent = {{V0("CreateAudience"),
                 R"(audience { name: "A" kind: AUDIENCE_KIND_QUERY description: ""
                               expression { or { operands { audience { audience_id: 1 } }
                                                 operands { audience { audience_id: 2 } } } }
                               activation { activated: true } labels { id: 4 } labels { id: 5 }
                               annotations { key: "k" value: "v" } })"}},
       .out = "{}\n"},
      {.name = "an expression that begins with a blank",
       .args = {"audience", "create", "A", " (source 1)"},
       .status = 80,
       .err = "corvane-cli: error: <query-expression>: unrecognized expression token\n"},
      {.name = "annotations that are no JSON object",
       .args = {"audience", "create", "A", "(source 1)", "--annotations", "[1]"},
       .status = 1,
       .err = "corvane-cli: error: json.Unmarshal: json: cannot unmarshal array into an object of strings\n"},
      {.name = "get, insights and archive send the id",
       .args = {"audience", "archive", "9"},
       .sent = {{V0("ArchiveAudience"), "id: 9"}},
       .out = "{}\n"},
      {.name = "insights",
       .args = {"audience", "insights", "9"},
       .sent = {{V0("GetAudienceInsights"), "id: 9"}},
       .out = "{}\n"},
  });
}

constexpr char kStored[] =
    R"(id: 5 kind: AUDIENCE_KIND_QUERY aip_name: "nodes/n/audiences/5" expression { source { source_id: 7 } }
       activation { activated: true } labels { id: 1 } annotations { key: "a" value: "b" }
       activations { destination: "d1" enabled: false })";

TEST(AudienceE2ETest, Update) {
  RunGroupCases({
      {.name = "without flags the audience goes back unchanged",
       .args = {"audience", "update", "5"},
       .script = {Returns(V0("GetAudience"), kStored)},
       .sent = {{V0("GetAudience"), "id: 5"}, {V0("UpdateAudience"), std::string("audience { ") + kStored + " }"}},
       .out = "{}\n"},
      {.name = "destinations: enable the stored one, append one, disable both ways",
       .args = {"audience", "update", "5", "--activate-destinations", "d1,d2", "--deactivate-destinations", "d2,d9",
                "--activate=false", "--annotations", "", "--labels", "3", "--name", "N",
                "--expr", "(audience 4)"},
       .script = {Returns(V0("GetAudience"), kStored)},
       .sent = {{V0("GetAudience"), "id: 5"},
                {V0("UpdateAudience"),
                 R"(audience { id: 5 name: "N" kind: AUDIENCE_KIND_QUERY aip_name: "nodes/n/audiences/5"
                               expression { audience { audience_id: 4 } } activation { activated: false }
                               labels { id: 3 }
                               activations { destination: "d1" enabled: true }
                               activations { audience: "nodes/n/audiences/5" destination: "d2" enabled: false } })"}},
       .out = "{}\n"},
      {.name = "an expression for a matched audience",
       .args = {"audience", "update", "5", "--expr", "(source 1)"},
       .script = {Returns(V0("GetAudience"), "id: 5 kind: AUDIENCE_KIND_MATCHED")},
       .sent = {{V0("GetAudience"), "id: 5"}},
       .status = 1,
       .err = "corvane-cli: error: s-exprs can only be defined for query audience\n"},
  });
}

TEST(AudienceE2ETest, List) {
  RunGroupCases({
      {.name = "filters and sorts",
       .args = {"audience", "list", "-p", "0", "--order-by", "name, -updated_at", "--no-has-insights", "--sources",
                "1,2", "--matches", "3", "--states", "active,archived", "--labels", "8", "--show-deleted"},
       .sent = {{V0("ListAudiences"),
                 R"(pagination { page: 0 size: 100 }
                    sorts { key: "name" } sorts { key: "updated_at" desc: true }
                    filters { has_insights: AUDIENCE_INSIGHTS_FILTER_NOT_COMPUTED source_ids: [1, 2]
                              match_ids: [3] states: [AUDIENCE_STATE_ACTIVE, AUDIENCE_STATE_ARCHIVED]
                              labels { id: 8 } })"}},
       .out = "{}\n"},
      {.name = "an unknown state before any call",
       .args = {"audience", "list", "--states", "active,deleted"},
       .status = 1,
       .err = "corvane-cli: error: unknown audience state deleted\n"},
      {.name = "states match exactly",
       .args = {"audience", "list", "--states", "Active"},
       .status = 1,
       .err = "corvane-cli: error: unknown audience state Active\n"},
  });
}

constexpr char kCreateHelpText[] =
    "\nThe 'audience create' sub-command will create an audience from a query expression.\n"
    "The expression can either be specified as JSON (from the output of\n"
    "'corvane-cli audience get <id>'), or as the tiny s-expression language defined below.\n\n"
    "# Usage example with JSON:\n\n"
    "$ corvane-cli audience create 'Animals Owners' '{\"or\": {\"operands\": [{\"audience\": {\"audienceId\": 1}}, "
    "{\"audience\": {\"audienceId\": 2}}]}}'\n\n"
    "# Usage examples with s-expressions:\n\n"
    "# Include all profiles that are members of both audience 1 and source 2.\n\n"
    "$ corvane-cli audience create 'Animal Owners' '(and (audience 1) (source 2))'\n\n"
    "# Include all profiles where they have the trait key 'k1' with the value 'v1' or that are not part of source "
    "2.\n\n"
    "$ corvane-cli audience create 'Animal Owners' '(or (not (source 2)) (trait-eq \"k1\" \"v1\"))'\n\n"
    "# Exclude all profiles not part of source 1, 2, or 3.\n\n"
    "$ corvane-cli audience create 'Animal Owners' '(not (or (source 1) (source 2) (source 3)))'\n\n"
    "The s-expr language supports the following expressions:\n\n"
    "- (and exprs...)\n\n"
    "- (or exprs...)\n\n"
    "- (not expr)\n\n"
    "- (audience <id>)\n\n"
    "- (audience-in <ids>)\n\n"
    "- (source <id>)\n\n"
    "- (source-in <ids>)\n\n"
    "- (trait-exists <key>)\n\n"
    "- (trait-eq <key> <value>)\n\n"
    "- (trait-ne <key> <value>)\n\n"
    "- (trait-contains <key> <value>)\n\n"
    "- (trait-ci-contains <key> <value>)\n\n"
    "- (trait-contains-any <key> (<values>))\n\n"
    "- (trait-regex <key> <regular-expression>)\n\n"
    "- (trait-in <key> (<values>))\n\n"
    "- (lookalike-audience-model-eq <model-id> <percentile-bucket>)\n\n"
    "- (lookalike-audience-model-ne <model-id> <percentile-bucket>)\n\n"
    "- (lookalike-audience-model-lt <model-id> <percentile-bucket>)\n\n"
    "- (lookalike-audience-model-lte <model-id> <percentile-bucket>)\n\n"
    "- (lookalike-audience-model-gt <model-id> <percentile-bucket>)\n\n"
    "- (lookalike-audience-model-gte <model-id> <percentile-bucket>)\n";

TEST(AudienceE2ETest, Help) {
  RunGroupCases({
      HelpCase({"audience"},
               {"Audiences commands",
                "# Usage examples\n\n\t# List all audiences\n\t$ corvane-cli audience list\n\n\t# Get a specific "
                "audience with extra\n\t$ corvane-cli audience get 1",
                "Create an Audience.", "Update an Audience.", "Get an Audience.", "Get insights for an Audience.",
                "List all Audiences", "Export an Audience", "Archive an Audience."}),
      HelpCase({"audience", "create"}, {kCreateHelpText}),
      HelpCase({"audience", "get"}, {"ID of the Audience."}),
      HelpCase({"audience", "create"},
               {"Create an audience with the given query expression.", "Activate audience for targeting.",
                "Annotations to attach to the Audience. Accepts a json object. For example: '{\"key\": \"value\"}'.",
                "The 'audience create' sub-command will create an audience from a query expression.",
                "- (lookalike-audience-model-gte <model-id> <percentile-bucket>)"}),
      HelpCase({"audience", "list"},
               {"Filter audiences that have (no) insights.",
                "Comma separated list of [active, archived] to filter on audiences with provided states.",
                "e.g.'-id'. ex: name, -updated_at"}),
      HelpCase({"audience", "update"},
               {"Update an audience with the given query expression.",
                "List of destination names to enable for the audience.",
                "List of destination names to disable for the audience."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
