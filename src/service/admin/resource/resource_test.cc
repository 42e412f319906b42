#include "service/admin/resource/resource.h"

#include <gtest/gtest.h>

namespace corvane::service::admin::resource {
namespace {

const std::string kU = "f47ac10b-58cc-4372-a567-0e02b2c3d479";
const std::string kUpperU = "F47AC10B-58CC-4372-A567-0E02B2C3D479";
const std::string kN = "nodes/acme-1";
const std::string kD = kN + "/destinations/dst-1";

TEST(AdminTemplatesTest, EveryTemplateAcceptsItsFormAndNothingElse) {
  struct Row {
    int number;
    std::string collection;
    std::string good;
    std::string bad;
  } rows[] = {
      {1, "nodes", "nodes/-", "nodes/acme-1"},
      {2, "nodes", kN, "nodes/-"},
      {3, "audienceGrants", kN + "/audienceGrants/" + kU, kN + "/audienceGrants/" + kUpperU},
      {4, "roles", "roles/Node-Admin", "roles/ab"},
      {5, "partners", "partners/DEADbeef", "partners/deadbee"},
      {6, "organizations", "organizations/acme", "organizations/acme-"},
      {7, "projects", "projects/p", "projects/1p"},
      {8, "themes", "themes/dark-2", "themes/Dark"},
      {9, "geoLocations", "geoLocations/12345678901234567890", "geoLocations/0123"},
      {10, "datahubProviders", "datahubProviders/" + kU, "datahubProviders/a_b"},
      {11, "edgeDataLocations", "edgeDataLocations/eu-west", "edgeDataLocations/-eu"},
      {12, "contentTaxonomies", "contentTaxonomies/iab_v3", "contentTaxonomies/iab-v3"},
      {13, "buyers", "buyers/acme", "buyers/" + std::string(64, 'a')},
      {14, "advertisers", "buyers/acme/advertisers/" + kU, "buyers/acme/advertisers/acme"},
      {15, "corvaneAttributesBundles", "corvaneAttributesBundles/" + kU, "corvaneAttributesBundles/b1"},
      {16, "roles", kN + "/roles/viewer", "nodes/ab/roles/viewer"},
      {17, "sources", kN + "/sources/web", kN + "/sources/Web"},
      {18, "integrations", kN + "/integrations/" + kU, kN + "/integrations/web"},
      {19, "sourceIngestions", kN + "/sourceIngestions/" + kU, kN + "/sourceIngestions/x/y"},
      {20, "connectors", kN + "/connectors/instance-legacy", kN + "/connectors/instance-"},
      {21, "partners", kN + "/partners/p-1", "partners/p-1"},
      {22, "identifierTypes", kN + "/identifierTypes/postal_code", kN + "/identifierTypes/e"},
      {23, "capabilityUpgrade", kN + "/capabilityUpgrade/hadron_token", kN + "/capabilityUpgrade/hadron"},
      {24, "audiences", kN + "/audiences/fans", kN + "/audiences/fans/x"},
      {25, "audienceEstimates", kN + "/audienceEstimates/" + kU, kN + "/audienceEstimates/fans"},
      {26, "lookalikeAudienceModels", kN + "/lookalikeAudienceModels/m1", kN + "/lookalikeAudienceModels/M1"},
      {27, "eventSchemas", kN + "/eventSchemas/page-view", kN + "/eventSchemas/page_view"},
      {28, "labels", kN + "/labels/gold", kN + "/labels/"},
      {29, "assets", kN + "/assets/logo", kN + "/asset/logo"},
      {30, "dimensionTables", kN + "/dimensionTables/geo", kN + "/dimensionTables/9geo"},
      {31, "traitSchemas", kN + "/traitSchemas/age", kN + "/traitSchemas/age-"},
      {32, "traitValueConfigs", kN + "/traitSchemas/age/traitValueConfigs/adult",
       kN + "/eventSchemas/age/traitValueConfigs/adult"},
      {33, "eventValueConfigs", kN + "/eventSchemas/buy/eventValueConfigs/" + kU,
       kN + "/eventSchemas/buy/eventValueConfigs/" + kUpperU},
      {34, "accounts", kN + "/accounts/" + kU, kN + "/accounts/a.b"},
      {35, "serviceAccountKeys", kN + "/accounts/bot/serviceAccountKeys/k1",
       kN + "/accounts/bot/serviceAccountKeys/k1/x"},
      {36, "partnershipInvites", kN + "/partnershipInvites/" + std::string(32, 'a'),
       kN + "/partnershipInvites/" + std::string(32, 'A')},
      {37, "snowflakeDatabases", kN + "/snowflakeDatabases/warehouse", kN + "/snowflakeDatabases/9warehouse"},
      {38, "auth0Members", kN + "/auth0Members/jo.e+x=1@mail.example.com", kN + "/auth0Members/jo/e@mail.example.com"},
      {39, "auth0MemberInvites", kN + "/auth0MemberInvites/a@b", kN + "/auth0MemberInvites/a@-b"},
      {40, "billings", kN + "/billings/" + kU, kN + "/billings/2024"},
      {41, "reports", kN + "/billings/" + kU + "/reports/" + kU, kN + "/billings/" + kU + "/reports/r1"},
      {42, "cachedInsights", kN + "/cachedInsights/reach", kN + "/cachedInsights/reach!"},
      {43, "activations", kN + "/activations/" + kU, kN + "/activations/"},
      {44, "destinations", kD, kN + "/destinations/DST"},
      {45, "gamAdvertisers", kD + "/gamAdvertisers/1", kD + "/gamAdvertisers/0"},
      {46, "gamOrders", kD + "/gamOrders/42", kD + "/gamOrders/-42"},
      {47, "gamLineItems", kD + "/gamLineItems/7", kD + "/gamLineItems/7a"},
      {48, "gamAdUnits", kD + "/gamAdUnits/99", kD + "/gamAdUnits/123456789012345678901"},
      {49, "gamPlacements", kD + "/gamPlacements/3", kN + "/gamPlacements/3"},
      {50, "gamCustomTargetingKeys", kD + "/gamCustomTargetingKeys/5", kD + "/gamCustomTargetingKeys/x"},
      {51, "gamCustomTargetingValues", kD + "/gamCustomTargetingKeys/5/gamCustomTargetingValues/6",
       kD + "/gamCustomTargetingValues/6"},
      {52, "conversions", kD + "/conversions/purchase", kD + "/conversions/Purchase"},
      {53, "conversionSyncs", kD + "/conversionSyncs/" + kU, kD + "/conversionSyncs/s_1"},
      {54, "metaCapiEventActivations", kD + "/metaCapiEventActivations/" + kU, kD + "/metaCapiEventActivations/a"},
      {55, "exportAttempts", kD + "/exportAttempts/a1", kD + "/exportAttempts/1a"},
      {56, "edgeResolversConfig", kN + "/edgeResolversConfig", kN + "/edgeResolversConfig/x"},
      {57, "salesAgentIntegrations", kN + "/salesAgentIntegrations/gam", kN + "/salesAgentIntegrations/ga_m"},
      {58, "graphInsightsSettings", kN + "/graphInsightsSettings/" + kU, kN + "/graphInsightsSettings"},
      {59, "edgeSettings", kN + "/edgeSettings", kN + "/edgeSettings/"},
      {60, "edgeEventsEnrichmentConfig", kN + "/edgeEventsEnrichmentConfig", "nodes/-/edgeEventsEnrichmentConfig"},
      {61, "slackInstallation", kN + "/slackInstallation", kN + "/slackInstallations"},
      {62, "sdkBuilds", kN + "/integrations/" + kU + "/sdkBuilds/b-1", kN + "/integrations/web/sdkBuilds/b-1"},
      {63, "salesAgentIntegrations", kN + "/audiences/fans/salesAgentIntegrations/gam",
       kN + "/audiences/fans/salesAgentIntegrations/GAM"},
      {64, "campaignInsightConfigs", kN + "/campaignInsightConfigs/" + kU, kN + "/campaignInsightConfigs/c"},
      {65, "adProducts", kN + "/adProducts/" + kU, kN + "/adProducts/" + kU + "x"},
      {66, "mediaBuys", kN + "/mediaBuys/" + kU, kN + "/mediaBuys/" + kU.substr(1)},
      {67, "incomingBriefs", kN + "/incomingBriefs/" + kU, kN + "/incomingBriefs/brief"},
      {68, "sentBriefs", kN + "/sentBriefs/" + kU, kN + "/sentbriefs/" + kU},
      {69, "sentMediaBuys", kN + "/sentMediaBuys/" + kU, kN + "/sentMediaBuys/" + kUpperU},
      {70, "incomingCreatives", kN + "/incomingCreatives/" + kU, kN + "/incomingCreatives/c1"},
      {71, "creatives", kN + "/creatives/" + kU, " " + kN + "/creatives/" + kU},
      {72, "salesAgentDirectSettings", kN + "/salesAgentDirectSettings", kN + "/salesAgentDirectSettings/-"},
      {73, "salesAgentDirectAdServers", kN + "/salesAgentDirectAdServers/" + kU,
       kN + "/salesAgentDirectAdServers/" + kU + "\n"},
  };
  const auto& all = AllTemplates();
  ASSERT_EQ(all.size(), 73u);
  ASSERT_EQ(std::size(rows), 73u);
  for (const Row& r : rows) {
    const auto& t = all[r.number - 1];
    EXPECT_EQ(t->collection_id(), r.collection) << r.number;
    EXPECT_TRUE(t->ParseName(r.good)) << r.number << " " << r.good;
    EXPECT_FALSE(t->ParseName(r.bad)) << r.number << " " << r.bad;
    // A name is built from its parent's name and its id.
    std::string parent = t->parent() ? r.good.substr(0, r.good.rfind("/" + r.collection)) : "";
    std::string id = t->id_pattern().empty() ? "" : r.good.substr(r.good.rfind('/') + 1);
    auto built = t->BuildName(parent, id);
    ASSERT_TRUE(built) << r.number << ": " << built.error().Message();
    EXPECT_EQ(*built, r.good);
  }
}

TEST(AdminTemplatesTest, NamedFieldsFollowTheCreationOrder) {
  const auto& t = NameTemplates();
  EXPECT_EQ(t.node_wildcard, AllTemplates()[0]);
  EXPECT_EQ(t.connector, AllTemplates()[19]);
  EXPECT_EQ(t.sales_agent_direct_ad_server, AllTemplates()[72]);
  EXPECT_EQ(t.gam_custom_targeting_value->parent(), t.gam_custom_targeting_key);
  EXPECT_EQ(t.audience_sales_agent_integration->parent(), t.audience);
  EXPECT_EQ(t.sdk_build->parent(), t.integration);
  EXPECT_EQ(t.role->parent(), nullptr);
  EXPECT_EQ(t.node_role->parent(), t.node);
}

TEST(AdminTemplatesTest, IDSets) {
  EXPECT_EQ(CapabilityUpgradeIDSet(),
            "(uid2_token|yahoo_connect_id_token|criteo_eid_token|epsilon_publink_id_token|id5_eid_token|"
            "id5_ctv_eid_token|id5_web_eid_token|datahub_provider|liveramp_ats_token|hadron_token)");
  EXPECT_TRUE(IdentifierTypeIDSet().starts_with("(email|phone|idfa|gaid|"));
  EXPECT_TRUE(IdentifierTypeIDSet().ends_with("|tul2|tul3)"));
  const auto& idtypes = NameTemplates().identifier_type;
  for (const char* ok : {"cid1", "cid19", "postal_code", "email", "tul3"}) EXPECT_TRUE(idtypes->ParseID(ok)) << ok;
  for (const char* bad : {"e", "c1", "cid20", "emails", "EMAIL", ""}) EXPECT_FALSE(idtypes->ParseID(bad)) << bad;
  EXPECT_EQ(Uid2TokenCapability(), "uid2_token");
}

TEST(AdminTemplatesTest, IDChecks) {
  EXPECT_EQ(MustParseConnectorID("instance-legacy"), "instance-legacy");
  EXPECT_EQ(MustParseConnectorID(kU), kU);
  for (const char* id : {"uid2_token", "yahoo_connect_id_token", "criteo_eid_token", "epsilon_publink_id_token",
                         "id5_eid_token", "id5_ctv_eid_token", "id5_web_eid_token", "datahub_provider",
                         "liveramp_ats_token", "hadron_token"}) {
    EXPECT_EQ(MustParseCapabilityUpgradeID(id), id);
  }
  const auto& nodes = NameTemplates().node;
  EXPECT_FALSE(nodes->ParseID("ab"));
  EXPECT_TRUE(nodes->ParseID("abc"));
  EXPECT_FALSE(nodes->ParseID("abc-"));
  EXPECT_TRUE(nodes->ParseID(std::string(49, 'a')));
  EXPECT_FALSE(nodes->ParseID(std::string(50, 'a')));
  const auto& grants = NameTemplates().audience_grant;
  EXPECT_TRUE(grants->ParseID(kU));
  EXPECT_FALSE(grants->ParseID(kUpperU));
  EXPECT_FALSE(grants->ParseID("f47ac10b-58cc-1372-a567-0e02b2c3d479"));  // version 1
  EXPECT_FALSE(grants->ParseID("f47ac10b-58cc-4372-c567-0e02b2c3d479"));  // other variant
  EXPECT_EQ(NameTemplates().edge_settings->BuildName("nodes/abc", "").value(), "nodes/abc/edgeSettings");
  EXPECT_FALSE(NameTemplates().edge_settings->ParseName("nodes/abc/edgeSettings/x"));
}

TEST(AdminTemplatesDeathTest, FailedChecksStopTheProgram) {
  const std::string want = R"(resource: id doesn't match: /\(\[a-z\]\(\[a-z0-9-\]\{0,61\}\[a-z0-9\]\)\?\|)";
  EXPECT_DEATH(MustParseConnectorID("INSTANCE-LEGACY"), want);
  EXPECT_DEATH(MustParseConnectorID("instance-"), want);
  EXPECT_DEATH(MustParseConnectorID(""), want);
  EXPECT_DEATH(MustParseCapabilityUpgradeID("UID2_TOKEN"), "resource: id doesn't match: /\\(uid2_token\\|");
  EXPECT_DEATH(MustParseCapabilityUpgradeID("uid2_token_x"), "resource: id doesn't match");
}

}  // namespace
}  // namespace corvane::service::admin::resource
