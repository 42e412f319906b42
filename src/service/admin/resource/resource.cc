#include "service/admin/resource/resource.h"

#include "lib/errors/errors.h"
#include "lib/idtype/idtype.h"
#include "lib/setup/slot.h"

namespace corvane::service::admin::resource {
namespace {

using lib::resource::v2::NameTemplate;

constexpr const char* kNode = "[a-z][a-z0-9-]{1,47}[a-z0-9]";
constexpr const char* kRole = "[a-z0-9A-Z-]{3,63}";
constexpr const char* kHex8 = "[a-f0-9A-F]{8}";
constexpr const char* kSlug = "[a-z]([a-z0-9-]{0,61}[a-z0-9])?";
constexpr const char* kUUID = "[0-9a-f]{8}-[0-9a-f]{4}-[45][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
constexpr const char* kSlugOrUUID =
    "([a-z]([a-z0-9-]{0,61}[a-z0-9])?|[0-9a-f]{8}-[0-9a-f]{4}-[45][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})";
constexpr const char* kNumber = "[1-9][0-9]{0,19}";
constexpr const char* kTaxonomy = "[a-z][a-z0-9_]{0,62}";
constexpr const char* kHex32 = "[a-f0-9]{32}";
constexpr const char* kEmail =
    R"([a-zA-Z0-9.!#$%&'*+\=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)"
    R"((?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*)";
constexpr const char* kEmpty = "";
// Stand-ins for the two id sets, replaced when the table is built.
constexpr const char* kCapability = "<capability>";
constexpr const char* kIDType = "<idtype>";

constexpr const char* kCapabilityIDs[] = {
    "uid2_token",    "yahoo_connect_id_token", "criteo_eid_token", "epsilon_publink_id_token",
    "id5_eid_token", "id5_ctv_eid_token",      "id5_web_eid_token", "datahub_provider",
    "liveramp_ats_token", "hadron_token",
};

struct Row {
  Template Templates::*field;
  const char* collection;
  const char* pattern;
  int parent;  // number of the parent row, 0 for a root template
};

// In the order of creation; numbers count from 1.
constexpr Row kRows[] = {
    {&Templates::node_wildcard, "nodes", "-", 0},
    {&Templates::node, "nodes", kNode, 0},
    {&Templates::audience_grant, "audienceGrants", kUUID, 2},
    {&Templates::role, "roles", kRole, 0},
    {&Templates::partner, "partners", kHex8, 0},
    {&Templates::organization, "organizations", kSlug, 0},
    {&Templates::project, "projects", kSlug, 0},
    {&Templates::theme, "themes", kSlug, 0},
    {&Templates::geo_location, "geoLocations", kNumber, 0},
    {&Templates::datahub_provider, "datahubProviders", kSlugOrUUID, 0},
    {&Templates::edge_data_location, "edgeDataLocations", kSlugOrUUID, 0},
    {&Templates::content_taxonomy, "contentTaxonomies", kTaxonomy, 0},
    {&Templates::buyer, "buyers", kSlug, 0},
    {&Templates::advertiser, "advertisers", kUUID, 13},
    {&Templates::corvane_attributes_bundle, "corvaneAttributesBundles", kUUID, 0},
    {&Templates::node_role, "roles", kRole, 2},
    {&Templates::source, "sources", kSlugOrUUID, 2},
    {&Templates::integration, "integrations", kUUID, 2},
    {&Templates::source_ingestion, "sourceIngestions", kSlugOrUUID, 2},
    {&Templates::connector, "connectors", kSlugOrUUID, 2},
    {&Templates::node_partner, "partners", kSlugOrUUID, 2},
    {&Templates::identifier_type, "identifierTypes", kIDType, 2},
    {&Templates::capability_upgrade, "capabilityUpgrade", kCapability, 2},
    {&Templates::audience, "audiences", kSlugOrUUID, 2},
    {&Templates::audience_estimate, "audienceEstimates", kUUID, 2},
    {&Templates::lookalike_audience_model, "lookalikeAudienceModels", kSlugOrUUID, 2},
    {&Templates::event_schema, "eventSchemas", kSlugOrUUID, 2},
    {&Templates::label, "labels", kSlugOrUUID, 2},
    {&Templates::asset, "assets", kSlugOrUUID, 2},
    {&Templates::dimension_table, "dimensionTables", kSlugOrUUID, 2},
    {&Templates::trait_schema, "traitSchemas", kSlugOrUUID, 2},
    {&Templates::trait_value_config, "traitValueConfigs", kSlugOrUUID, 31},
    {&Templates::event_value_config, "eventValueConfigs", kSlugOrUUID, 27},
    {&Templates::account, "accounts", kSlugOrUUID, 2},
    {&Templates::service_account_key, "serviceAccountKeys", kSlugOrUUID, 34},
    {&Templates::partnership_invite, "partnershipInvites", kHex32, 2},
    {&Templates::snowflake_database, "snowflakeDatabases", kSlug, 2},
    {&Templates::auth0_member, "auth0Members", kEmail, 2},
    {&Templates::auth0_member_invite, "auth0MemberInvites", kEmail, 2},
    {&Templates::billing, "billings", kUUID, 2},
    {&Templates::billing_report, "reports", kUUID, 40},
    {&Templates::cached_insight, "cachedInsights", kSlugOrUUID, 2},
    {&Templates::activation, "activations", kSlugOrUUID, 2},
    {&Templates::destination, "destinations", kSlugOrUUID, 2},
    {&Templates::gam_advertiser, "gamAdvertisers", kNumber, 44},
    {&Templates::gam_order, "gamOrders", kNumber, 44},
    {&Templates::gam_line_item, "gamLineItems", kNumber, 44},
    {&Templates::gam_ad_unit, "gamAdUnits", kNumber, 44},
    {&Templates::gam_placement, "gamPlacements", kNumber, 44},
    {&Templates::gam_custom_targeting_key, "gamCustomTargetingKeys", kNumber, 44},
    {&Templates::gam_custom_targeting_value, "gamCustomTargetingValues", kNumber, 50},
    {&Templates::conversion, "conversions", kSlugOrUUID, 44},
    {&Templates::conversion_sync, "conversionSyncs", kSlugOrUUID, 44},
    {&Templates::meta_capi_event_activation, "metaCapiEventActivations", kUUID, 44},
    {&Templates::export_attempt, "exportAttempts", kSlugOrUUID, 44},
    {&Templates::edge_resolvers_config, "edgeResolversConfig", kEmpty, 2},
    {&Templates::sales_agent_integration, "salesAgentIntegrations", kSlug, 2},
    {&Templates::graph_insights_setting, "graphInsightsSettings", kUUID, 2},
    {&Templates::edge_settings, "edgeSettings", kEmpty, 2},
    {&Templates::edge_events_enrichment_config, "edgeEventsEnrichmentConfig", kEmpty, 2},
    {&Templates::slack_installation, "slackInstallation", kEmpty, 2},
    {&Templates::sdk_build, "sdkBuilds", kSlugOrUUID, 18},
    {&Templates::audience_sales_agent_integration, "salesAgentIntegrations", kSlug, 24},
    {&Templates::campaign_insight_config, "campaignInsightConfigs", kUUID, 2},
    {&Templates::ad_product, "adProducts", kUUID, 2},
    {&Templates::media_buy, "mediaBuys", kUUID, 2},
    {&Templates::incoming_brief, "incomingBriefs", kUUID, 2},
    {&Templates::sent_brief, "sentBriefs", kUUID, 2},
    {&Templates::sent_media_buy, "sentMediaBuys", kUUID, 2},
    {&Templates::incoming_creative, "incomingCreatives", kUUID, 2},
    {&Templates::creative, "creatives", kUUID, 2},
    {&Templates::sales_agent_direct_settings, "salesAgentDirectSettings", kEmpty, 2},
    {&Templates::sales_agent_direct_ad_server, "salesAgentDirectAdServers", kUUID, 2},
};
static_assert(std::size(kRows) == 73);

struct Values {
  std::string capability_ids;
  std::string identifier_type_ids;
  Templates templates;
  std::vector<Template> all;
  std::string uid2_token;
};

std::unique_ptr<const Values> Build();

constinit lib::setup::Slot<Values> values("admin/resource", Build);

std::string Alternatives(std::span<const std::string> ids) {
  std::string out = "(";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += '|';
    out += ids[i];
  }
  return out + ")";
}

std::string MustParseID(const Template& t, std::string_view id) {
  auto parsed = t->ParseID(id);
  if (!parsed) lib::errors::Panic(parsed.error());
  return *parsed;
}

// The identifier-type id set is made of the default registry's labels, in
// registry order.
std::unique_ptr<const Values> Build() {
  std::vector<std::string> identifier_type_labels;
  for (const auto& kind : lib::idtype::DefaultRegistry().All()) identifier_type_labels.push_back(kind.Label());
  auto v = std::make_unique<Values>();
  v->capability_ids = Alternatives(std::vector<std::string>(std::begin(kCapabilityIDs), std::end(kCapabilityIDs)));
  v->identifier_type_ids = Alternatives(identifier_type_labels);
  for (const Row& row : kRows) {
    std::string pattern = row.pattern;
    if (row.pattern == kCapability) pattern = v->capability_ids;
    if (row.pattern == kIDType) pattern = v->identifier_type_ids;
    Template t = row.parent == 0 ? NameTemplate::Must(row.collection, pattern)
                                 : v->all[row.parent - 1]->MustChildNameTemplate(row.collection, pattern);
    v->templates.*row.field = t;
    v->all.push_back(t);
    if (row.field == &Templates::capability_upgrade) v->uid2_token = MustParseID(t, "uid2_token");
  }
  return v;
}

}  // namespace

const Templates& NameTemplates() { return values.Get().templates; }
const std::vector<Template>& AllTemplates() { return values.Get().all; }
const std::string& CapabilityUpgradeIDSet() { return values.Get().capability_ids; }
const std::string& IdentifierTypeIDSet() { return values.Get().identifier_type_ids; }
const std::string& Uid2TokenCapability() { return values.Get().uid2_token; }

std::string MustParseConnectorID(std::string_view id) { return MustParseID(NameTemplates().connector, id); }

std::string MustParseCapabilityUpgradeID(std::string_view id) {
  return MustParseID(NameTemplates().capability_upgrade, id);
}

}  // namespace corvane::service::admin::resource
