// `destination`: the places to which the node exports audiences. This file
// holds the group's tree, what its commands share and the leaves that work
// on any platform (version-0 API); the platforms' leaves live in the
// destination_* files of their family.
#include "cmd/corvane-cli/cli/commands/destination/destination.h"

#include <cstdlib>
#include <map>

#include <google/protobuf/empty.pb.h>

#include "admin/v0/destinations.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/destination/group.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using ::admin::Destination;

const std::vector<DestinationPlatform>& Platforms() {
  static const std::vector<DestinationPlatform> table = {
      {"gcs", ::admin::DESTINATION_KIND_GCS, Destination::kGcs, "GCS"},
      {"s3", ::admin::DESTINATION_KIND_S3, Destination::kS3, "S3"},
      {"ttd", ::admin::DESTINATION_KIND_TTD, Destination::kTtd, "TTD"},
      {"tiktok", ::admin::DESTINATION_KIND_TIKTOK, Destination::kTiktok, "TikTok"},
      {"dv360", ::admin::DESTINATION_KIND_DV360, Destination::kDv360, "DV360"},
      {"azure", ::admin::DESTINATION_KIND_AZURE, Destination::kAzure, "Azure"},
      {"amazon-dsp", ::admin::DESTINATION_KIND_AMAZON_DSP, Destination::kAmazonDsp, "Amazon DSP"},
      {"meta-ads", ::admin::DESTINATION_KIND_META_ADS, Destination::kMetaAds, "Meta Ads"},
      {"google-ads", ::admin::DESTINATION_KIND_GOOGLE_ADS, Destination::kGoogleAds, "Google Ads"},
      {"cm360", ::admin::DESTINATION_KIND_CM360, Destination::kCm360, "CM360"},
      {"pubmatic", ::admin::DESTINATION_KIND_PUBMATIC, Destination::kPubmatic, "PubMatic"},
      {"microsoft-curate", ::admin::DESTINATION_KIND_MICROSOFT_CURATE, Destination::kMicrosoftCurate,
       "Microsoft Curate"},
      {"index-exchange", ::admin::DESTINATION_KIND_INDEX_EXCHANGE, Destination::kIndexExchange, "Index Exchange"},
      {"gam360", ::admin::DESTINATION_KIND_GAM360, Destination::kGam360, "GAM360"},
      {"magnite", ::admin::DESTINATION_KIND_MAGNITE, Destination::kMagnite, "Magnite"},
      {"openx", ::admin::DESTINATION_KIND_OPENX, Destination::kOpenx, "OpenX"},
      {"freewheel", ::admin::DESTINATION_KIND_FREEWHEEL, Destination::kFreewheel, "FreeWheel"},
      {"cadent", ::admin::DESTINATION_KIND_CADENT, Destination::kCadent, "Cadent"},
      {"stackadapt", ::admin::DESTINATION_KIND_STACKADAPT, Destination::kStackAdapt, "StackAdapt"},
      {"yieldmo", ::admin::DESTINATION_KIND_YIELDMO, Destination::kYieldmo, "Yieldmo"},
  };
  return table;
}

const WordTable<::admin::Weekday>& Weekdays() {
  static const WordTable<::admin::Weekday> table = {
      {"sunday", ::admin::SUNDAY},     {"monday", ::admin::MONDAY},   {"tuesday", ::admin::TUESDAY},
      {"wednesday", ::admin::WEDNESDAY}, {"thursday", ::admin::THURSDAY}, {"friday", ::admin::FRIDAY},
      {"saturday", ::admin::SATURDAY},
  };
  return table;
}

std::string LowerTrimmed(std::string_view text) {
  std::string out;
  for (char ch : text) out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  const char* space = " \t\n\v\f\r";
  size_t first = out.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(space) - first + 1);
}

struct DestinationGetCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclareIdArg(c, &id); }
  Error Run(CliContext& ctx) {
    ::admin::GetDestinationRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::GetDestination, req);
  }
};

struct DestinationListCmd {
  pagination::ListOptions list;
  void Declare(Command& c) { list.Declare(c); }
  Error Run(CliContext& ctx) {
    return ListV0(ctx, list, rpc::v0::ListDestinations, ::admin::ListDestinationsRequest(),
                  [](const auto& r) -> auto& { return r.data(); });
  }
};

struct DestinationArchiveCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclareIdArg(c, &id); }
  Error Run(CliContext& ctx) {
    ::admin::ArchiveDestinationRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::ArchiveDestination, req, Output::kJson, /*print_empty=*/true);
  }
};

// Platforms in the order of the `create` help; `update` lists gam360 last.
constexpr std::string_view kCreateOrder[] = {
    "s3",         "gcs",     "ttd",    "tiktok",           "dv360",          "azure",  "amazon-dsp",
    "meta-ads",   "google-ads", "cm360", "pubmatic",       "microsoft-curate", "index-exchange", "gam360",
    "magnite",    "openx",   "freewheel", "cadent",        "stackadapt",     "yieldmo",
};
constexpr std::string_view kUpdateOrder[] = {
    "s3",         "gcs",     "ttd",    "tiktok",           "dv360",          "azure",  "amazon-dsp",
    "meta-ads",   "google-ads", "cm360", "pubmatic",       "microsoft-curate", "index-exchange", "magnite",
    "openx",      "freewheel", "cadent", "stackadapt",     "yieldmo",        "gam360",
};

}  // namespace

const DestinationPlatform& PlatformOf(std::string_view command) {
  for (const DestinationPlatform& p : Platforms()) {
    if (p.command == command) return p;
  }
  // Only the destination files ask, with names of the table.
  std::abort();
}

Error NotPlatformError(const DestinationPlatform& platform) {
  return lib::errors::New("destination is not a {} destination", platform.title);
}

Error KindMismatch(const Destination& stored, const DestinationPlatform& platform) {
  if (stored.kind() != platform.kind) return NotPlatformError(platform);
  return Error();
}

Error PlatformMismatch(const Destination& stored, const DestinationPlatform& platform) {
  bool other_record = stored.attrs_case() != Destination::ATTRS_NOT_SET && stored.attrs_case() != platform.attrs;
  if (stored.kind() != platform.kind || other_record) return NotPlatformError(platform);
  return Error();
}

lib::errors::Result<std::vector<::admin::Weekday>> ParseDaysOfWeek(const std::vector<std::string>& names) {
  std::vector<::admin::Weekday> days;
  for (const std::string& name : names) {
    std::string key = LowerTrimmed(name);
    const ::admin::Weekday* day = Weekdays().Find(key);
    if (day == nullptr) return lib::errors::Fail(lib::errors::New("invalid day of the week: {}", key));
    days.push_back(*day);
  }
  return days;
}

void SetExportWeekdays(Destination& destination, const std::vector<::admin::Weekday>& days) {
  destination.clear_export_weekdays();
  for (::admin::Weekday day : days) destination.add_export_weekdays(day);
}

void SetIdKinds(google::protobuf::RepeatedField<int>* field, const std::vector<IDKindFlag>& filter) {
  field->Clear();
  for (::fabric::IdKind kind : IdKindFlagsToProto(filter, /*matchable_only=*/false)) field->Add(kind);
}

lib::cli::BindingBuilder DeclareIdentifiersFilter(Command& c, std::vector<IDKindFlag>* field,
                                                  FilterPlaceholder placeholder, std::string_view options) {
  return c.Flag("identifiers-filter", field)
      .Placeholder(placeholder == FilterPlaceholder::kIdenfiers ? "<idenfiers-filter>" : "<identifiers-filter>")
      .Help("Filter identifiers by type. Options are: " + std::string(options));
}

void DeclareExportWeekdays(Command& c, std::vector<std::string>* field) {
  c.Flag("export-weekdays", field).Placeholder("<export-weekdays>").Help("Export weekdays. ex: monday,tuesday");
}

void DeclareDescription(Command& c, std::optional<std::string>* field) {
  c.Flag("description", field).Placeholder("<description>").Help("Description of the Destination.");
}
void DeclareDescription(Command& c, std::string* field) {
  c.Flag("description", field).Placeholder("<description>").Help("Description of the Destination.");
}

void DeclareNameArg(Command& c, std::string* field) { c.Arg("name", field).Help("Name of the Destination."); }
void DeclareIdArg(Command& c, int32_t* field) { c.Arg("id", field).Help("ID of the Destination."); }
void DeclareNameFlag(Command& c, std::optional<std::string>* field) {
  c.Flag("name", field).Placeholder("<name>").Help("Name of the Destination.");
}
void DeclareNameFlag(Command& c, std::string* field) {
  c.Flag("name", field).Placeholder("<name>").Help("Name of the Destination.");
}

lib::errors::Result<Destination> ReadDestination(CliContext& ctx, int32_t id) {
  ::admin::GetDestinationRequest req;
  req.set_id(id);
  return ctx.Call(rpc::v0::GetDestination, req);
}

Error CreateAndPrint(CliContext& ctx, Destination destination, Destination* created) {
  ::admin::CreateDestinationRequest req;
  *req.mutable_destination() = std::move(destination);
  auto reply = ctx.Call(rpc::v0::CreateDestination, req);
  if (!reply) return reply.error();
  if (Error err = PrintMessage(ctx, *reply)) return err;
  if (created != nullptr) *created = std::move(*reply);
  return Error();
}

Error UpdateAndPrint(CliContext& ctx, Destination destination) {
  ::admin::UpdateDestinationRequest req;
  *req.mutable_destination() = std::move(destination);
  return CallAndPrint(ctx, rpc::v0::UpdateDestination, req);
}

void DeclareDestination(Command& root) {
  Command& group = root.Group("destination", "Destination commands");
  Command& create = group.Group("create", "Create a Destination.");
  Command& update = group.Group("update", "Update a Destination.");

  std::map<std::string_view, DestinationLeaves> leaves;
  for (auto family : {StorageDestinationLeaves, OAuthDestinationLeaves, PartnerDestinationLeaves,
                      DeliveryDestinationLeaves}) {
    for (const DestinationLeaves& l : family()) leaves.emplace(l.platform, l);
  }
  for (std::string_view name : kCreateOrder) leaves.at(name).create(create, name);
  for (std::string_view name : kUpdateOrder) leaves.at(name).update(update, name);

  group.Leaf<DestinationGetCmd, CliContext>("get", "Get a Destination.");
  group.Leaf<DestinationListCmd, CliContext>("list", "List Destinations.");
  group.Leaf<DestinationArchiveCmd, CliContext>("archive", "Archive a Destination.");
  DeclareResetSyncState(group);
  DeclareStartOAuth(group);
  DeclareFinishOAuth(group);
  DeclareTestPermissions(group);
}

}  // namespace corvane::cli::commands
