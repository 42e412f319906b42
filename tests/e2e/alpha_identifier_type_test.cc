// End-to-end tests of `alpha identifier-type`: the read-modify-write of one
// identifier type and the batch update of several, whose parent is taken
// from the first one read.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kEmail[] = R"(name: "nodes/a/identifierTypes/e" number: 3 display_name: "E-mail" slug: "email"
    prefix: "e" matchable: true description: "hashed" primary_insights_count: 10 scope: PRIMARY)";

std::string Get(std::string_view name) { return "name: \"" + std::string(name) + "\""; }

TEST(AlphaIdentifierTypeE2ETest, OneByOne) {
  RunGroupCases({
      {.name = "get",
       .args = {"alpha", "identifier-type", "get", "nodes/a/identifierTypes/e"},
       .script = {Returns(V1("GetIdentifierType"), R"(slug: "email" scope: TERTIARY)")},
       .sent = {{V1("GetIdentifierType"), Get("nodes/a/identifierTypes/e")}},
       .out = "{\n  \"slug\": \"email\",\n  \"scope\": \"TERTIARY\"\n}\n"},
      {.name = "list",
       .args = {"alpha", "identifier-type", "list", "--page-size", "4", "--page-token", "t", "--skip", "2",
                "--order-by", "slug desc", "--filter", "matchable=true"},
       .sent = {{V1("ListIdentifierTypes"),
                 R"(page_size: 4 page_token: "t" skip: 2 order_by: "slug desc" filter: "matchable=true")"}},
       .out = "{}\n"},
      {.name = "update without flags sends the type back unchanged",
       .args = {"alpha", "identifier-type", "update", "nodes/a/identifierTypes/e"},
       .script = {Returns(V1("GetIdentifierType"), kEmail)},
       .sent = {{V1("GetIdentifierType"), Get("nodes/a/identifierTypes/e")},
                {V1("UpdateIdentifierType"), std::string("identifier_type { ") + kEmail + " }"}},
       .out = "{}\n"},
      {.name = "update of the descriptive fields and the scope",
       .args = {"alpha", "identifier-type", "update", "nodes/a/identifierTypes/e", "--display-name", "Mail",
                "--description", "", "--scope", "secondary"},
       .script = {Returns(V1("GetIdentifierType"), kEmail),
                  Returns(V1("UpdateIdentifierType"), R"(display_name: "Mail")")},
       .sent = {{V1("GetIdentifierType"), Get("nodes/a/identifierTypes/e")},
                {V1("UpdateIdentifierType"),
                 R"(identifier_type { name: "nodes/a/identifierTypes/e" number: 3 display_name: "Mail" slug: "email"
                    prefix: "e" matchable: true primary_insights_count: 10 scope: SECONDARY })"}},
       .out = "{\n  \"display_name\": \"Mail\"\n}\n"},
      {.name = "an unknown scope is a command-line error",
       .args = {"alpha", "identifier-type", "update", "nodes/a/identifierTypes/e", "--scope", "Primary"},
       .status = 80,
       .err = "corvane-cli: error: --scope must be one of \"primary\",\"secondary\",\"tertiary\" but got "
              "\"Primary\"\n"},
  });
}

TEST(AlphaIdentifierTypeE2ETest, Batch) {
  RunGroupCases({
      {.name = "two names: two reads and one batch, all tertiary",
       .args = {"alpha", "identifier-type", "batch-update", "nodes/a/identifierTypes/e,nodes/a/identifierTypes/p",
                "--scope", "tertiary"},
       .script = {Returns(V1("GetIdentifierType"), kEmail),
                  Returns(V1("GetIdentifierType"), R"(name: "nodes/a/identifierTypes/p" display_name: "Phone")"),
                  Returns(V1("BatchUpdateIdentifierTypes"), R"(identifier_types { slug: "email" })")},
       .sent = {{V1("GetIdentifierType"), Get("nodes/a/identifierTypes/e")},
                {V1("GetIdentifierType"), Get("nodes/a/identifierTypes/p")},
                {V1("BatchUpdateIdentifierTypes"),
                 R"(parent: "nodes/a"
                    requests { identifier_type { name: "nodes/a/identifierTypes/e" number: 3 display_name: "E-mail"
                      slug: "email" prefix: "e" matchable: true description: "hashed" primary_insights_count: 10
                      scope: TERTIARY } }
                    requests { identifier_type { name: "nodes/a/identifierTypes/p" display_name: "Phone"
                      scope: TERTIARY } })"}},
       .out = "{\n  \"identifier_types\": [\n    {\n      \"slug\": \"email\"\n    }\n  ]\n}\n"},
      {.name = "names under two nodes go under the first one's parent",
       .args = {"alpha", "identifier-type", "batch-update", "nodes/a/identifierTypes/e,nodes/b/identifierTypes/x",
                "--scope", "primary"},
       .script = {Returns(V1("GetIdentifierType"), R"(name: "nodes/a/identifierTypes/e")"),
                  Returns(V1("GetIdentifierType"), R"(name: "nodes/b/identifierTypes/x")")},
       .sent = {{V1("GetIdentifierType"), Get("nodes/a/identifierTypes/e")},
                {V1("GetIdentifierType"), Get("nodes/b/identifierTypes/x")},
                {V1("BatchUpdateIdentifierTypes"),
                 R"(parent: "nodes/a"
                    requests { identifier_type { name: "nodes/a/identifierTypes/e" scope: PRIMARY } }
                    requests { identifier_type { name: "nodes/b/identifierTypes/x" scope: PRIMARY } })"}},
       .out = "{}\n"},
      {.name = "an empty piece is a name to read, and its failure ends the batch",
       .args = {"alpha", "identifier-type", "batch-update", "a,,b", "--scope", "tertiary"},
       .script = {Returns(V1("GetIdentifierType"), R"(name: "nodes/a/identifierTypes/a")"),
                  Fails(V1("GetIdentifierType"), grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "empty name"))},
       .sent = {{V1("GetIdentifierType"), Get("a")}, {V1("GetIdentifierType"), Get("")}},
       .status = 1,
       .err = "corvane-cli: error: InvalidArgument: cli.NodeV1.GetIdentifierType: rpc error: code = InvalidArgument desc = "
              "empty name\n"},
      {.name = "blanks around names are kept",
       .args = {"alpha", "identifier-type", "batch-update", " a", "--scope", "tertiary"},
       .script = {Fails(V1("GetIdentifierType"), grpc::Status(grpc::StatusCode::NOT_FOUND, "no type"))},
       .sent = {{V1("GetIdentifierType"), Get(" a")}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: cli.NodeV1.GetIdentifierType: rpc error: code = NotFound desc = no type\n"},
      {.name = "a first name without the collection has no parent",
       .args = {"alpha", "identifier-type", "batch-update", "e", "--scope", "tertiary"},
       .script = {Returns(V1("GetIdentifierType"), R"(name: "/identifierTypes/e")")},
       .sent = {{V1("GetIdentifierType"), Get("e")}},
       .status = 1,
       .err = "corvane-cli: error: could not determine parent from identifier type name\n"},
      {.name = "--scope is required",
       .args = {"alpha", "identifier-type", "batch-update", "a,b"},
       .status = 80,
       .err = std::nullopt,
       .check = [](const GroupRun& run) { EXPECT_NE(run.result.err.find("--scope"), std::string::npos); }},
  });
}

TEST(AlphaIdentifierTypeE2ETest, Help) {
  RunGroupCases({
      HelpCase({"alpha"}, {"Identifier Type commands."}),
      HelpCase({"alpha", "identifier-type"},
               {"Get an Identifier Type.", "List all Identifier Types.", "Update an Identifier Type.",
                "Batch update multiple Identifier Types at once."}),
      HelpCase({"alpha", "identifier-type", "list"},
               {"Sort by field. Comma separated list of fields. Possible values: [display_name, slug, prefix, "
                "create_time, update_time, insights_count, primary_insights_count, secondary_insights_count]. "
                "Default order is ascending. To show descending order add ' desc' at the end of the selection, "
                "e.g.'display_name desc'."}),
      HelpCase({"alpha", "identifier-type", "update"},
               {"--display-name<name>", "--scope<primary/secondary/tertiary>"}),
      HelpCase({"alpha", "identifier-type", "batch-update"},
               {"<name1,name2,...>REQUIRED",
                "Comma-separated fully qualified identifier type names. ex: "
                "nodes/exampleCo/identifierTypes/cid,nodes/exampleCo/identifierTypes/cid2",
                "Scope to set on all identifier types."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
