// `alpha sdk-build render`: the SDK wrapper rendered locally from the
// embedded templates, shown as TypeScript or bundled with the installed
// browser SDK into one minified script. Also the bundle flags it shares with
// `create`.
#include <cstdio>

#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/commands/alpha/sdk_build/sdk_build.h"
#include "cmd/corvane-cli/cli/commands/alpha/sdk_build/bundle.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/sdktemplate/template_data.h"
#include "lib/sdktemplate/templates.h"
#include "lib/timex/duration.h"

namespace corvane::cli::commands {

using lib::cli::Command;
using lib::errors::Error;
using lib::errors::Result;
namespace sdk = lib::sdktemplate;

void SdkBundleFlags::Declare(Command& c) {
  c.Flag("sdk-timeout", &sdk_timeout).Default("1s").Help("Timeout for SDK operations.");
  c.Flag("prebid-global", &prebid_global).Placeholder("pbjs").Help("The Prebid global variable name.");
  c.Flag("enable-secure-signals", &enable_secure_signals);
  c.Flag("enable-bot-detection", &enable_bot_detection);
  c.Flag("enable-analytics", &enable_analytics);
  c.Flag("enable-source-check", &enable_source_check).Help("Verify the source is provisioned before targeting.");
  c.Flag("enable-contextual", &enable_contextual).Help("Fetch contextual segments for the page.");
  c.Flag("enable-split-test", &enable_split_test)
      .Help("Hold a share of visitors back from enrichment to measure uplift.");
  c.Flag("enable-gam-reporting", &enable_gam_reporting).Help("Set the signal-enrichment reporting key-value in GAM.");
  c.Flag("prebid-analytics-sample", &prebid_analytics_sample)
      .Help("Share of auctions reported to prebid analytics (0 to 1, 0 turns it off). Unset takes the default rate.");
  c.Flag("analytics-sample", &analytics_sample)
      .Help("Share of auctions reported to product analytics (0 to 1, 0 turns it off). Unset takes the default rate.");
  c.Flag("eid-delivery", &eid_delivery).Help("How resolved identifiers reach Prebid bidders (none, rtd or ppid).");
  c.Flag("geo-routing", &geo_routing).Help("Geo routing strategy (regional or multi-region).");
}

sdk::FileConfig SdkBundleFlags::ToFileConfig() const {
  sdk::FileConfig f;
  if (sdk_timeout.count() != 0) f.timeout = lib::timex::FormatDuration(sdk_timeout);
  f.prebid_global = prebid_global;
  f.enable_secure_signals = enable_secure_signals;
  f.enable_bot_detection = enable_bot_detection;
  f.enable_analytics = enable_analytics;
  f.enable_split_test = enable_split_test;
  f.enable_gam_reporting = enable_gam_reporting;
  f.enable_source_check = enable_source_check;
  f.enable_contextual = enable_contextual;
  f.prebid_analytics_sample = prebid_analytics_sample;
  f.analytics_sample = analytics_sample;
  f.eid_delivery = eid_delivery;
  f.geo_routing = geo_routing;
  return f;
}

namespace {

constexpr char kTip[] = "Tip: use --template-only to see the rendered TypeScript before bundling and minification.\n\n";

struct SDKBuildRenderCmd {
  SdkBundleFlags bundle;
  std::string host;
  std::string site;
  std::string node;
  std::string integration;
  std::string tcfeu_vendor_id;
  std::string tcfca_vendor_id;
  bool template_only = false;
  std::string sdk_wrapper_version;
  std::string node_modules;
  std::optional<InputFile> from_file;

  void Declare(Command& c) {
    bundle.Declare(c);
    c.Flag("host", &host).Default(std::string(sdk::kExampleHost)).Help("Edge host.");
    c.Flag("site", &site).Default("example-site").Help("Site slug. A published build always uses \"default\".");
    c.Flag("node", &node).Default("example-node").Help("Node slug.");
    c.Flag("integration", &integration).Help("Integration slug.");
    c.Flag("tcfeu-vendor-id", &tcfeu_vendor_id).Help("TCF EU vendor ID.");
    c.Flag("tcfca-vendor-id", &tcfca_vendor_id).Help("TCF CA vendor ID.");
    c.Flag("template-only", &template_only).Help("Show rendered TypeScript instead of compiled JS.");
    c.Flag("sdk-wrapper-version", &sdk_wrapper_version)
        .Help("SDK version given to the bundle. Defaults to the version installed under --node-modules.");
    c.Flag("node-modules", &node_modules)
        .Help("Path to the node_modules directory holding @corvane/web-sdk. Required unless --template-only.");
    c.Flag("from-file", &from_file).Help("Path to a bundle config JSON. Overrides the flags.");
  }

  // The file alone, or the flags with this command's own values.
  Result<sdk::FileConfig> BundleConfig() {
    if (from_file) {
      // Read again by name: the name the parser opened, "~" expanded.
      std::string path = from_file->opened_path;
      from_file->Close();
      return sdk::ParseBundleConfig(path);
    }
    sdk::FileConfig config = bundle.ToFileConfig();
    config.host = host;
    config.site = site;
    config.node = node;
    config.integration = integration;
    config.tcfeu_vendor_id = tcfeu_vendor_id;
    config.tcfca_vendor_id = tcfca_vendor_id;
    if (Error err = sdk::ResolveModes(config)) return lib::errors::Fail(err);
    return config;
  }

  Result<std::string> Render() {
    auto file_config = BundleConfig();
    if (!file_config) return lib::errors::Fail(file_config.error());
    auto template_config = sdk::ToTemplateConfig(*file_config);
    if (!template_config) return lib::errors::Fail(template_config.error());
    auto data = sdk::NewTemplateData(*template_config);
    if (!data) return lib::errors::Fail(lib::errors::Wrap(data.error(), "build template data"));
    auto out = sdk::RenderWrapper(*data);
    if (!out) return lib::errors::Fail(lib::errors::Wrap(out.error(), "execute template"));
    return out;
  }

  Error Run(CliContext& ctx) {
    auto rendered = Render();
    if (!rendered) return rendered.error();
    if (template_only) return ctx.Print(*rendered);
    if (node_modules.empty()) {
      return lib::errors::New(
          "--node-modules is required to bundle; pass the node_modules directory holding @corvane/web-sdk, or use "
          "--template-only");
    }
    std::string version = sdk_wrapper_version;
    if (version.empty()) {
      auto installed = InstalledWebSDKVersion(node_modules);
      if (!installed) return installed.error();
      version = *installed;
    }
    auto script = BundleSDKScript(ctx.ContextWithoutTimeout(), *rendered, version, node_modules);
    if (!script) return script.error();
    std::fputs(kTip, stderr);
    std::fflush(stderr);
    return ctx.Print(*script);
  }
};

}  // namespace

void DeclareAlphaSdkBuildRender(Command& group) {
  group.Leaf<SDKBuildRenderCmd, CliContext>("render", "Render a bundle config locally without publishing it.");
}

}  // namespace corvane::cli::commands
