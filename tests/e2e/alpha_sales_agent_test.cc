// End-to-end tests of the sales-agent integrations, per node and per audience.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kName[] = "nodes/n1/salesAgentIntegrations/pubmatic";
constexpr char kAudienceName[] = "nodes/n1/audiences/a1/salesAgentIntegrations/pubmatic";

// The node-level integration printed with every field.
std::string Integration(const std::string& enabled) {
  return "{\n  \"name\": \"nodes/n1/salesAgentIntegrations/pubmatic\",\n  \"platform\": \"\",\n  \"enabled\": " +
         enabled +
         ",\n  \"destination\": \"\",\n  \"destination_locked_time\": null,\n  \"update_time\": null,\n"
         "  \"target_external_buyer_id\": \"\"\n}\n";
}

TEST(AlphaSalesAgentE2ETest, NodeIntegrations) {
  RunGroupCases({
      {.name = "get prints unpopulated fields",
       .args = {"alpha", "sales-agent-integrations", "get", kName},
       .script = {Returns(V1("GetSalesAgentIntegration"), std::string("name: \"") + kName + "\" enabled: false")},
       .sent = {{V1("GetSalesAgentIntegration"), std::string("name: \"") + kName + "\""}},
       .out = Integration("false")},
      {.name = "list",
       .args = {"alpha", "sales-agent-integrations", "list", "nodes/n1"},
       .sent = {{V1("ListSalesAgentIntegrations"), R"(parent: "nodes/n1")"}},
       .out = "{\n  \"integrations\": []\n}\n"},
      {.name = "update with only a destination leaves the switch out",
       .args = {"alpha", "sales-agent-integrations", "update", kName, "--destination", "nodes/n1/destinations/7"},
       .script = {Returns(V1("UpdateSalesAgentIntegration"), std::string("name: \"") + kName + "\" enabled: true")},
       .sent = {{V1("UpdateSalesAgentIntegration"), std::string("sales_agent_integration { name: \"") + kName +
                                                        "\" destination: \"nodes/n1/destinations/7\" }"}},
       .out = Integration("true")},
      {.name = "update --no-enabled sends false",
       .args = {"alpha", "sales-agent-integrations", "update", kName, "--no-enabled"},
       .script = {Returns(V1("UpdateSalesAgentIntegration"), std::string("name: \"") + kName + "\" enabled: false")},
       .sent = {{V1("UpdateSalesAgentIntegration"),
                 std::string("sales_agent_integration { name: \"") + kName + "\" enabled: false }"}},
       .out = Integration("false")},
  });
}

TEST(AlphaSalesAgentE2ETest, AudienceIntegrations) {
  RunGroupCases({
      {.name = "list with paging and filters",
       .args = {"alpha", "audience", "sales-agent-integrations", "list", "nodes/n1/audiences/a1", "--page-size", "3",
                "--page-token", "t", "--skip", "1", "--order-by", "cpm_price desc", "--filter", "enabled = true"},
       .sent = {{V1("ListAudienceSalesAgentIntegrations"),
                 R"(parent: "nodes/n1/audiences/a1" page_size: 3 page_token: "t" skip: 1 order_by: "cpm_price desc"
                    filter: "enabled = true")"}},
       .out = "{\n  \"audience_sales_agent_integrations\": [],\n  \"next_page_token\": \"\",\n"
              "  \"total_size\": 0\n}\n"},
      {.name = "update always sends the switch and the price; upsert",
       .args = {"alpha", "audience", "sales-agent-integrations", "update", kAudienceName, "--no-enabled",
                "--cpm-price", "1.2345", "--allow-missing"},
       .script = {Returns(V1("UpdateAudienceSalesAgentIntegration"),
                          std::string("name: \"") + kAudienceName +
                              "\" platform: SALES_AGENT_INTEGRATION_PLATFORMS_PUBMATIC cpm_price: \"1.2345\"")},
       .sent = {{V1("UpdateAudienceSalesAgentIntegration"),
                 std::string("audience_sales_agent_integration { name: \"") + kAudienceName +
                     "\" enabled: false cpm_price: \"1.2345\" } allow_missing: true"}},
       .out = "{\n  \"name\": \"nodes/n1/audiences/a1/salesAgentIntegrations/pubmatic\",\n"
              "  \"platform\": \"SALES_AGENT_INTEGRATION_PLATFORMS_PUBMATIC\",\n  \"enabled\": false,\n"
              "  \"cpm_price\": \"1.2345\",\n  \"create_time\": null,\n  \"update_time\": null\n}\n"},
      {.name = "the price is passed on unchecked",
       .args = {"alpha", "audience", "sales-agent-integrations", "update", kAudienceName, "--enabled", "--cpm-price",
                "abc"},
       .sent = {{V1("UpdateAudienceSalesAgentIntegration"),
                 std::string("audience_sales_agent_integration { name: \"") + kAudienceName +
                     "\" enabled: true cpm_price: \"abc\" }"}},
       .out = "{\n  \"name\": \"\",\n  \"platform\": \"SALES_AGENT_INTEGRATION_PLATFORMS_UNSPECIFIED\",\n"
              "  \"enabled\": false,\n  \"cpm_price\": \"\",\n  \"create_time\": null,\n  \"update_time\": null\n}\n"},
      {.name = "update needs the price",
       .args = {"alpha", "audience", "sales-agent-integrations", "update", kAudienceName, "--enabled"},
       .status = 80,
       .err = "corvane-cli: error: --cpm-price is required\n"},
      {.name = "update needs the switch",
       .args = {"alpha", "audience", "sales-agent-integrations", "update", kAudienceName, "--cpm-price", "1"},
       .status = 80,
       .err = "corvane-cli: error: --enabled is required\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
