// Partner destinations named by the account, seat or drop location that the
// partner assigned: The Trade Desk, StackAdapt, Index Exchange, OpenX,
// FreeWheel, Cadent and Yieldmo. A create takes the partner's identifiers
// before the destination's name; an update writes only what is given.
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/destination/destination.h"

namespace corvane::cli::commands {
namespace {

using lib::cli::Command;
using lib::errors::Error;
using ::admin::Destination;

// The flags every create of the family has besides its identifiers: the
// description, and (where the platform has them) the weekdays and the
// identifier filter, whose default is sent when it is not given.
struct PartnerCreateParams {
  std::optional<std::string> description;
  std::vector<std::string> export_weekdays;
  std::vector<IDKindFlag> identifiers_filter;
  bool has_filter = true;

  void Declare(Command& c, std::string_view filter_default, std::string_view filter_options) {
    DeclareDescription(c, &description);
    DeclareExportWeekdays(c, &export_weekdays);
    if (filter_default.empty()) {
      has_filter = false;
      return;
    }
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdentifiers, filter_options)
        .Default(std::string(filter_default));
  }
  // The weekdays first: a bad one ends the command before anything else.
  Error Create(CliContext& ctx, const std::string& name, ::admin::DestinationKind kind,
               const std::function<void(Destination&)>& fill_record) const {
    auto days = ParseDaysOfWeek(export_weekdays);
    if (!days) return days.error();
    Destination d;
    fill_record(d);
    d.set_kind(kind);
    d.set_name(name);
    SetExportWeekdays(d, *days);
    if (description) d.set_description(*description);
    if (has_filter) SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    return CreateAndPrint(ctx, std::move(d));
  }
};

// The flags every update of the family has: the name, the description, and
// (where the platform has them) the weekdays and the identifier filter, each
// written only when not empty.
struct PartnerUpdateParams {
  int32_t id = 0;
  std::optional<std::string> name, description;
  std::vector<std::string> export_weekdays;
  std::vector<IDKindFlag> identifiers_filter;

  void DeclareCommon(Command& c) {
    DeclareIdArg(c, &id);
    DeclareNameFlag(c, &name);
    DeclareDescription(c, &description);
  }
  void DeclareWeekdays(Command& c) { DeclareExportWeekdays(c, &export_weekdays); }
  void DeclareFilter(Command& c, std::string_view options) {
    DeclareIdentifiersFilter(c, &identifiers_filter, FilterPlaceholder::kIdentifiers, options);
  }
  void ApplyNames(Destination& d) const {
    if (name) d.set_name(*name);
    if (description) d.set_description(*description);
  }
  Error ApplyLists(Destination& d) const {
    if (!identifiers_filter.empty()) SetIdKinds(d.mutable_identifiers_filter(), identifiers_filter);
    if (!export_weekdays.empty()) {
      auto days = ParseDaysOfWeek(export_weekdays);
      if (!days) return days.error();
      SetExportWeekdays(d, *days);
    }
    return Error();
  }
};

struct DestinationTTDCreateCmd {
  std::string name, advertiser_id, advertiser_secret_key;
  std::optional<std::string> description;
  void Declare(Command& c) {
    DeclareNameArg(c, &name);
    c.Arg("advertiser-id", &advertiser_id).Help("Advertiser ID.");
    c.Arg("advertiser-secret-key", &advertiser_secret_key).Help("Advertiser secret key.");
    DeclareDescription(c, &description);
  }
  Error Run(CliContext& ctx) {
    Destination d;
    d.mutable_ttd()->set_advertiser_id(advertiser_id);
    d.mutable_ttd()->set_advertiser_secret_key(advertiser_secret_key);
    d.set_name(name);
    d.set_kind(::admin::DESTINATION_KIND_TTD);
    if (description) d.set_description(*description);
    return CreateAndPrint(ctx, std::move(d));
  }
};

struct DestinationTTDUpdateCmd {
  PartnerUpdateParams params;
  std::optional<std::string> advertiser_secret_key;
  void Declare(Command& c) {
    params.DeclareCommon(c);
    c.Flag("advertiser-secret-key", &advertiser_secret_key).Placeholder("<key>").Help("Advertiser secret key.");
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, params.id);
    if (!d) return d.error();
    const DestinationPlatform& platform = PlatformOf("ttd");
    if (Error err = PlatformMismatch(*d, platform)) return err;
    params.ApplyNames(*d);
    // The advertiser itself cannot change, only its key.
    if (advertiser_secret_key) d->mutable_ttd()->set_advertiser_secret_key(*advertiser_secret_key);
    d->set_kind(platform.kind);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

constexpr char kStackAdaptFilter[] = "email,idfa,gaid,ipv4,ipv6";

struct DestinationStackAdaptCreateCmd {
  std::string api_token, name, region = "US";
  bool cross_device_targeting = false;
  std::vector<std::string> restricted_advertiser_ids;
  PartnerCreateParams params;
  void Declare(Command& c) {
    c.Arg("api-token", &api_token).Help("StackAdapt API token.");
    DeclareNameArg(c, &name);
    c.Flag("region", &region).Default("US").Help("StackAdapt segment region. Options are: US,UK");
    c.Flag("cross-device-targeting", &cross_device_targeting)
        .Help("Create device segments with cross-device targeting enabled.");
    c.Flag("restricted-advertiser-i-ds", &restricted_advertiser_ids)
        .Placeholder("<advertiser-ids>")
        .Help("Restrict segments to these StackAdapt advertiser IDs. Empty leaves them available to every "
              "advertiser.");
    params.Declare(c, kStackAdaptFilter, kStackAdaptFilter);
  }
  Error Run(CliContext& ctx) {
    return params.Create(ctx, name, ::admin::DESTINATION_KIND_STACKADAPT, [&](Destination& d) {
      ::admin::StackAdaptDestination* r = d.mutable_stack_adapt();
      r->set_api_token(api_token);
      r->set_region(region);
      r->set_cross_device_targeting(cross_device_targeting);
      for (const std::string& id : restricted_advertiser_ids) r->add_restricted_advertiser_ids(id);
    });
  }
};

struct DestinationStackAdaptUpdateCmd {
  PartnerUpdateParams params;
  std::optional<std::string> api_token;
  std::optional<bool> cross_device_targeting;
  std::vector<std::string> restricted_advertiser_ids;
  void Declare(Command& c) {
    params.DeclareCommon(c);
    c.Flag("api-token", &api_token).Help("New StackAdapt API token. Leave unset to keep the current one.");
    c.Flag("cross-device-targeting", &cross_device_targeting)
        .Negatable()
        .Help("Create device segments with cross-device targeting enabled.");
    c.Flag("restricted-advertiser-i-ds", &restricted_advertiser_ids)
        .Placeholder("<advertiser-ids>")
        .Help("Restrict segments to these StackAdapt advertiser IDs.");
    params.DeclareFilter(c, kStackAdaptFilter);
    params.DeclareWeekdays(c);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, params.id);
    if (!d) return d.error();
    if (Error err = KindMismatch(*d, PlatformOf("stackadapt"))) return err;
    params.ApplyNames(*d);
    if (d->has_stack_adapt()) {
      ::admin::StackAdaptDestination* r = d->mutable_stack_adapt();
      if (api_token) r->set_api_token(*api_token);
      if (cross_device_targeting) r->set_cross_device_targeting(*cross_device_targeting);
      // An empty list keeps the stored one.
      if (!restricted_advertiser_ids.empty()) {
        r->clear_restricted_advertiser_ids();
        for (const std::string& id : restricted_advertiser_ids) r->add_restricted_advertiser_ids(id);
      }
    }
    if (Error err = params.ApplyLists(*d)) return err;
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

struct DestinationIndexExchangeCreateCmd {
  int32_t seat_id = 0;
  std::string advertiser_id, name;
  PartnerCreateParams params;
  void Declare(Command& c) {
    c.Arg("seat-id", &seat_id).Help("Index Exchange Seat ID.");
    c.Arg("advertiser-id", &advertiser_id).Help("Index Exchange Advertiser ID.");
    DeclareNameArg(c, &name);
    params.Declare(c, "", "");
  }
  Error Run(CliContext& ctx) {
    return params.Create(ctx, name, ::admin::DESTINATION_KIND_INDEX_EXCHANGE, [&](Destination& d) {
      d.mutable_index_exchange()->set_seat_id(seat_id);
      d.mutable_index_exchange()->set_advertiser_id(advertiser_id);
    });
  }
};

// Neither sets nor checks the kind: on another platform's destination only
// the name, description and weekdays are written.
struct DestinationIndexExchangeUpdateCmd {
  PartnerUpdateParams params;
  std::optional<int32_t> seat_id;
  std::optional<std::string> advertiser_id;
  void Declare(Command& c) {
    params.DeclareCommon(c);
    c.Flag("seat-id", &seat_id).Help("Index Exchange Seat ID.");
    c.Flag("advertiser-id", &advertiser_id).Help("Index Exchange Advertiser ID.");
    params.DeclareWeekdays(c);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, params.id);
    if (!d) return d.error();
    params.ApplyNames(*d);
    if (d->has_index_exchange()) {
      if (seat_id) d->mutable_index_exchange()->set_seat_id(*seat_id);
      if (advertiser_id) d->mutable_index_exchange()->set_advertiser_id(*advertiser_id);
    }
    if (Error err = params.ApplyLists(*d)) return err;
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

constexpr char kOpenXFilter[] = "idfa,gaid,ipv4,email";

struct DestinationOpenXCreateCmd {
  std::string bucket, name;
  int32_t ttl_days = 0;
  PartnerCreateParams params;
  void Declare(Command& c) {
    c.Arg("bucket", &bucket).Help("GCS Bucket URL provided by OpenX");
    c.Arg("ttl-days", &ttl_days).Help("Number of days the identifier is kept in the destination segment.");
    DeclareNameArg(c, &name);
    params.Declare(c, kOpenXFilter, kOpenXFilter);
  }
  Error Run(CliContext& ctx) {
    return params.Create(ctx, name, ::admin::DESTINATION_KIND_OPENX, [&](Destination& d) {
      d.mutable_openx()->set_bucket(bucket);
      d.mutable_openx()->set_ttl_days(ttl_days);
    });
  }
};

// On another platform's destination the OpenX flags are skipped and the rest
// is written with the OpenX kind.
struct DestinationOpenXUpdateCmd {
  PartnerUpdateParams params;
  std::optional<std::string> bucket;
  std::optional<int32_t> ttl_days;
  void Declare(Command& c) {
    params.DeclareCommon(c);
    c.Flag("bucket", &bucket).Help("GCS Bucket URL provided by OpenX");
    c.Flag("ttl-days", &ttl_days).Help("Number of days the identifier is kept in the destination segment.");
    params.DeclareFilter(c, kOpenXFilter);
    params.DeclareWeekdays(c);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, params.id);
    if (!d) return d.error();
    params.ApplyNames(*d);
    if (d->has_openx()) {
      if (bucket) d->mutable_openx()->set_bucket(*bucket);
      if (ttl_days) d->mutable_openx()->set_ttl_days(*ttl_days);
    }
    if (Error err = params.ApplyLists(*d)) return err;
    d->set_kind(::admin::DESTINATION_KIND_OPENX);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

constexpr char kFreewheelFilter[] = "idfa,gaid,ipv4,ipv6,rida,afai,tifa";

struct DestinationFreewheelCreateCmd {
  int64_t client_id = 0;
  int32_t export_ttl_days = 0;
  std::string name;
  PartnerCreateParams params;
  void Declare(Command& c) {
    c.Arg("client-id", &client_id).Help("FreeWheel client ID identifying the account.");
    c.Arg("export-ttl-days", &export_ttl_days).Help("Number of days the identifier is kept in the destination segment.");
    DeclareNameArg(c, &name);
    params.Declare(c, kFreewheelFilter, kFreewheelFilter);
  }
  Error Run(CliContext& ctx) {
    return params.Create(ctx, name, ::admin::DESTINATION_KIND_FREEWHEEL, [&](Destination& d) {
      d.mutable_freewheel()->set_client_id(client_id);
      d.mutable_freewheel()->set_export_ttl_days(export_ttl_days);
    });
  }
};

struct DestinationFreewheelUpdateCmd {
  PartnerUpdateParams params;
  std::optional<int64_t> client_id;
  std::optional<int32_t> export_ttl_days;
  void Declare(Command& c) {
    params.DeclareCommon(c);
    c.Flag("client-id", &client_id).Help("FreeWheel client ID identifying the account.");
    c.Flag("export-ttl-days", &export_ttl_days)
        .Help("Number of days the identifier is kept in the destination segment.");
    params.DeclareFilter(c, kFreewheelFilter);
    params.DeclareWeekdays(c);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, params.id);
    if (!d) return d.error();
    const DestinationPlatform& platform = PlatformOf("freewheel");
    if (Error err = PlatformMismatch(*d, platform)) return err;
    params.ApplyNames(*d);
    if (client_id) d->mutable_freewheel()->set_client_id(*client_id);
    if (export_ttl_days) d->mutable_freewheel()->set_export_ttl_days(*export_ttl_days);
    if (Error err = params.ApplyLists(*d)) return err;
    d->set_kind(platform.kind);
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

struct DestinationCadentCreateCmd {
  std::string bucket, name;
  PartnerCreateParams params;
  void Declare(Command& c) {
    c.Arg("bucket", &bucket).Help("GCS Bucket URL provided by Cadent");
    DeclareNameArg(c, &name);
    params.Declare(c, "idfa,gaid,ipv4,ipv6,email", "idfa,gaid,ipv4,ipv6,rida,afai,tifa,email");
  }
  Error Run(CliContext& ctx) {
    return params.Create(ctx, name, ::admin::DESTINATION_KIND_CADENT,
                         [&](Destination& d) { d.mutable_cadent()->set_bucket(bucket); });
  }
};

struct DestinationCadentUpdateCmd {
  PartnerUpdateParams params;
  std::optional<std::string> bucket;
  void Declare(Command& c) {
    params.DeclareCommon(c);
    c.Flag("bucket", &bucket).Help("GCS Bucket URL provided by Cadent");
    params.DeclareFilter(c, "idfa,gaid,ipv4,ipv6,rida,afai,tifa,email");
    params.DeclareWeekdays(c);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, params.id);
    if (!d) return d.error();
    if (Error err = KindMismatch(*d, PlatformOf("cadent"))) return err;
    params.ApplyNames(*d);
    if (d->has_cadent() && bucket) d->mutable_cadent()->set_bucket(*bucket);
    if (Error err = params.ApplyLists(*d)) return err;
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

constexpr char kYieldmoFilter[] = "idfa,gaid,ipv4";
constexpr char kYieldmoClientHelp[] = "Folder name Yieldmo assigned to the client in its bucket, e.g. acme-client";

struct DestinationYieldmoCreateCmd {
  std::string seat_id, client_identifier, name;
  PartnerCreateParams params;
  void Declare(Command& c) {
    c.Arg("seat-id", &seat_id).Help("Seat ID provided by Yieldmo.");
    c.Arg("client-identifier", &client_identifier).Help(kYieldmoClientHelp);
    DeclareNameArg(c, &name);
    params.Declare(c, kYieldmoFilter, kYieldmoFilter);
  }
  Error Run(CliContext& ctx) {
    return params.Create(ctx, name, ::admin::DESTINATION_KIND_YIELDMO, [&](Destination& d) {
      d.mutable_yieldmo()->set_seat_id(seat_id);
      d.mutable_yieldmo()->set_client_identifier(client_identifier);
    });
  }
};

struct DestinationYieldmoUpdateCmd {
  PartnerUpdateParams params;
  std::optional<std::string> seat_id, client_identifier;
  void Declare(Command& c) {
    params.DeclareCommon(c);
    c.Flag("seat-id", &seat_id).Help("Seat ID provided by Yieldmo.");
    c.Flag("client-identifier", &client_identifier).Help(kYieldmoClientHelp);
    params.DeclareFilter(c, kYieldmoFilter);
    params.DeclareWeekdays(c);
  }
  Error Run(CliContext& ctx) {
    auto d = ReadDestination(ctx, params.id);
    if (!d) return d.error();
    if (Error err = KindMismatch(*d, PlatformOf("yieldmo"))) return err;
    params.ApplyNames(*d);
    if (d->has_yieldmo()) {
      if (seat_id) d->mutable_yieldmo()->set_seat_id(*seat_id);
      if (client_identifier) d->mutable_yieldmo()->set_client_identifier(*client_identifier);
    }
    if (Error err = params.ApplyLists(*d)) return err;
    return UpdateAndPrint(ctx, std::move(*d));
  }
};

}  // namespace

std::vector<DestinationLeaves> PartnerDestinationLeaves() {
  return {
      {"ttd", &DeclarePlatformLeaf<DestinationTTDCreateCmd>, &DeclarePlatformLeaf<DestinationTTDUpdateCmd>},
      {"stackadapt", &DeclarePlatformLeaf<DestinationStackAdaptCreateCmd>,
       &DeclarePlatformLeaf<DestinationStackAdaptUpdateCmd>},
      {"index-exchange", &DeclarePlatformLeaf<DestinationIndexExchangeCreateCmd>,
       &DeclarePlatformLeaf<DestinationIndexExchangeUpdateCmd>},
      {"openx", &DeclarePlatformLeaf<DestinationOpenXCreateCmd>, &DeclarePlatformLeaf<DestinationOpenXUpdateCmd>},
      {"freewheel", &DeclarePlatformLeaf<DestinationFreewheelCreateCmd>,
       &DeclarePlatformLeaf<DestinationFreewheelUpdateCmd>},
      {"cadent", &DeclarePlatformLeaf<DestinationCadentCreateCmd>, &DeclarePlatformLeaf<DestinationCadentUpdateCmd>},
      {"yieldmo", &DeclarePlatformLeaf<DestinationYieldmoCreateCmd>,
       &DeclarePlatformLeaf<DestinationYieldmoUpdateCmd>},
  };
}

}  // namespace corvane::cli::commands
