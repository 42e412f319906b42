#include "cmd/corvane-cli/cli/root.h"

#include "cmd/corvane-cli/cli/activate_service_account_cmd.h"
#include "cmd/corvane-cli/cli/alpha_config.h"
#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/commands/commands.h"
#include "cmd/corvane-cli/cli/login_cmd.h"
#include "cmd/corvane-cli/cli/version_cmd.h"

#ifndef CORVANE_DOCS_URL
#define CORVANE_DOCS_URL "https://docs.corvane.io/cli/usage"
#endif

namespace corvane::cli {

void Cli::Declare(lib::cli::Command& root) {
  root.Flag("verbose", &verbose).Short('v').Help("Enable debug mode.");
  root.Flag("context", &context).Short('c').Default("default").Env("CORVANE_CONTEXT").Help("Context name to use");
  root.Flag("timeout", &timeout).Default("5s").Help("Timeout for some operation");
  root.Flag("url", &url).Placeholder("<url>").Help("Admin API URL, takes precedence over current context");
  root.Flag("token", &token).Placeholder("<token>").Help("Admin API Auth Token, takes precedence over current context");
  root.Flag("profiling", &profiling).Hidden();
  root.Flag("insecure", &insecure).Hidden().Help("Skip TLS certificate verification when communicating with the API");
  root.Flag("skip-version-check", &skip_version_check)
      .Hidden()
      .Env("CORVANE_SKIP_VERSION_CHECK")
      .Help("Skip client/server version compatibility check and never show the warning message");
}

std::string Description() {
  return "\n"
         "Corvane YQW administration CLI interface.\n"
         "\n"
         "corvane-cli is a utility to interact with an corvane YQW from the command line.\n"
         "Most operation performed from the web administration portal can be done with this\n"
         "utility.\n"
         "\n"
         "In order to effectively use the CLI, you must first create an account and\n"
         "login. If the CLI interface is meant to be use in a scripting layer, consider\n"
         "using a service account with a session token. You can find more information by\n"
         "invoking 'corvane-cli login --help' or by reading\n" CORVANE_DOCS_URL "\n";
}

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
  root.Lazy({"source"}, commands::DeclareSource);
  root.Lazy({"profile"}, commands::DeclareProfile);
  root.Lazy({"privacy"}, commands::DeclarePrivacy);
  root.Lazy({"notification"}, commands::DeclareNotification);
  root.Lazy({"insights"}, commands::DeclareInsights);
  root.Lazy({"label"}, commands::DeclareLabel);
  root.Lazy({"settings"}, commands::DeclareSettings);
  root.Leaf<VersionCmd, CliContext>("version", "Print version");
  root.Leaf<LoginCmd, CliContext>("login", "Login command");
  root.Leaf<ActivateServiceAccountCmd, CliContext>("activate-service-account", "Activate a service account");
  root.Lazy({"destination"}, commands::DeclareDestination);
  root.Lazy({"account"}, commands::DeclareAccount);
  root.Lazy({"role"}, commands::DeclareRole);
  root.Lazy({"permission"}, commands::DeclarePermission);
  root.Lazy({"trait-schema"}, commands::DeclareTraitSchema);
  root.Lazy({"event-schema"}, commands::DeclareEventSchema);
  root.Lazy({"dimension-table"}, commands::DeclareDimensionTable);
  root.Lazy({"audience"}, commands::DeclareAudience);
  root.Lazy({"partner"}, commands::DeclarePartner);
  root.Lazy({"cleanroom"}, commands::DeclareCleanroom);
  root.Lazy({"match"}, commands::DeclareMatch);
  root.Lazy({"export-configuration"}, commands::DeclareExportConfiguration);
}

}  // namespace corvane::cli
