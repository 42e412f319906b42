// Partner destinations that carry how the node delivers to the partner:
// Magnite (a data share), PubMatic (an SFTP server), Microsoft Curate (an API
// account and a drop location) and Google Ad Manager (a network, hidden).
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/destination/destination.h"

namespace corvane::cli::commands {
namespace {

using lib::cli::Command;
using lib::errors::Error;
using ::admin::Destination;

// The Magnite names are matched exactly: no case folding, no trimming.
const WordTable<::admin::MagniteDataShareSetting>& DataShareSettings() {
  static const WordTable<::admin::MagniteDataShareSetting> table = {
      {"Public", ::admin::MAGNITE_DATA_SHARE_SETTING_PUBLIC},
      {"Private", ::admin::MAGNITE_DATA_SHARE_SETTING_PRIVATE},
  };
  return table;
}

const WordTable<::admin::MagnitePlatform>& MagnitePlatforms() {
  static const WordTable<::admin::MagnitePlatform> table = {
      {"Magnite Streaming", ::admin::MAGNITE_PLATFORM_STREAMING},
      {"DV+", ::admin::MAGNITE_PLATFORM_DV_PLUS},
      {"SpringServe", ::admin::MAGNITE_PLATFORM_SPRINGSERVE},
  };
  return table;
}

lib::errors::Result<::admin::MagniteDataShareSetting> DataShareSetting(const std::string& name) {
  const auto* value = DataShareSettings().Find(name);
  if (value == nullptr) {
    return lib::errors::Fail(lib::errors::New("data_share_setting must be either 'Public' or 'Private'"));
  }
  return *value;
}

lib::errors::Result<::admin::MagnitePlatform> MagnitePlatform(const std::string& name) {
  const auto* value = MagnitePlatforms().Find(name);
  if (value == nullptr) {
    return lib::errors::Fail(
        lib::errors::New("platform must be one of 'Magnite Streaming', 'DV+', or 'SpringServe'"));
  }
  return *value;
}

constexpr char kMagniteFilter[] = "idfa,gaid,rida,tifa,ipv4,ipv6";
constexpr char kMagniteFilterOptions[] = "idfa,gaid,rida,tifa,ipv4,ipv6.";

struct DestinationMagniteCreateCmd {
  std::string account_id, customer_name, name;
  std::optional<std::string> magnite_snowflake_account, description;
  std::string data_share_setting = "Public", platform = "Magnite Streaming";
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  void Declare(Command& c) {
    c.Arg("magnite-account-id", &account_id).Help("Magnite Account ID.");
    c.Arg("customer-name", &customer_name).Help("Data Provider/Customer Name.");
    DeclareNameArg(c, &name);
    c.Flag("magnite-snowflake-account", &magnite_snowflake_account).Help("Magnite Snowflake account name.");
    DeclareDescription(c, &description);
    c.Flag("data-share-setting", &data_share_setting)
        .Default("Public")
        .Help("Data share setting (Public or Private). Defaults to Public.");
    c.Flag("platform", &platform)
        .Default("Magnite Streaming")
        .Help("Platform selection (Magnite Streaming, DV+, SpringServe). Defaults to Magnite Streaming.");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdentifiers, kMagniteFilterOptions)
        .Default(kMagniteFilter);
    DeclareExportWeekdays(c, &export_weekdays);
  }
  Error Run(CliContext& ctx) {
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    auto share = DataShareSetting(data_share_setting);
    if (!share) return share.error();
    auto where = MagnitePlatform(platform);
    if (!where) return where.error();
    Destination d;
    ::admin::MagniteDestination* r = d.mutable_magnite();
    r->set_account_id(account_id);
    r->set_customer_name(customer_name);
    r->set_data_share_setting(*share);
    r->set_platform(*where);
    d.set_kind(::admin::DESTINATION_KIND_MAGNITE);
    d.set_name(name);
    SetExportWeekdays(d, *days);
    if (description) d.set_description(*description);
    if (magnite_snowflake_account) r->set_magnite_snowflake_account(*magnite_snowflake_account);
    SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    return CreateAndPrint(ctx, std::move(d));
  }
};

struct DestinationMagniteUpdateCmd {
  int32_t id = 0;
  std::optional<std::string> name, description, account_id, customer_name, magnite_snowflake_account;
  std::optional<std::string> data_share_setting, platform;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    DeclareDescription(c, &description);
    c.Flag("magnite-account-id", &account_id).Help("Magnite Account ID.");
    c.Flag("customer-name", &customer_name).Help("Data Provider/Customer Name.");
    c.Flag("magnite-snowflake-account", &magnite_snowflake_account).Help("Magnite Snowflake account name.");
    c.Flag("data-share-setting", &data_share_setting).Help("Data share setting (Public or Private).");
    c.Flag("platform", &platform).Help("Platform selection (Magnite Streaming, DV+, SpringServe).");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdentifiers, kMagniteFilterOptions);
    DeclareExportWeekdays(c, &export_weekdays);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, id);
    if (!d) return d.error();
    const DestinationPlatform& magnite = PlatformOf("magnite");
    if (Error err = PlatformMismatch(*d, magnite)) return err;
    if (name) d->set_name(*name);
    if (description) d->set_description(*description);
    // A destination without its record keeps none: the Magnite flags, and
    // their checks, are then skipped.
    if (d->has_magnite()) {
      ::admin::MagniteDestination* r = d->mutable_magnite();
      if (account_id) r->set_account_id(*account_id);
      if (customer_name) r->set_customer_name(*customer_name);
      if (magnite_snowflake_account) r->set_magnite_snowflake_account(*magnite_snowflake_account);
      if (data_share_setting) {
        auto share = DataShareSetting(*data_share_setting);
        if (!share) return share.error();
        r->set_data_share_setting(*share);
      }
      if (platform) {
        auto where = MagnitePlatform(*platform);
        if (!where) return where.error();
        r->set_platform(*where);
      }
    }
    if (!identifiers_filter.empty()) SetIdKinds(d->mutable_identifiers_filter(), identifiers_filter);
    if (!export_weekdays.empty()) {
      auto days = ParseDaysOfWeek(export_weekdays);
      if (!days) return days.error();
      SetExportWeekdays(*d, *days);
    }
    d->set_kind(magnite.kind);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

constexpr char kCookieFilterHelp[] = "Cookie identifiers filter. Options are cid,cid1,cid2,...,cid19";

struct DestinationPubmaticCreateCmd {
  std::string data_provider_id, country, username, password, host, port, name;
  std::optional<std::string> account_id, description, taxonomy_path, audience_data_path;
  std::vector<IDKindFlag> identifiers_filter, cookie_identifiers_filter;
  std::vector<std::string> export_weekdays;
  void Declare(Command& c) {
    c.Arg("data-provider-id", &data_provider_id).Help("PubMatic Data Provider ID.");
    c.Arg("country", &country).Help("Country ISO 3166-2 code.");
    c.Arg("username", &username).Help("SFTP Username.");
    c.Arg("password", &password).Help("SFTP Password.");
    c.Arg("host", &host).Help("SFTP Host.");
    c.Arg("port", &port).Help("SFTP Port.");
    DeclareNameArg(c, &name);
    c.Flag("account-id", &account_id).Help("PubMatic Account ID.");
    DeclareDescription(c, &description);
    c.Flag("taxonomy-path", &taxonomy_path).Placeholder("<path>").Help("Path for taxonomy files on SFTP server.");
    c.Flag("audience-data-path", &audience_data_path)
        .Placeholder("<path>")
        .Help("Path for audience data on SFTP server.");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, "gaid,idfa,ipv4,ipv6.")
        .Default("idfa,gaid,ipv4,ipv6");
    c.Flag("cookie-identifiers-filter", &cookie_identifiers_filter).Help(kCookieFilterHelp);
    DeclareExportWeekdays(c, &export_weekdays);
  }
  Error Run(CliContext& ctx) {
    Destination d;
    d.set_name(name);
    d.set_kind(::admin::DESTINATION_KIND_PUBMATIC);
    ::admin::PubmaticDestination* r = d.mutable_pubmatic();
    r->set_data_provider_id(data_provider_id);
    std::string upper = country;
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    r->set_country(upper);
    r->set_username(username);
    r->set_password(password);
    r->set_host(host);
    r->set_port(port);
    if (account_id) r->set_account_id(*account_id);
    if (description) d.set_description(*description);
    if (taxonomy_path) r->set_taxonomy_path(*taxonomy_path);
    if (audience_data_path) r->set_audience_data_path(*audience_data_path);
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    SetExportWeekdays(d, *days);
    if (!cookie_identifiers_filter.empty()) {
      SetIdKinds(r->mutable_cookieidentifiersfilter(), cookie_identifiers_filter);
    }
    return CreateAndPrint(ctx, std::move(d));
  }
};

struct DestinationPubmaticUpdateCmd {
  int32_t id = 0;
  std::optional<std::string> name, description, data_provider_id, account_id, country, username, password, host,
      port, taxonomy_path, audience_data_path;
  std::vector<IDKindFlag> identifiers_filter, cookie_identifiers_filter;
  std::vector<std::string> export_weekdays;
  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    DeclareDescription(c, &description);
    c.Flag("data-provider-id", &data_provider_id).Help("PubMatic Data Provider ID.");
    c.Flag("account-id", &account_id).Help("PubMatic Account ID.");
    c.Flag("country", &country).Help("Country ISO 3166-2 code.");
    c.Flag("username", &username).Help("SFTP Username.");
    c.Flag("password", &password).Help("SFTP Password.");
    c.Flag("host", &host).Help("SFTP Host.");
    c.Flag("port", &port).Help("SFTP Port.");
    c.Flag("taxonomy-path", &taxonomy_path).Placeholder("<path>").Help("Path for taxonomy files on SFTP server.");
    c.Flag("audience-data-path", &audience_data_path)
        .Placeholder("<path>")
        .Help("Path for audience data on SFTP server.");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, "gaid,idfa.");
    c.Flag("cookie-identifiers-filter", &cookie_identifiers_filter).Help(kCookieFilterHelp);
    DeclareExportWeekdays(c, &export_weekdays);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, id);
    if (!d) return d.error();
    const DestinationPlatform& pubmatic = PlatformOf("pubmatic");
    if (Error err = PlatformMismatch(*d, pubmatic)) return err;
    d->set_kind(pubmatic.kind);
    if (name) d->set_name(*name);
    if (description) d->set_description(*description);
    ::admin::PubmaticDestination* r = d->mutable_pubmatic();
    // The country is written as given: only a create upper-cases it.
    struct {
      const std::optional<std::string>& value;
      void (::admin::PubmaticDestination::*set)(const std::string&);
    } fields[] = {
        {data_provider_id, &::admin::PubmaticDestination::set_data_provider_id},
        {account_id, &::admin::PubmaticDestination::set_account_id},
        {country, &::admin::PubmaticDestination::set_country},
        {username, &::admin::PubmaticDestination::set_username},
        {password, &::admin::PubmaticDestination::set_password},
        {host, &::admin::PubmaticDestination::set_host},
        {port, &::admin::PubmaticDestination::set_port},
        {taxonomy_path, &::admin::PubmaticDestination::set_taxonomy_path},
        {audience_data_path, &::admin::PubmaticDestination::set_audience_data_path},
    };
    for (const auto& field : fields) {
      if (field.value) (r->*field.set)(*field.value);
    }
    if (!identifiers_filter.empty()) SetIdKinds(d->mutable_identifiers_filter(), identifiers_filter);
    if (!cookie_identifiers_filter.empty()) {
      SetIdKinds(r->mutable_cookieidentifiersfilter(), cookie_identifiers_filter);
    }
    // Always replaced: an update without --export-weekdays clears them.
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    SetExportWeekdays(*d, *days);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

constexpr char kCurateFilterOptions[] = "email,idfa,gaid,rida.";
constexpr char kExternalIdHelp[] =
    "Custom ID representing the External ID you use in Microsoft Curate. Options are cid,cid1,...,cid19";

struct DestinationMicrosoftCurateCreateCmd {
  std::string name, username, password, aws_access_key_id, aws_secret_access_key;
  std::string description, aws_s3_region = "us-east-2";
  std::optional<IDKindFlag> external_id;
  int32_t ttl_days = 180;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  void Declare(Command& c) {
    DeclareNameArg(c, &name);
    c.Arg("username", &username).Help("Username for the API-enabled Curate account.");
    c.Arg("password", &password).Help("Password for the API-enabled Curate account.");
    c.Arg("aws-access-key-id", &aws_access_key_id).Help("AWS S3 Access Key ID assigned by Curate for segment uploads.");
    c.Arg("aws-secret-access-key", &aws_secret_access_key)
        .Help("AWS S3 Secret Access Key assigned by Curate for segment uploads.");
    DeclareDescription(c, &description);
    c.Flag("aws-s-3-region", &aws_s3_region)
        .Default("us-east-2")
        .Help("AWS S3 region provided by Curate. Default is us-east-2");
    c.Flag("external-id", &external_id).Help(kExternalIdHelp);
    c.Flag("ttl-days", &ttl_days)
        .Default("180")
        .Help("Number of minutes the identifier is kept in the destination segment. Default is 180 days, which is "
              "the maximum.");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, kCurateFilterOptions)
        .Default("email,idfa,gaid,rida");
    DeclareExportWeekdays(c, &export_weekdays);
  }
  Error Run(CliContext& ctx) {
    Destination d;
    ::admin::MicrosoftCurateDestination* r = d.mutable_microsoft_curate();
    r->set_username(username);
    r->set_password(password);
    r->set_aws_access_key_id(aws_access_key_id);
    r->set_aws_secret_access_key(aws_secret_access_key);
    r->set_aws_s3_region(aws_s3_region);
    r->set_ttl_days(ttl_days);
    d.set_name(name);
    d.set_description(description);
    d.set_kind(::admin::DESTINATION_KIND_MICROSOFT_CURATE);
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    SetExportWeekdays(d, *days);
    SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    if (external_id) r->set_custom_identifier(external_id->id_kind);
    return CreateAndPrint(ctx, std::move(d));
  }
};

struct DestinationMicrosoftCurateUpdateCmd {
  int32_t id = 0;
  std::string name, description, username, password, aws_access_key_id, aws_secret_access_key, aws_s3_region;
  std::optional<IDKindFlag> external_id;
  std::optional<int32_t> ttl_days;
  std::vector<IDKindFlag> identifiers_filter;
  std::vector<std::string> export_weekdays;
  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    DeclareDescription(c, &description);
    c.Flag("username", &username).Help("Username for the API-enabled Curate account.");
    c.Flag("password", &password).Help("Password for the API-enabled Curate account.");
    c.Flag("aws-access-key-id", &aws_access_key_id)
        .Help("AWS S3 Access Key ID assigned by Curate for segment uploads.");
    c.Flag("aws-secret-access-key", &aws_secret_access_key)
        .Help("AWS S3 Secret Access Key assigned by Curate for segment uploads.");
    c.Flag("aws-s-3-region", &aws_s3_region).Help("AWS S3 region provided by Curate");
    c.Flag("external-id", &external_id).Help(kExternalIdHelp);
    c.Flag("ttl-days", &ttl_days).Help("Number of minutes the identifier is kept in the destination segment.");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, kCurateFilterOptions);
    DeclareExportWeekdays(c, &export_weekdays);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, id);
    if (!d) return d.error();
    if (Error err = KindMismatch(*d, PlatformOf("microsoft-curate"))) return err;
    if (!name.empty()) d->set_name(name);
    if (!description.empty()) d->set_description(description);
    if (!identifiers_filter.empty()) SetIdKinds(d->mutable_identifiers_filter(), identifiers_filter);
    if (!export_weekdays.empty()) {
      auto days = ParseDaysOfWeek(export_weekdays);
      if (!days) return days.error();
      SetExportWeekdays(*d, *days);
    }
    ::admin::MicrosoftCurateDestination* r = d->mutable_microsoft_curate();
    if (!username.empty()) r->set_username(username);
    if (!password.empty()) r->set_password(password);
    if (!aws_access_key_id.empty()) r->set_aws_access_key_id(aws_access_key_id);
    if (!aws_secret_access_key.empty()) r->set_aws_secret_access_key(aws_secret_access_key);
    if (!aws_s3_region.empty()) r->set_aws_s3_region(aws_s3_region);
    if (external_id) r->set_custom_identifier(external_id->id_kind);
    if (ttl_days) r->set_ttl_days(*ttl_days);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

constexpr char kGamFilterOptions[] = "email,phone,gaid,idfa,rida,tifa,cid,cid1,...,cid19.";
constexpr char kEncryptedFilterHelp[] = "Filter encrypted identifiers by type. Options are: cid,cid1,...,cid19.";
constexpr char kSyncActivationsHelp[] = "Whether to sync activated audience's name and associated key-values.";
constexpr char kSyncAudiencesHelp[] = "Whether to sync activated audience's data.";

struct DestinationGam360CreateCmd {
  std::string name, network_code, description, connector;
  std::vector<IDKindFlag> identifiers_filter, encrypted_identifiers_filter;
  bool sync_activations = false, sync_audiences = false;
  std::vector<std::string> export_weekdays;
  void Declare(Command& c) {
    DeclareNameArg(c, &name);
    c.Arg("network-code", &network_code).Help("Google Ad Manager Network Code.");
    DeclareDescription(c, &description);
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, kGamFilterOptions);
    c.Flag("encrypted-identifiers-filter", &encrypted_identifiers_filter).Help(kEncryptedFilterHelp);
    c.Flag("sync-activations", &sync_activations).Negatable().Default("false").Help(kSyncActivationsHelp);
    c.Flag("sync-audiences", &sync_audiences).Negatable().Default("false").Help(kSyncAudiencesHelp);
    DeclareExportWeekdays(c, &export_weekdays);
    c.Flag("connector", &connector)
        .Hidden()
        .Placeholder("<connector-name>")
        .Help("Optional: Name of the connector. Default to the default GCP connector.");
  }
  Error Run(CliContext& ctx) {
    Destination d;
    ::admin::GAM360Destination* r = d.mutable_gam360();
    r->set_network_code(network_code);
    d.set_name(name);
    d.set_description(description);
    d.set_kind(::admin::DESTINATION_KIND_GAM360);
    if (!identifiers_filter.empty()) SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    if (!encrypted_identifiers_filter.empty()) {
      SetIdKinds(r->mutable_encrypted_identifiers_filter(), encrypted_identifiers_filter);
    }
    r->set_sync_activations(sync_activations);
    r->set_sync_audiences(sync_audiences);
    // Without one, the node picks its default connector.
    if (!connector.empty()) d.set_connector(connector);
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    SetExportWeekdays(d, *days);
    return CreateAndPrint(ctx, std::move(d));
  }
};

struct DestinationGam360UpdateCmd {
  int32_t id = 0;
  std::string name, description, network_code;
  std::vector<IDKindFlag> identifiers_filter, encrypted_identifiers_filter;
  bool sync_activations = false, sync_audiences = false;
  std::vector<std::string> export_weekdays;
  void Declare(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    DeclareDescription(c, &description);
    c.Flag("network-code", &network_code).Help("Google Ad Manager Network Code.");
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdenfiers, kGamFilterOptions);
    c.Flag("encrypted-identifiers-filter", &encrypted_identifiers_filter).Help(kEncryptedFilterHelp);
    c.Flag("sync-activations", &sync_activations).Negatable().Default("false").Help(kSyncActivationsHelp);
    c.Flag("sync-audiences", &sync_audiences).Negatable().Default("false").Help(kSyncAudiencesHelp);
    DeclareExportWeekdays(c, &export_weekdays);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, id);
    if (!d) return d.error();
    if (Error err = KindMismatch(*d, PlatformOf("gam360"))) return err;
    if (!name.empty()) d->set_name(name);
    if (!description.empty()) d->set_description(description);
    ::admin::GAM360Destination* r = d->mutable_gam360();
    // Always written: an update that names neither turns both off.
    r->set_sync_activations(sync_activations);
    r->set_sync_audiences(sync_audiences);
    if (!identifiers_filter.empty()) SetIdKinds(d->mutable_identifiers_filter(), identifiers_filter);
    if (!export_weekdays.empty()) {
      auto days = ParseDaysOfWeek(export_weekdays);
      if (!days) return days.error();
      SetExportWeekdays(*d, *days);
    }
    if (!network_code.empty()) r->set_network_code(network_code);
    if (!encrypted_identifiers_filter.empty()) {
      SetIdKinds(r->mutable_encrypted_identifiers_filter(), encrypted_identifiers_filter);
    }
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

}  // namespace

std::vector<DestinationLeaves> DeliveryDestinationLeaves() {
  return {
      {"magnite", &DeclarePlatformLeaf<DestinationMagniteCreateCmd>,
       &DeclarePlatformLeaf<DestinationMagniteUpdateCmd>},
      {"pubmatic", &DeclarePlatformLeaf<DestinationPubmaticCreateCmd>,
       &DeclarePlatformLeaf<DestinationPubmaticUpdateCmd>},
      {"microsoft-curate", &DeclarePlatformLeaf<DestinationMicrosoftCurateCreateCmd>,
       &DeclarePlatformLeaf<DestinationMicrosoftCurateUpdateCmd>},
      {"gam360", &DeclareHiddenPlatformLeaf<DestinationGam360CreateCmd>,
       &DeclareHiddenPlatformLeaf<DestinationGam360UpdateCmd>},
  };
}

}  // namespace corvane::cli::commands
