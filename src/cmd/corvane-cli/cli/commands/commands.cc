// The ordered list of the command groups: every group below the root and
// below `alpha`, in the order help shows them. Each group lives in its own
// folder and is reached through its group.h; adding a group adds its folder,
// its library in CMakeLists.txt and one line here.
#include "cmd/corvane-cli/cli/root.h"

#include "cmd/corvane-cli/cli/activate_service_account_cmd.h"
#include "cmd/corvane-cli/cli/alpha_config.h"
#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/commands/account/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/account/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/activation/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/ad_product/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/analytics/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/audience/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/audience_estimate/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/aws_role/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/cleanroom/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/cluster_insight/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/connector/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/conversion/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/datahub_provider/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/edge_events_enrichment/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/edge_resolve_insight/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/edge_resolvers_config/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/edge_settings/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/enrichment_dataset/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/graph_insight/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/identifier_type/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/integration/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/lookalike_audience_model/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/media_buy/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/partner/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/partnership_settings/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/sales_agent_integrations/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/sdk_build/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/service_key/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/source/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/trait_schema/group.h"
#include "cmd/corvane-cli/cli/commands/audience/group.h"
#include "cmd/corvane-cli/cli/commands/cleanroom/group.h"
#include "cmd/corvane-cli/cli/commands/destination/group.h"
#include "cmd/corvane-cli/cli/commands/dimension_table/group.h"
#include "cmd/corvane-cli/cli/commands/event_schema/group.h"
#include "cmd/corvane-cli/cli/commands/export_configuration/group.h"
#include "cmd/corvane-cli/cli/commands/insights/group.h"
#include "cmd/corvane-cli/cli/commands/label/group.h"
#include "cmd/corvane-cli/cli/commands/match/group.h"
#include "cmd/corvane-cli/cli/commands/notification/group.h"
#include "cmd/corvane-cli/cli/commands/partner/group.h"
#include "cmd/corvane-cli/cli/commands/permission/group.h"
#include "cmd/corvane-cli/cli/commands/privacy/group.h"
#include "cmd/corvane-cli/cli/commands/role/group.h"
#include "cmd/corvane-cli/cli/commands/settings/group.h"
#include "cmd/corvane-cli/cli/commands/source/group.h"
#include "cmd/corvane-cli/cli/commands/trait_schema/group.h"
#include "cmd/corvane-cli/cli/login_cmd.h"
#include "cmd/corvane-cli/cli/version_cmd.h"

namespace corvane::cli {

// The groups are declared when the command line reaches them (all of them
// for help); each names the commands its function declares.
void DeclareCommands(lib::cli::Command& root) {
  lib::cli::Command& alpha = root.Group("alpha", "Alpha commands that interact with API V1").Hidden();
  alpha.Lazy({"config"}, DeclareAlphaConfig);
  alpha.Lazy({"sdk-build"}, commands::DeclareAlphaSdkBuild);
  alpha.Lazy({"integration"}, commands::DeclareAlphaIntegration);
  alpha.Lazy({"edge-settings"}, commands::DeclareAlphaEdgeSettings);
  alpha.Lazy({"edge-events-enrichment"}, commands::DeclareAlphaEdgeEventsEnrichment);
  alpha.Lazy({"edge-resolve-insight"}, commands::DeclareAlphaEdgeResolveInsight);
  alpha.Lazy({"edge-resolvers-config"}, commands::DeclareAlphaEdgeResolversConfig);
  alpha.Lazy({"sales-agent-integrations"}, commands::DeclareAlphaSalesAgentIntegrations);
  alpha.Lazy({"ad-product"}, commands::DeclareAlphaAdProduct);
  alpha.Lazy({"media-buy"}, commands::DeclareAlphaMediaBuy);
  alpha.Lazy({"audience-estimate"}, commands::DeclareAlphaAudienceEstimate);
  alpha.Lazy({"cluster-insight"}, commands::DeclareAlphaClusterInsight);
  alpha.Lazy({"audience"}, commands::DeclareAlphaAudience);
  alpha.Lazy({"activation"}, commands::DeclareAlphaActivation);
  alpha.Lazy({"lookalike-audience-model"}, commands::DeclareAlphaLookalikeAudienceModel);
  alpha.Lazy({"cleanroom"}, commands::DeclareAlphaCleanroom);
  alpha.Lazy({"insight", "trait-insight", "event-insight", "audience-overlap-insight", "profile-insight",
              "profile-composition-insight", "graph-insights-settings"},
             commands::DeclareAlphaGraphInsights);
  alpha.Lazy({"analytics"}, commands::DeclareAlphaAnalytics);
  alpha.Lazy({"enrichment-dataset"}, commands::DeclareAlphaEnrichmentDataset);
  alpha.Lazy({"conversion", "conversion-sync"}, commands::DeclareAlphaConversion);
  alpha.Lazy({"identifier-type"}, commands::DeclareAlphaIdentifierType);
  alpha.Lazy({"trait-schema"}, commands::DeclareAlphaTraitSchema);
  alpha.Lazy({"account"}, commands::DeclareAlphaAccount);
  alpha.Lazy({"partner"}, commands::DeclareAlphaPartner);
  alpha.Lazy({"partnership-settings"}, commands::DeclareAlphaPartnershipSettings);
  alpha.Lazy({"connector"}, commands::DeclareAlphaConnector);
  alpha.Lazy({"source"}, commands::DeclareAlphaSource);
  alpha.Lazy({"datahub-provider"}, commands::DeclareAlphaDatahubProvider);
  alpha.Lazy({"aws-role"}, commands::DeclareAlphaAwsRole);
  alpha.Lazy({"service-key"}, commands::DeclareAlphaServiceKey);
  root.Lazy({"audience"}, commands::DeclareAudience);
  root.Lazy({"source"}, commands::DeclareSource);
  root.Lazy({"export-configuration"}, commands::DeclareExportConfiguration);
  root.Lazy({"profile"}, commands::DeclareProfile);
  root.Lazy({"privacy"}, commands::DeclarePrivacy);
  root.Lazy({"partner"}, commands::DeclarePartner);
  root.Lazy({"cleanroom"}, commands::DeclareCleanroom);
  root.Lazy({"match"}, commands::DeclareMatch);
  root.Lazy({"destination"}, commands::DeclareDestination);
  root.Lazy({"notification"}, commands::DeclareNotification);
  root.Lazy({"insights"}, commands::DeclareInsights);
  root.Lazy({"label"}, commands::DeclareLabel);
  root.Lazy({"settings"}, commands::DeclareSettings);
  root.Leaf<VersionCmd, CliContext>("version", "Print version");
  root.Lazy({"trait-schema"}, commands::DeclareTraitSchema);
  root.Leaf<LoginCmd, CliContext>("login", "Login command");
  root.Leaf<ActivateServiceAccountCmd, CliContext>("activate-service-account", "Activate a service account");
  root.Lazy({"account"}, commands::DeclareAccount);
  root.Lazy({"role"}, commands::DeclareRole);
  root.Lazy({"permission"}, commands::DeclarePermission);
  root.Lazy({"event-schema"}, commands::DeclareEventSchema);
  root.Lazy({"dimension-table"}, commands::DeclareDimensionTable);
}

}  // namespace corvane::cli
