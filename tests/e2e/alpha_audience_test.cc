// End-to-end tests of `alpha audience`, `alpha activation` and
// `alpha lookalike-audience-model`.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kAudience[] =
    R"(name: "nodes/n1/audiences/a1" display_name: "Old" labels: "nodes/n1/labels/l1" description: "d"
       kind: QUERY annotations { key: "k" value: "v" })";
constexpr char kActivation[] =
    R"(name: "nodes/n1/activations/x1" audience: "nodes/n1/audiences/a1" destination: "nodes/n1/destinations/d1"
       enabled: true external_id: "e")";

TEST(AlphaAudienceE2ETest, Audiences) {
  RunGroupCases({
      {.name = "get",
       .args = {"alpha", "audience", "get", "nodes/n1/audiences/a1"},
       .script = {Returns(V1("GetAudience"), R"(name: "nodes/n1/audiences/a1" display_name: "Old")")},
       .sent = {{V1("GetAudience"), R"(name: "nodes/n1/audiences/a1")"}},
       .out = "{\n  \"name\": \"nodes/n1/audiences/a1\",\n  \"display_name\": \"Old\"\n}\n"},
      {.name = "list",
       .args = {"alpha", "audience", "list", "--page-size", "9", "--page-token", "t", "--skip", "3", "--order-by",
                "display_name", "--filter", "f", "--show-deleted"},
       .sent = {{V1("ListAudiences"), R"(page_size: 9 page_token: "t" skip: 3 order_by: "display_name" filter: "f"
                                         show_deleted: true)"}},
       .out = "{}\n"},
      {.name = "update with neither flag sends the audience back unchanged",
       .args = {"alpha", "audience", "update", "nodes/n1/audiences/a1"},
       .script = {Returns(V1("GetAudience"), kAudience)},
       .sent = {{V1("GetAudience"), R"(name: "nodes/n1/audiences/a1")"},
                {V1("UpdateAudience"), std::string("audience { ") + kAudience + " }"}},
       .out = "{}\n"},
      {.name = "update replaces the display name and the whole label list",
       .args = {"alpha", "audience", "update", "nodes/n1/audiences/a1", "--display-name", "New", "--labels",
                "nodes/n1/labels/l2,nodes/n1/labels/l3"},
       .script = {Returns(V1("GetAudience"), kAudience)},
       .sent = {{V1("GetAudience"), R"(name: "nodes/n1/audiences/a1")"},
                {V1("UpdateAudience"),
                 R"(audience { name: "nodes/n1/audiences/a1" display_name: "New" description: "d" kind: QUERY
                               labels: ["nodes/n1/labels/l2", "nodes/n1/labels/l3"]
                               annotations { key: "k" value: "v" } })"}},
       .out = "{}\n"},
      {.name = "an empty label list clears the labels",
       .args = {"alpha", "audience", "update", "a1", "--labels", ""},
       .script = {Returns(V1("GetAudience"), R"(labels: "l1" display_name: "x")")},
       .sent = {{V1("GetAudience"), R"(name: "a1")"}, {V1("UpdateAudience"), R"(audience { display_name: "x" })"}},
       .out = "{}\n"},
      {.name = "a failed read updates nothing",
       .args = {"alpha", "audience", "update", "a1", "--display-name", "x"},
       .script = {Fails(V1("GetAudience"), grpc::Status(grpc::StatusCode::NOT_FOUND, "gone"))},
       .sent = {{V1("GetAudience"), R"(name: "a1")"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: gone\n"},
  });
}

TEST(AlphaAudienceE2ETest, Activations) {
  RunGroupCases({
      {.name = "create is always enabled",
       .args = {"alpha", "activation", "create", "nodes/n1/audiences/a1", "nodes/n1/destinations/d1"},
       .sent = {{V1("CreateActivation"),
                 R"(activation { audience: "nodes/n1/audiences/a1" destination: "nodes/n1/destinations/d1"
                                 enabled: true })"}},
       .out = "{}\n"},
      {.name = "create with the optional ids",
       .args = {"alpha", "activation", "create", "a", "d", "--activation-id", "act-1", "--external-id", "ext",
                "--application-id", "app"},
       .sent = {{V1("CreateActivation"), R"(activation { audience: "a" destination: "d" enabled: true
                                                         external_id: "ext" application_id: "app" }
                                            activation_id: "act-1")"}},
       .out = "{}\n"},
      {.name = "update without --enabled disables",
       .args = {"alpha", "activation", "update", "nodes/n1/activations/x1"},
       .script = {Returns(V1("GetActivation"), kActivation)},
       .sent = {{V1("GetActivation"), R"(name: "nodes/n1/activations/x1")"},
                {V1("UpdateActivation"),
                 R"(activation { name: "nodes/n1/activations/x1" audience: "nodes/n1/audiences/a1"
                                 destination: "nodes/n1/destinations/d1" external_id: "e" })"}},
       .out = "{}\n"},
      {.name = "update --enabled",
       .args = {"alpha", "activation", "update", "x1", "--enabled"},
       .script = {Returns(V1("GetActivation"), R"(name: "x1")")},
       .sent = {{V1("GetActivation"), R"(name: "x1")"},
                {V1("UpdateActivation"), R"(activation { name: "x1" enabled: true })"}},
       .out = "{}\n"},
      {.name = "get",
       .args = {"alpha", "activation", "get", "x1"},
       .sent = {{V1("GetActivation"), R"(name: "x1")"}},
       .out = "{}\n"},
      {.name = "list",
       .args = {"alpha", "activation", "list", "--page-size", "2", "--skip", "1", "--filter", "f", "--order-by", "name",
                "--page-token", "t"},
       .sent = {{V1("ListActivations"), R"(page_size: 2 page_token: "t" skip: 1 filter: "f" order_by: "name")"}},
       .out = "{}\n"},
  });
}

TEST(AlphaAudienceE2ETest, LookalikeModels) {
  RunGroupCases({
      {.name = "list asks for the basic view by default",
       .args = {"alpha", "lookalike-audience-model", "list"},
       .sent = {{V1("ListLookalikeAudienceModels"), "view: BASIC"}},
       .out = "{}\n"},
      {.name = "list with the full view",
       .args = {"alpha", "lookalike-audience-model", "list", "--view", "full", "--page-size", "1", "--skip", "2",
                "--order-by", "name", "--filter", "f", "--page-token", "t"},
       .sent = {{V1("ListLookalikeAudienceModels"),
                 R"(view: FULL page_size: 1 skip: 2 order_by: "name" filter: "f" page_token: "t")"}},
       .out = "{}\n"},
      {.name = "a view outside the allowed ones",
       .args = {"alpha", "lookalike-audience-model", "list", "--view", "FULL"},
       .status = 80,
       .err = "corvane-cli: error: --view must be one of \"basic\",\"full\" but got \"FULL\"\n"},
      {.name = "create",
       .args = {"alpha", "lookalike-audience-model", "create", "--display-name", "Look", "--seed-audience",
                "nodes/n1/audiences/a1", "--traits", "nodes/n1/traitSchemas/t1,nodes/n1/traitSchemas/t2",
                "--model-id", "m1"},
       .sent = {{V1("CreateLookalikeAudienceModel"),
                 R"(lookalike_audience_model { display_name: "Look" seed_audience { audience: "nodes/n1/audiences/a1" }
                      traits: ["nodes/n1/traitSchemas/t1", "nodes/n1/traitSchemas/t2"] }
                    lookalike_audience_model_id: "m1")"}},
       .out = "{}\n"},
      {.name = "create needs the seed audience",
       .args = {"alpha", "lookalike-audience-model", "create", "--traits", "t"},
       .status = 80,
       .err = "corvane-cli: error: --seed-audience is required\n"},
      {.name = "get",
       .args = {"alpha", "lookalike-audience-model", "get", "m"},
       .sent = {{V1("GetLookalikeAudienceModel"), R"(name: "m")"}},
       .out = "{}\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
