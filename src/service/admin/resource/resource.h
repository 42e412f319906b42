// The admin API's resource names: 73 name templates made once, on first use,
// the two id sets some of them use, and the connector and capability-upgrade
// id checks.
#ifndef CORVANE_SERVICE_ADMIN_RESOURCE_RESOURCE_H_
#define CORVANE_SERVICE_ADMIN_RESOURCE_RESOURCE_H_

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/resource/resource.h"

namespace corvane::service::admin::resource {

using Template = std::shared_ptr<const lib::resource::v2::NameTemplate>;

// The templates, in the order they are made. Comments give the name forms.
struct Templates {
  Template node_wildcard;                     // nodes/-
  Template node;                              // nodes/{node}
  Template audience_grant;                    // nodes/{node}/audienceGrants/{uuid}
  Template role;                              // roles/{role}
  Template partner;                           // partners/{hex8}
  Template organization;                      // organizations/{slug}
  Template project;                           // projects/{slug}
  Template theme;                             // themes/{slug}
  Template geo_location;                      // geoLocations/{number}
  Template datahub_provider;                  // datahubProviders/{slug|uuid}
  Template edge_data_location;                // edgeDataLocations/{slug|uuid}
  Template content_taxonomy;                  // contentTaxonomies/{taxonomy}
  Template buyer;                             // buyers/{slug}
  Template advertiser;                        // buyers/{slug}/advertisers/{uuid}
  Template corvane_attributes_bundle;         // corvaneAttributesBundles/{uuid}
  Template node_role;                         // nodes/{node}/roles/{role}
  Template source;                            // nodes/{node}/sources/{slug|uuid}
  Template integration;                       // nodes/{node}/integrations/{uuid}
  Template source_ingestion;                  // nodes/{node}/sourceIngestions/{slug|uuid}
  Template connector;                         // nodes/{node}/connectors/{slug|uuid}
  Template node_partner;                      // nodes/{node}/partners/{slug|uuid}
  Template identifier_type;                   // nodes/{node}/identifierTypes/{label}
  Template capability_upgrade;                // nodes/{node}/capabilityUpgrade/{capability}
  Template audience;                          // nodes/{node}/audiences/{slug|uuid}
  Template audience_estimate;                 // nodes/{node}/audienceEstimates/{uuid}
  Template lookalike_audience_model;          // nodes/{node}/lookalikeAudienceModels/{slug|uuid}
  Template event_schema;                      // nodes/{node}/eventSchemas/{slug|uuid}
  Template label;                             // nodes/{node}/labels/{slug|uuid}
  Template asset;                             // nodes/{node}/assets/{slug|uuid}
  Template dimension_table;                   // nodes/{node}/dimensionTables/{slug|uuid}
  Template trait_schema;                      // nodes/{node}/traitSchemas/{slug|uuid}
  Template trait_value_config;                // .../traitSchemas/{slug|uuid}/traitValueConfigs/{slug|uuid}
  Template event_value_config;                // .../eventSchemas/{slug|uuid}/eventValueConfigs/{slug|uuid}
  Template account;                           // nodes/{node}/accounts/{slug|uuid}
  Template service_account_key;               // .../accounts/{slug|uuid}/serviceAccountKeys/{slug|uuid}
  Template partnership_invite;                // nodes/{node}/partnershipInvites/{hex32}
  Template snowflake_database;                // nodes/{node}/snowflakeDatabases/{slug}
  Template auth0_member;                      // nodes/{node}/auth0Members/{email}
  Template auth0_member_invite;               // nodes/{node}/auth0MemberInvites/{email}
  Template billing;                           // nodes/{node}/billings/{uuid}
  Template billing_report;                    // nodes/{node}/billings/{uuid}/reports/{uuid}
  Template cached_insight;                    // nodes/{node}/cachedInsights/{slug|uuid}
  Template activation;                        // nodes/{node}/activations/{slug|uuid}
  Template destination;                       // nodes/{node}/destinations/{slug|uuid}
  Template gam_advertiser;                    // .../destinations/{slug|uuid}/gamAdvertisers/{number}
  Template gam_order;                         // .../destinations/{slug|uuid}/gamOrders/{number}
  Template gam_line_item;                     // .../destinations/{slug|uuid}/gamLineItems/{number}
  Template gam_ad_unit;                       // .../destinations/{slug|uuid}/gamAdUnits/{number}
  Template gam_placement;                     // .../destinations/{slug|uuid}/gamPlacements/{number}
  Template gam_custom_targeting_key;          // .../destinations/{slug|uuid}/gamCustomTargetingKeys/{number}
  Template gam_custom_targeting_value;        // .../gamCustomTargetingKeys/{number}/gamCustomTargetingValues/{number}
  Template conversion;                        // .../destinations/{slug|uuid}/conversions/{slug|uuid}
  Template conversion_sync;                   // .../destinations/{slug|uuid}/conversionSyncs/{slug|uuid}
  Template meta_capi_event_activation;        // .../destinations/{slug|uuid}/metaCapiEventActivations/{uuid}
  Template export_attempt;                    // .../destinations/{slug|uuid}/exportAttempts/{slug|uuid}
  Template edge_resolvers_config;             // nodes/{node}/edgeResolversConfig
  Template sales_agent_integration;           // nodes/{node}/salesAgentIntegrations/{slug}
  Template graph_insights_setting;            // nodes/{node}/graphInsightsSettings/{uuid}
  Template edge_settings;                     // nodes/{node}/edgeSettings
  Template edge_events_enrichment_config;     // nodes/{node}/edgeEventsEnrichmentConfig
  Template slack_installation;                // nodes/{node}/slackInstallation
  Template sdk_build;                         // nodes/{node}/integrations/{uuid}/sdkBuilds/{slug|uuid}
  Template audience_sales_agent_integration;  // .../audiences/{slug|uuid}/salesAgentIntegrations/{slug}
  Template campaign_insight_config;           // nodes/{node}/campaignInsightConfigs/{uuid}
  Template ad_product;                        // nodes/{node}/adProducts/{uuid}
  Template media_buy;                         // nodes/{node}/mediaBuys/{uuid}
  Template incoming_brief;                    // nodes/{node}/incomingBriefs/{uuid}
  Template sent_brief;                        // nodes/{node}/sentBriefs/{uuid}
  Template sent_media_buy;                    // nodes/{node}/sentMediaBuys/{uuid}
  Template incoming_creative;                 // nodes/{node}/incomingCreatives/{uuid}
  Template creative;                          // nodes/{node}/creatives/{uuid}
  Template sales_agent_direct_settings;       // nodes/{node}/salesAgentDirectSettings
  Template sales_agent_direct_ad_server;      // nodes/{node}/salesAgentDirectAdServers/{uuid}
};

const Templates& NameTemplates();
// All 73 templates in the order they are made.
const std::vector<Template>& AllTemplates();

// "(uid2_token|...|hadron_token)": the ten capability-upgrade ids.
const std::string& CapabilityUpgradeIDSet();
// "(email|phone|...)": the labels of the identifier kinds, in registry order.
const std::string& IdentifierTypeIDSet();

// The id unchanged when it is a valid connector id; otherwise the program
// stops with "resource: id doesn't match: /<pattern>/".
std::string MustParseConnectorID(std::string_view id);
// The same for capability-upgrade ids.
std::string MustParseCapabilityUpgradeID(std::string_view id);

// The capability-upgrade id "uid2_token", checked when the templates are made.
const std::string& Uid2TokenCapability();

}  // namespace corvane::service::admin::resource

#endif  // CORVANE_SERVICE_ADMIN_RESOURCE_RESOURCE_H_
