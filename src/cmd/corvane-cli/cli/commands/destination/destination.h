// What the destination commands share: the platforms and their kinds, the
// weekday names, the common flags, and the read, create and update calls.
//
// Every platform has a create and an update leaf. A create builds a new
// destination from its flags and prints what the node stored; an update reads
// the destination, changes what its flags give, sends the whole destination
// back and prints the result. An update refuses a destination of another
// platform with "destination is not a <title> destination" before anything
// is written (PlatformMismatch, KindMismatch), with two exceptions that only
// skip their own record there: `update index-exchange` writes the common
// fields and leaves the kind, `update openx` writes them with the OpenX kind.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_DESTINATION_DESTINATION_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_DESTINATION_DESTINATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/v0/destinations.pb.h"
#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/id_kind_flags.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands {

// One row of the kind table: the platform's command name, the kind its create
// sets, the member of `attrs` that holds its record, and its name in messages.
struct DestinationPlatform {
  std::string_view command;
  ::admin::DestinationKind kind;
  ::admin::Destination::AttrsCase attrs;
  std::string_view title;
};

// The row of a platform command name ("amazon-dsp"); every name the
// destination files use is in the table.
const DestinationPlatform& PlatformOf(std::string_view command);

// The error "destination is not a <title> destination".
lib::errors::Error NotPlatformError(const DestinationPlatform& platform);

// The stored destination's kind, or the record it carries, belongs to another
// platform: NotPlatformError. A destination of the platform's kind without
// any record passes (the update attaches one).
lib::errors::Error PlatformMismatch(const ::admin::Destination& stored, const DestinationPlatform& platform);

// The stored kind is not the platform's: NotPlatformError.
lib::errors::Error KindMismatch(const ::admin::Destination& stored, const DestinationPlatform& platform);

// Weekday names to weekdays: each text lower-cased and stripped of white
// space, order and repeats kept; the first unknown one fails with "invalid
// day of the week: <text>" (as lower-cased and stripped). None gives none.
lib::errors::Result<std::vector<::admin::Weekday>> ParseDaysOfWeek(const std::vector<std::string>& names);

// Replaces the destination's export weekdays.
void SetExportWeekdays(::admin::Destination& destination, const std::vector<::admin::Weekday>& days);

// Replaces a list of identifier kinds with the kinds of a filter (an empty
// filter stands for every kind, see IdKindFlagsToProto).
void SetIdKinds(google::protobuf::RepeatedField<int>* field, const std::vector<IDKindFlag>& filter);

// --identifiers-filter; `options` ends the help "Filter identifiers by type.
// Options are: ...". Some platforms show the placeholder misspelt
// "<idenfiers-filter>"; users see that text in the help, so it stays.
enum class FilterPlaceholder { kIdenfiers, kIdentifiers };
lib::cli::BindingBuilder DeclareIdentifiersFilter(lib::cli::Command& c, std::vector<IDKindFlag>* field,
                                                  FilterPlaceholder placeholder, std::string_view options);
// --export-weekdays.
void DeclareExportWeekdays(lib::cli::Command& c, std::vector<std::string>* field);
// --description, optional text.
void DeclareDescription(lib::cli::Command& c, std::optional<std::string>* field);
void DeclareDescription(lib::cli::Command& c, std::string* field);
// <name> of a create.
void DeclareNameArg(lib::cli::Command& c, std::string* field);
// <id> of an update.
void DeclareIdArg(lib::cli::Command& c, int32_t* field);
// --name of an update.
void DeclareNameFlag(lib::cli::Command& c, std::optional<std::string>* field);
void DeclareNameFlag(lib::cli::Command& c, std::string* field);

// GetDestination.
lib::errors::Result<::admin::Destination> ReadDestination(CliContext& ctx, int32_t id);
// CreateDestination, then the stored destination printed in multi-line JSON;
// `created`, when given, receives it.
lib::errors::Error CreateAndPrint(CliContext& ctx, ::admin::Destination destination,
                                  ::admin::Destination* created = nullptr);
// UpdateDestination with the whole destination, then the result printed.
lib::errors::Error UpdateAndPrint(CliContext& ctx, ::admin::Destination destination);

// The create and update leaves of one platform, declared under the `create`
// and `update` groups; each family of platforms lists its own.
struct DestinationLeaves {
  std::string_view platform;
  void (*create)(lib::cli::Command& group, std::string_view name);
  void (*update)(lib::cli::Command& group, std::string_view name);
};

// Declares the leaf whose record is T; platform leaves have no help of their own.
template <typename T>
void DeclarePlatformLeaf(lib::cli::Command& group, std::string_view name) {
  group.Leaf<T, CliContext>(std::string(name), "");
}

// The same, left out of the group's help.
template <typename T>
void DeclareHiddenPlatformLeaf(lib::cli::Command& group, std::string_view name) {
  group.HiddenLeaf<T, CliContext>(std::string(name), "");
}

std::vector<DestinationLeaves> StorageDestinationLeaves();   // s3, gcs, azure
std::vector<DestinationLeaves> OAuthDestinationLeaves();     // tiktok, dv360, cm360, amazon-dsp, meta-ads, google-ads
std::vector<DestinationLeaves> PartnerDestinationLeaves();   // ttd, stackadapt, index-exchange, openx, ...
std::vector<DestinationLeaves> DeliveryDestinationLeaves();  // magnite, pubmatic, microsoft-curate, gam360

// The hidden `start-oauth` group and `finish-oauth` leaf.
void DeclareStartOAuth(lib::cli::Command& destination);
void DeclareFinishOAuth(lib::cli::Command& destination);
// `reset-sync-state` and `test-permissions`, which use the version-1 API.
void DeclareResetSyncState(lib::cli::Command& destination);
void DeclareTestPermissions(lib::cli::Command& destination);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_DESTINATION_DESTINATION_H_
