// The top-level command groups, each declared below the root by its own file.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_COMMANDS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_COMMANDS_H_

#include "lib/cli/command.h"

namespace corvane::cli::commands {

void DeclareSource(lib::cli::Command& root);
void DeclareProfile(lib::cli::Command& root);
void DeclarePrivacy(lib::cli::Command& root);
void DeclareNotification(lib::cli::Command& root);
void DeclareInsights(lib::cli::Command& root);
void DeclareLabel(lib::cli::Command& root);
void DeclareSettings(lib::cli::Command& root);
void DeclareDestination(lib::cli::Command& root);
void DeclareAccount(lib::cli::Command& root);
void DeclareRole(lib::cli::Command& root);
void DeclarePermission(lib::cli::Command& root);
void DeclareTraitSchema(lib::cli::Command& root);
void DeclareEventSchema(lib::cli::Command& root);
void DeclareDimensionTable(lib::cli::Command& root);
void DeclareAudience(lib::cli::Command& root);
void DeclarePartner(lib::cli::Command& root);
void DeclareCleanroom(lib::cli::Command& root);
void DeclareMatch(lib::cli::Command& root);
void DeclareExportConfiguration(lib::cli::Command& root);

// The groups below `alpha`.
void DeclareAlphaSdkBuild(lib::cli::Command& alpha);
void DeclareAlphaIntegration(lib::cli::Command& alpha);
void DeclareAlphaEdgeSettings(lib::cli::Command& alpha);
void DeclareAlphaEdgeEventsEnrichment(lib::cli::Command& alpha);
void DeclareAlphaEdgeResolveInsight(lib::cli::Command& alpha);
void DeclareAlphaEdgeResolversConfig(lib::cli::Command& alpha);
// Groups under `alpha` (version-1 API): the sell side, audiences and their
// estimates, cluster insights and clean rooms.
void DeclareAlphaSalesAgentIntegrations(lib::cli::Command& alpha);
void DeclareAlphaAdProduct(lib::cli::Command& alpha);
void DeclareAlphaMediaBuy(lib::cli::Command& alpha);
void DeclareAlphaAudienceEstimate(lib::cli::Command& alpha);
void DeclareAlphaClusterInsight(lib::cli::Command& alpha);
void DeclareAlphaAudience(lib::cli::Command& alpha);
void DeclareAlphaActivation(lib::cli::Command& alpha);
void DeclareAlphaLookalikeAudienceModel(lib::cli::Command& alpha);
void DeclareAlphaCleanroom(lib::cli::Command& alpha);
// Groups under `alpha` (version-1 API): graph insights, analytics and
// enrichment datasets, conversions, identifier types, trait schemas, accounts,
// partners and partnership settings.
void DeclareAlphaGraphInsights(lib::cli::Command& alpha);
void DeclareAlphaAnalytics(lib::cli::Command& alpha);
void DeclareAlphaEnrichmentDataset(lib::cli::Command& alpha);
void DeclareAlphaConversion(lib::cli::Command& alpha);
void DeclareAlphaIdentifierType(lib::cli::Command& alpha);
void DeclareAlphaTraitSchema(lib::cli::Command& alpha);
void DeclareAlphaAccount(lib::cli::Command& alpha);
void DeclareAlphaPartner(lib::cli::Command& alpha);
void DeclareAlphaPartnershipSettings(lib::cli::Command& alpha);

// Groups under `alpha`: connectors, sources, data-hub providers, AWS roles
// and service account keys.
void DeclareAlphaConnector(lib::cli::Command& alpha);
void DeclareAlphaSource(lib::cli::Command& alpha);
void DeclareAlphaDatahubProvider(lib::cli::Command& alpha);
void DeclareAlphaAwsRole(lib::cli::Command& alpha);
void DeclareAlphaServiceKey(lib::cli::Command& alpha);


}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_COMMANDS_H_
