// End-to-end tests of `alpha datahub-provider`.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kName[] = "nodes/n/datahubProviders/p";
constexpr char kStored[] =
    R"(name: "nodes/n/datahubProviders/p" kind: TRUEDATA state: AVAILABLE display_name: "P" rank: 4
       disabled_resolver_matchers: ["m1", "m2"] enabled_eid_mapping_kinds: [AppNexus, OpenX]
       supported_resolver_matchers: ["m1", "m2", "m3"] contract_id: "c")";

// An update of the stored provider: what is sent besides the stored fields.
std::string Sent(const std::string& action, const std::string& lists, int rank) {
  return "action: " + action +
         R"( datahub_provider { name: "nodes/n/datahubProviders/p" kind: TRUEDATA state: AVAILABLE display_name: "P"
                               supported_resolver_matchers: ["m1", "m2", "m3"] contract_id: "c" )" +
         lists + " rank: " + std::to_string(rank) + " }";
}

GroupCase Update(std::string name, std::vector<std::string> flags, std::string sent) {
  std::vector<std::string> args = {"alpha", "datahub-provider", "update", kName, "enable"};
  args.insert(args.end(), flags.begin(), flags.end());
  return {.name = std::move(name),
          .args = std::move(args),
          .script = {Returns(V1("GetDatahubProvider"), kStored)},
          .sent = {{V1("GetDatahubProvider"), std::string("name: \"") + kName + "\""},
                   {V1("UpdateDatahubProvider"), std::move(sent)}},
          .out = "{}\n"};
}

TEST(AlphaDatahubProviderE2ETest, ListAndGet) {
  RunGroupCases({
      {.name = "list copies every flag",
       .args = {"alpha", "datahub-provider", "list", "--page-size", "2", "--page-token", "t", "--skip", "1",
                "--order-by", "name", "--filter", "kind = 'TRUEDATA'"},
       .script = {Returns(V1("ListDatahubProviders"), R"(datahub_providers { name: "p" })")},
       .sent = {{V1("ListDatahubProviders"),
                 R"(page_size: 2 page_token: "t" skip: 1 order_by: "name" filter: "kind = 'TRUEDATA'")"}},
       .out = "{\n  \"datahub_providers\": [\n    {\n      \"name\": \"p\"\n    }\n  ]\n}\n"},
      {.name = "get",
       .args = {"alpha", "datahub-provider", "get", kName},
       .script = {Returns(V1("GetDatahubProvider"), R"(name: "p" enabled_eid_mapping_kinds: [TheTradeDesk])")},
       .sent = {{V1("GetDatahubProvider"), std::string("name: \"") + kName + "\""}},
       .out = "{\n  \"name\": \"p\",\n  \"enabled_eid_mapping_kinds\": [\n    \"TheTradeDesk\"\n  ]\n}\n"},
  });
}

TEST(AlphaDatahubProviderE2ETest, Update) {
  RunGroupCases({
      Update("without --rank the rank is 0", {},
             Sent("ENABLE", R"(disabled_resolver_matchers: ["m1", "m2"] enabled_eid_mapping_kinds: [AppNexus, OpenX])",
                  0)),
      Update("a known kind is not added twice; a matcher is",
             {"--add-enabled-eid-mapping-kinds", "appnexus,yieldmo", "--add-disabled-resolver-matchers", "m1",
              "--rank", "2"},
             Sent("ENABLE",
                  R"(disabled_resolver_matchers: ["m1", "m2", "m1"]
                     enabled_eid_mapping_kinds: [AppNexus, OpenX, Yieldmo])",
                  2)),
      Update("removing drops every equal entry, also one just added; missing ones are no failure",
             {"--add-disabled-resolver-matchers", "m3", "--remove-disabled-resolver-matchers", "m3,m1,zz",
              "--remove-enabled-eid-mapping-kinds", "openx,kargo"},
             Sent("ENABLE", R"(disabled_resolver_matchers: "m2" enabled_eid_mapping_kinds: AppNexus)", 0)),
      Update("empty values change nothing",
             {"--add-enabled-eid-mapping-kinds", "", "--add-disabled-resolver-matchers", ""},
             Sent("ENABLE", R"(disabled_resolver_matchers: ["m1", "m2"] enabled_eid_mapping_kinds: [AppNexus, OpenX])",
                  0)),
      {.name = "the other actions",
       .args = {"alpha", "datahub-provider", "update", kName, "disable"},
       .script = {Returns(V1("GetDatahubProvider"), "")},
       .sent = {{V1("GetDatahubProvider"), std::nullopt}, {V1("UpdateDatahubProvider"), "action: DISABLE datahub_provider {}"}},
       .out = "{}\n"},
      {.name = "request",
       .args = {"alpha", "datahub-provider", "update", kName, "request"},
       .sent = {{V1("GetDatahubProvider"), std::nullopt}, {V1("UpdateDatahubProvider"), "action: REQUEST datahub_provider {}"}},
       .out = "{}\n"},
      {.name = "a name beyond the first twelve is refused",
       .args = {"alpha", "datahub-provider", "update", kName, "enable", "--add-enabled-eid-mapping-kinds", "taboola"},
       .status = 80,
       .err = "corvane-cli: error: --add-enabled-eid-mapping-kinds must be one of \"appnexus\",\"bidswitch\","
              "\"gumgum\",\"indexexchange\",\"kargo\",\"magnite\",\"openx\",\"pubmatic\",\"smart\",\"thetradedesk\","
              "\"triplelift\",\"yieldmo\" but got \"taboola\"\n"},
      {.name = "an unknown action",
       .args = {"alpha", "datahub-provider", "update", kName, "approve"},
       .status = 80,
       .err = "corvane-cli: error: <action> must be one of \"request\",\"enable\",\"disable\" but got \"approve\"\n"},
      HelpCase({"alpha", "datahub-provider", "update", "--help"},
               {"Update a datahub provider.", "Name of the datahub provider.",
                "Action to perform on the datahub provider. Possible actions: request,enable,disable",
                "Disabled resolver matchers to be added to the datahub provider. ex: supports empty value "
                "--add-disabled-resolver-matchers ''",
                "Enabled eid mapping kinds to be removed from the datahub provider. ex: "
                "--remove-enabled-eid-mapping-kinds ''",
                "Rank of the datahub provider. ex: --rank 1"}),
      HelpCase({"alpha", "datahub-provider", "list", "--help"},
               {"Skip the number of datahub providers in the listing request.",
                "Filter datahub providers. Supported fields: name, display_name, kind, provider_node_id, "
                "identifier_type. ex: kind = 'TRUEDATA' AND identifier_type = 'IP' OR identifier_type = 'MAID'"}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
