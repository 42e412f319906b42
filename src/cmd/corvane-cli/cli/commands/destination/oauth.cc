// Ad-platform destinations that the user authorises with the platform's own
// OAuth consent: TikTok, DV360, CM360, Amazon DSP, Meta Ads and Google Ads.
// A create makes the destination without an account, prints it, then asks
// the node for the consent address and opens it in the browser; the update
// then selects one of the accounts the node offers.
#include "admin/v0/destinations.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/destination/destination.h"
#include "lib/browser/browser.h"
#include "lib/cli/escape.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using ::admin::Destination;

constexpr char kAdvertiserHelp[] = "Select authorized advertiser ID to associate to Destination.";

void Log(CliContext& ctx, lib::context::LogLevel level, const std::string& message) {
  if (lib::context::Logger* logger = lib::context::LoggerOf(ctx.ContextWithoutTimeout())) {
    logger->Log(level, message, {});
  }
}

// Asks the node for the consent address of destination `id` and opens it.
// When no browser opens it, the address is logged at info level (-v) for the
// user to open by hand and the command fails.
Error StartOauth(CliContext& ctx, int32_t id) {
  ::admin::StartOAuthDestinationRequest req;
  req.set_id(id);
  auto reply = ctx.Call(rpc::v0::StartOAuthDestination, req);
  if (!reply) return reply.error();
  const std::string& url = reply->auth_url();
  std::string line = "Open the following in a browser: " + lib::cli::EscapeNonPrinting(url) + "\n";
  // The address comes from the node: only web addresses are opened.
  Error opened = lib::browser::OpenWebURL(url);
  if (opened) {
    Log(ctx, lib::context::LogLevel::kInfo, line);
    return lib::errors::Wrap(opened, "open browser");
  }
  Log(ctx, lib::context::LogLevel::kDebug, line);
  return Error();
}

// What every create here shares: the name, the description, and whether the
// authorisation starts once the destination exists.
struct OAuthCreateParams {
  std::string name;
  std::optional<std::string> description;
  bool skip_oauth_init = false;
  void Declare(Command& c) {
    DeclareNameArg(c, &name);
    DeclareDescription(c, &description);
    c.Flag("skip-oauth-init", &skip_oauth_init)
        .Negatable()
        .Default("false")
        .Hidden()
        .Help("Skip OAuth initialization.");
  }
  // Creates `d` with the name and description, prints it, then starts the
  // authorisation unless skipped.
  Error Create(CliContext& ctx, Destination d) const {
    d.set_name(name);
    if (description) d.set_description(*description);
    Destination created;
    if (Error err = CreateAndPrint(ctx, std::move(d), &created)) return err;
    if (skip_oauth_init) return Error();
    return StartOauth(ctx, created.id());
  }
};

// Reads the destination of an update and refuses one of another platform.
lib::errors::Result<Destination> ReadOwn(CliContext& ctx, int32_t id, const DestinationPlatform& platform) {
  auto d = ReadDestination(ctx, id);
  if (!d) return d;
  if (Error err = PlatformMismatch(*d, platform)) return lib::errors::Fail(err);
  return d;
}

struct DestinationTiktokCreateCmd {
  OAuthCreateParams params;
  void Declare(Command& c) { params.Declare(c); }
  Error Run(CliContext& ctx) {
    Destination d;
    d.set_kind(::admin::DESTINATION_KIND_TIKTOK);
    d.mutable_tiktok();
    return params.Create(ctx, std::move(d));
  }
};

struct DestinationTiktokUpdateCmd {
  int32_t id = 0;
  std::optional<std::string> name, description, advertiser_id;
  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    c.Flag("name", &name).Placeholder("<name>").Help("Name of the Destination. Defaults to the Ads Manager ID.");
    DeclareDescription(c, &description);
    c.Flag("advertiser-id", &advertiser_id).Help(kAdvertiserHelp);
  }
  Error Run(CliContext& ctx) {
    const DestinationPlatform& platform = PlatformOf("tiktok");
    auto d = ReadOwn(ctx, id, platform);
    if (!d) return d.error();
    d->set_kind(platform.kind);
    if (name) d->set_name(*name);
    if (description) d->set_description(*description);
    if (advertiser_id) d->mutable_tiktok()->set_advertiser_id(*advertiser_id);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

struct DestinationDV360CreateCmd {
  OAuthCreateParams params;
  std::vector<IDKindFlag> identifiers_filter;
  std::string app_id;
  std::vector<std::string> export_weekdays;
  void Declare(Command& c) {
    params.Declare(c);
    c.Flag("identifiers-filter", &identifiers_filter)
        .Placeholder("<idenfiers-filter>")
        .Default("email,phone")
        .Help("Filter identifiers by type. Options are: (email and / or phone) or (idfa and / or gaid).");
    c.Flag("app-id", &app_id).Default("").Help("App ID.");
    DeclareExportWeekdays(c, &export_weekdays);
  }
  Error Run(CliContext& ctx) {
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    Destination d;
    d.set_kind(::admin::DESTINATION_KIND_DV360);
    ::admin::DV360Destination* dv360 = d.mutable_dv360();
    if (!app_id.empty()) dv360->set_app_id(app_id);
    SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    SetExportWeekdays(d, *days);
    return params.Create(ctx, std::move(d));
  }
};

struct DestinationDV360UpdateCmd {
  int32_t id = 0;
  std::optional<std::string> name, description;
  std::vector<IDKindFlag> identifiers_filter;
  std::string app_id;
  std::optional<int64_t> advertiser_id;
  std::vector<std::string> export_weekdays;
  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    DeclareDescription(c, &description);
    c.Flag("identifiers-filter", &identifiers_filter)
        .Placeholder("<idenfiers-filter>")
        .Default("email,phone")
        .Help("Filter identifiers by type. Options are: (email and / or phone) or (idfa and / or gaid).");
    c.Flag("app-id", &app_id).Default("").Help("App ID.");
    c.Flag("advertiser-id", &advertiser_id).Help(kAdvertiserHelp);
    DeclareExportWeekdays(c, &export_weekdays);
  }
  Error Run(CliContext& ctx) {
    const DestinationPlatform& platform = PlatformOf("dv360");
    auto d = ReadOwn(ctx, id, platform);
    if (!d) return d.error();
    if (name) d->set_name(*name);
    if (description) d->set_description(*description);
    if (advertiser_id) d->mutable_dv360()->set_advertiser_id(*advertiser_id);
    if (!app_id.empty()) d->mutable_dv360()->set_app_id(app_id);
    SetIdKinds(d->mutable_identifiers_filter(), identifiers_filter);
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    SetExportWeekdays(*d, *days);
    d->set_kind(platform.kind);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

struct DestinationCM360CreateCmd {
  OAuthCreateParams params;
  void Declare(Command& c) { params.Declare(c); }
  Error Run(CliContext& ctx) {
    Destination d;
    d.set_kind(::admin::DESTINATION_KIND_CM360);
    d.mutable_cm360();
    return params.Create(ctx, std::move(d));
  }
};

struct DestinationCM360UpdateCmd {
  int32_t id = 0;
  std::optional<std::string> name, description;
  std::optional<int64_t> advertiser_id;
  std::optional<std::string> match_id, hashed_email_id, hashed_phone_number_id;
  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    DeclareDescription(c, &description);
    c.Flag("advertiser-id", &advertiser_id).Help(kAdvertiserHelp);
    c.Flag("match-id", &match_id)
        .Help("Select the custom ID representing the Floodlight Match ID to associate to events sent to Campaign "
              "Manager 360.");
    c.Flag("hashed-email-id", &hashed_email_id)
        .Help("Select the custom ID to send as HashedEmail to associate to events sent to Campaign Manager 360.");
    c.Flag("hashed-phone-number-id", &hashed_phone_number_id)
        .Help("Select the custom ID to send as Hashed Phone Number ID to associate to events sent to Campaign "
              "Manager 360.");
  }
  Error Run(CliContext& ctx) {
    const DestinationPlatform& platform = PlatformOf("cm360");
    auto d = ReadOwn(ctx, id, platform);
    if (!d) return d.error();
    if (name) d->set_name(*name);
    if (description) d->set_description(*description);
    if (advertiser_id) d->mutable_cm360()->set_advertiser_id(*advertiser_id);
    if (match_id) d->mutable_cm360()->set_match_id(IdentifierKindFromString(*match_id));
    if (hashed_email_id) {
      d->mutable_cm360()->set_enhanced_conversions_hashed_email(IdentifierKindFromString(*hashed_email_id));
    }
    if (hashed_phone_number_id) {
      d->mutable_cm360()->set_enhanced_conversions_hashed_phone_number(
          IdentifierKindFromString(*hashed_phone_number_id));
    }
    d->set_kind(platform.kind);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

struct DestinationAmazonDSPCreateCmd {
  OAuthCreateParams params;
  std::optional<std::vector<std::string>> data_source_countries;
  void Declare(Command& c) {
    params.Declare(c);
    c.Flag("data-source-countries", &data_source_countries)
        .Help("Data source countries. ex: US,CA. Defaults to all countries.");
  }
  Error Run(CliContext& ctx) {
    Destination d;
    d.set_kind(::admin::DESTINATION_KIND_AMAZON_DSP);
    ::admin::AmazonDSPDestination* dsp = d.mutable_amazon_dsp();
    if (data_source_countries) {
      for (const std::string& country : *data_source_countries) dsp->add_datasourcecountries(country);
    }
    return params.Create(ctx, std::move(d));
  }
};

struct DestinationAmazonDSPUpdateCmd {
  int32_t id = 0;
  std::optional<std::string> name, description, advertiser_id;
  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    DeclareDescription(c, &description);
    c.Flag("advertiser-id", &advertiser_id).Help("Select an authorized advertiser ID to associate to the Destination.");
  }
  Error Run(CliContext& ctx) {
    const DestinationPlatform& platform = PlatformOf("amazon-dsp");
    auto d = ReadOwn(ctx, id, platform);
    if (!d) return d.error();
    if (name) d->set_name(*name);
    if (description) d->set_description(*description);
    ::admin::AmazonDSPDestination::Advertiser* advertiser = d->mutable_amazon_dsp()->mutable_advertiser();
    if (advertiser_id) advertiser->set_id(*advertiser_id);
    d->set_kind(platform.kind);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

struct DestinationMetaAdsCreateCmd {
  OAuthCreateParams params;
  void Declare(Command& c) { params.Declare(c); }
  Error Run(CliContext& ctx) {
    Destination d;
    d.set_kind(::admin::DESTINATION_KIND_META_ADS);
    d.mutable_meta_ads();
    return params.Create(ctx, std::move(d));
  }
};

struct DestinationMetaAdsUpdateCmd {
  int32_t id = 0;
  std::string name, ad_account_id;
  std::optional<std::string> description;
  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    DeclareDescription(c, &description);
    c.Flag("ad-account-id", &ad_account_id).Placeholder("<id>").Help("Meta Marketing API ad account id.");
  }
  Error Run(CliContext& ctx) {
    const DestinationPlatform& platform = PlatformOf("meta-ads");
    auto d = ReadOwn(ctx, id, platform);
    if (!d) return d.error();
    if (!name.empty()) d->set_name(name);
    if (description) d->set_description(*description);
    ::admin::MetaAdsDestination::AdAccount* account = d->mutable_meta_ads()->mutable_ad_account();
    if (!ad_account_id.empty()) account->set_id(ad_account_id);
    d->set_kind(platform.kind);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

struct DestinationGoogleAdsCreateCmd {
  OAuthCreateParams params;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  std::string app_id;
  int32_t export_ttl_days = 0;
  void Declare(Command& c) {
    params.Declare(c);
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, "email,phone,gaid,idfa.")
        .Default("");
    DeclareExportWeekdays(c, &export_weekdays);
    c.Flag("app-id", &app_id).Default("").Help("Mobile Application ID. ex: com.example.app");
    c.Flag("export-ttl-days", &export_ttl_days)
        .Default("0")
        .Help("Amount of time, in seconds during which a destinations IDs remain active. Must be greater than 0.");
  }
  Error Run(CliContext& ctx) {
    Destination d;
    d.set_kind(::admin::DESTINATION_KIND_GOOGLE_ADS);
    ::admin::GoogleAdsDestination* ads = d.mutable_google_ads();
    ads->set_ttl_days(export_ttl_days);
    ads->set_app_id(app_id);
    if (!export_weekdays.empty()) {
      auto days = ParseDaysOfWeek(export_weekdays);
      if (!days) return days.error();
      SetExportWeekdays(d, *days);
    }
    if (!identifiers_filter.empty()) SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    return params.Create(ctx, std::move(d));
  }
};

struct DestinationGoogleAdsUpdateCmd {
  int32_t id = 0;
  std::string name, customer_id, app_id;
  std::optional<std::string> description;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  int32_t export_ttl_days = 0;
  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    DeclareDescription(c, &description);
    c.Flag("customer-id", &customer_id).Help("Google Ads Customer ID.");
    c.Flag("app-id", &app_id).Help("App ID for the Destination.");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, "email,phone,gaid,idfa.");
    DeclareExportWeekdays(c, &export_weekdays);
    c.Flag("export-ttl-days", &export_ttl_days)
        .Help("Amount of time, in seconds during which a destinations IDs remain active. Must be greater than 0.");
  }
  Error Run(CliContext& ctx) {
    const DestinationPlatform& platform = PlatformOf("google-ads");
    auto d = ReadOwn(ctx, id, platform);
    if (!d) return d.error();
    if (!name.empty()) d->set_name(name);
    if (description) d->set_description(*description);
    if (!export_weekdays.empty()) {
      auto days = ParseDaysOfWeek(export_weekdays);
      if (!days) return days.error();
      SetExportWeekdays(*d, *days);
    }
    if (!identifiers_filter.empty()) SetIdKinds(d->mutable_identifiers_filter(), identifiers_filter);
    ::admin::GoogleAdsDestination* ads = d->mutable_google_ads();
    if (!app_id.empty()) ads->set_app_id(app_id);
    // The record as it stands before the TTL and the customer, on one line.
    if (Error err = ctx.Print(ads->ShortDebugString() + "\n")) return err;
    if (export_ttl_days != 0) ads->set_ttl_days(export_ttl_days);
    if (!customer_id.empty()) ads->set_customer_id(customer_id);
    d->set_kind(platform.kind);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

struct DestinationStartOAuthCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclareIdArg(c, &id); }
  Error Run(CliContext& ctx) { return StartOauth(ctx, id); }
};

struct DestinationFinishOAuthCmd {
  std::string redirect_token, auth_code;
  void Declare(Command& c) {
    c.Arg("redirect-token", &redirect_token)
        .Help("Redirect token returned along with auth code from initiating OAuth flow. Should match token stored "
              "when the flow was started.");
    c.Arg("auth-code", &auth_code).Help("Auth code returned after initiating OAuth flow for destination.");
  }
  Error Run(CliContext& ctx) {
    ::admin::FinishOAuthDestinationRequest req;
    req.set_auth_code(auth_code);
    req.set_redirect_token(redirect_token);
    return CallAndPrint(ctx, rpc::v0::FinishOAuthDestination, req);
  }
};

}  // namespace

std::vector<DestinationLeaves> OAuthDestinationLeaves() {
  return {
      {"tiktok", &DeclarePlatformLeaf<DestinationTiktokCreateCmd>, &DeclarePlatformLeaf<DestinationTiktokUpdateCmd>},
      {"dv360", &DeclarePlatformLeaf<DestinationDV360CreateCmd>, &DeclarePlatformLeaf<DestinationDV360UpdateCmd>},
      {"cm360", &DeclarePlatformLeaf<DestinationCM360CreateCmd>, &DeclarePlatformLeaf<DestinationCM360UpdateCmd>},
      {"amazon-dsp", &DeclarePlatformLeaf<DestinationAmazonDSPCreateCmd>,
       &DeclarePlatformLeaf<DestinationAmazonDSPUpdateCmd>},
      {"meta-ads", &DeclarePlatformLeaf<DestinationMetaAdsCreateCmd>,
       &DeclarePlatformLeaf<DestinationMetaAdsUpdateCmd>},
      {"google-ads", &DeclarePlatformLeaf<DestinationGoogleAdsCreateCmd>,
       &DeclarePlatformLeaf<DestinationGoogleAdsUpdateCmd>},
  };
}

void DeclareStartOAuth(Command& destination) {
  Command& group = destination.Group("start-oauth", "Start OAuth flow to get auth code.").Hidden();
  for (std::string_view platform : {"tiktok", "dv360", "amazon-dsp", "meta-ads", "google-ads"}) {
    DeclarePlatformLeaf<DestinationStartOAuthCmd>(group, platform);
  }
}

void DeclareFinishOAuth(Command& destination) {
  destination.HiddenLeaf<DestinationFinishOAuthCmd, CliContext>(
      "finish-oauth", "Exchange auth code for access token(s) for a Destination.");
}

}  // namespace corvane::cli::commands
