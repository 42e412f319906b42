// `alpha cleanroom`: insights and prospecting clean rooms through the
// version-1 API: create, participate or reject, change the lifetime, close,
// archive, and share a result under renamed trait keys.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/cleanroom/group.h"
#include "lib/idtype/idtype.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::cli::KeyValues;
using lib::errors::Error;

// Seven days, the lifetime of a clean room created without --duration.
constexpr int64_t kDefaultDurationSeconds = 604800;

constexpr char kDurationHelp[] = "Duration in seconds of cleanroom, cannot be more than 604800 (7 days)";
constexpr char kAudienceNameHelp[] =
    "Selected the audience name to be used in this cleanroom. If nothing is passed then the entire universe is "
    "assuemd.";
constexpr char kTraitKeysHelp[] =
    "Comma separated list of trait keys associated with the specified audience. E.g.: [gender,city,favorite_sport, "
    "...].";

v1::CleanroomView View(const std::string& name) {
  if (name == "full") return v1::CLEANROOM_VIEW_FULL;
  if (name == "participants") return v1::CLEANROOM_VIEW_PARTICIPANTS;
  if (name == "sensitive") return v1::CLEANROOM_VIEW_SENSITIVE;
  return v1::CLEANROOM_VIEW_BASIC;
}

// The given prefixes as typed; none given: every matchable kind of the
// identifier registry, in registry order.
std::vector<std::string> IdentifierPrefixes(const std::vector<std::string>& given) {
  if (!given.empty()) return given;
  std::vector<std::string> prefixes;
  for (const auto& kind : lib::idtype::DefaultRegistry().All()) {
    if (kind.Matchable()) prefixes.push_back(kind.Prefix());
  }
  return prefixes;
}

// The audience, traits and prefixes that creating and participating share.
struct AudienceChoice {
  std::string audience_name;
  std::vector<std::string> trait_keys;
  std::vector<std::string> identifier_types;

  void Declare(Command& c, const char* identifier_types_help) {
    c.Flag("audience-name", &audience_name).Help(kAudienceNameHelp);
    c.Flag("trait-keys", &trait_keys).Placeholder("<keys>").Help(kTraitKeysHelp);
    c.Flag("identifier-types", &identifier_types).Help(identifier_types_help);
  }

  // Sets the request's audience choice (the universe without a name),
  // traits and identifier prefixes.
  template <typename Request>
  void Fill(Request& req) const {
    if (!audience_name.empty()) {
      req.set_audience_name(audience_name);
    } else {
      req.set_universe(true);
    }
    for (const std::string& key : trait_keys) req.add_traits(key);
    for (std::string& prefix : IdentifierPrefixes(identifier_types)) req.add_identifier_prefixes(std::move(prefix));
  }
};

struct CleanroomGetCmd {
  std::string name, view;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Cleanroom unique name.");
    c.Flag("view", &view).Default("full").Enum({"basic", "full", "participants", "sensitive"});
  }
  Error Run(CliContext& ctx) {
    v1::GetCleanroomRequest req;
    req.set_name(name);
    req.set_view(View(view));
    return CallAndPrint(ctx, rpc::v1::GetCleanroom, req);
  }
};

struct CleanroomListCmd {
  std::string view;
  int32_t page_size = 0;
  std::string page_token, order_by, filter;
  int32_t skip = 0;
  void Declare(Command& c) {
    c.Flag("view", &view).Default("basic").Enum({"basic", "full"});
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("order-by", &order_by)
        .Help("Supported fields: name, display_name, create_time. ex: display_name, update_time desc");
    c.Flag("filter", &filter)
        .Help("Filter cleanrooms according to AIP-160. Supported fields: name, display_name, create_time, "
              "update_time, expire_time, type, state, is_archived, initiator, participant_state, participant_role, "
              "and result_type. ex: state=ACTIVE AND participant_state=RUNNING OR "
              "result_type:INSIGHTS_PAIR_SHARED");
    c.Flag("skip", &skip);
  }
  Error Run(CliContext& ctx) {
    v1::ListCleanroomsRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_filter(filter);
    req.set_order_by(order_by);
    req.set_view(View(view));
    req.set_skip(skip);
    return CallAndPrint(ctx, rpc::v1::ListCleanrooms, req);
  }
};

// `create insights` and `create prospecting`: they differ only in the type
// and in which configuration member is set.
template <v1::Cleanroom::Type kType>
struct CleanroomCreateCmd {
  std::string display_name;
  std::vector<std::string> partners;
  AudienceChoice audience;
  std::string description;
  std::optional<int64_t> duration;
  std::optional<int32_t> threshold;
  bool validate_only = false;
  std::string id;
  int32_t max_initiator_trait_keys = 0;
  int32_t max_participant_trait_keys = 0;

  void Declare(Command& c) {
    c.Arg("display_name", &display_name).Help("Display name of cleanroom");
    c.Arg("partners", &partners).Help("Partners of cleanroom");
    audience.Declare(c, "Comma separated identifier prefixes. Defaults to all matchable identifiers. E.g.: [e,p, ...]");
    c.Flag("description", &description).Help("Description of cleanroom");
    c.Flag("duration", &duration).Help(kDurationHelp);
    c.Flag("threshold", &threshold).Help("Threshold of cleanroom");
    c.Flag("validate-only", &validate_only).Default("false").Help("If true, the request is validated but not executed.");
    c.Flag("id", &id).Help("ID of cleanroom, if set, the cleanroom name will be 'cleanrooms/<id>'");
    c.Flag("max-initiator-trait-keys", &max_initiator_trait_keys).Help("Maximum number of trait keys for initiator");
    c.Flag("max-participant-trait-keys", &max_participant_trait_keys)
        .Help("Maximum number of trait keys for participants");
  }

  Error Run(CliContext& ctx) {
    v1::CreateCleanroomRequest req;
    req.set_cleanroom_id(id);
    v1::Cleanroom* room = req.mutable_cleanroom();
    room->set_display_name(display_name);
    room->set_description(description);
    room->set_type(kType);
    room->mutable_ttl()->set_seconds(duration.value_or(kDefaultDurationSeconds));
    v1::Cleanroom::Config* config = room->mutable_config();
    config->set_threshold(threshold.value_or(0));
    if constexpr (kType == v1::Cleanroom::INSIGHTS) {
      config->mutable_insights_config()->set_max_initiator_trait_keys(max_initiator_trait_keys);
      config->mutable_insights_config()->set_max_participant_trait_keys(max_participant_trait_keys);
    } else {
      config->mutable_prospecting_config()->set_max_initiator_trait_keys(max_initiator_trait_keys);
      config->mutable_prospecting_config()->set_max_participant_trait_keys(max_participant_trait_keys);
    }
    for (const std::string& partner : partners) room->add_participants()->set_partner(partner);
    req.set_validate_only(validate_only);
    audience.Fill(req);
    return CallAndPrint(ctx, rpc::v1::CreateCleanroom, req);
  }
};

// Reads the clean room (basic view) and sends it back with a new lifetime,
// which replaces an expiry time.
struct CleanroomUpdateCmd {
  std::string name;
  int64_t duration = 0;
  bool validate_only = false;
  void Declare(Command& c) {
    c.Arg("cleanroom-name", &name);
    c.Arg("duration", &duration).Help(kDurationHelp);
    c.Flag("validate-only", &validate_only).Default("false");
  }
  Error Run(CliContext& ctx) {
    v1::GetCleanroomRequest get;
    get.set_name(name);
    get.set_view(v1::CLEANROOM_VIEW_BASIC);
    auto room = ctx.Call(rpc::v1::GetCleanroom, get);
    if (!room) return room.error();
    // The lifetime is whole seconds: the fetched fraction goes too.
    room->mutable_ttl()->set_seconds(duration);
    room->mutable_ttl()->set_nanos(0);
    v1::UpdateCleanroomRequest req;
    *req.mutable_cleanroom() = std::move(*room);
    req.set_validate_only(validate_only);
    return CallAndPrint(ctx, rpc::v1::UpdateCleanroom, req);
  }
};

struct CleanroomParticipateCmd {
  std::string name;
  AudienceChoice audience;
  void Declare(Command& c) {
    c.Arg("name", &name);
    audience.Declare(c, "Comma separated identifier prefixes. Defaults to all Matchable identifiers. E.g.: [e,p, ...]");
  }
  Error Run(CliContext& ctx) {
    v1::ParticipateCleanroomRequest req;
    req.set_name(name);
    audience.Fill(req);
    return CallAndPrint(ctx, rpc::v1::ParticipateCleanroom, req);
  }
};

// close, archive and reject-invite: one request with the name.
template <typename Request, const auto& kMethod>
struct CleanroomNameCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("cleanroom-name", &name); }
  Error Run(CliContext& ctx) {
    Request req;
    req.set_name(name);
    return CallAndPrint(ctx, kMethod, req);
  }
};

struct CleanroomShareResultCmd {
  std::string name, with_partner, source_audience_name;
  KeyValues trait_key_mappings;
  void Declare(Command& c) {
    c.Arg("cleanroom-name", &name);
    c.Arg("with-partner", &with_partner).Help("Partner to share the cleanroom result");
    c.Arg("source-audience-name", &source_audience_name)
        .Help("Name of the source audience, this is used to rename the audience name in the shared report");
    c.Flag("trait-key-mappings", &trait_key_mappings)
        .Help("A map of trait key names, it is a list of ';' separated <key>=<value>, where <key> is the name of the "
              "trait key to share with the partner from your report, <value> is the trait key name received at the "
              "partner side.");
  }
  Error Run(CliContext& ctx) {
    v1::ShareCleanroomResultRequest req;
    req.set_name(name);
    req.set_shared_with_partner(with_partner);
    auto* insights = req.mutable_metadata()->mutable_insights_result_metadata();
    insights->set_source_audience_name(source_audience_name);
    for (const auto& [original, renamed] : trait_key_mappings.entries) {
      auto* mapping = insights->add_trait_key_mappings();
      mapping->set_original_trait_key(original);
      mapping->set_renamed_trait_key(renamed);
    }
    return CallAndPrint(ctx, rpc::v1::ShareCleanroomResult, req);
  }
};

}  // namespace

void DeclareAlphaCleanroom(Command& alpha) {
  Command& group = alpha.Group("cleanroom", "Cleanroom commands.");
  group.Leaf<CleanroomGetCmd, CliContext>("get", "Get a specified Cleanroom.");
  group.Leaf<CleanroomListCmd, CliContext>("list", "List Cleanrooms.");
  Command& create = group.Group("create", "Create a cleanroom");
  create.Leaf<CleanroomCreateCmd<v1::Cleanroom::INSIGHTS>, CliContext>("insights", "Create an insights cleanroom");
  create.Leaf<CleanroomCreateCmd<v1::Cleanroom::PROSPECTING>, CliContext>("prospecting",
                                                                          "Create a prospecting cleanroom");
  group.Leaf<CleanroomUpdateCmd, CliContext>("update", "Update a cleanroom");
  group.Leaf<CleanroomParticipateCmd, CliContext>("participate", "Participate a cleanroom");
  group.Leaf<CleanroomNameCmd<v1::CloseCleanroomRequest, rpc::v1::CloseCleanroom>, CliContext>(
      "close", "Close a cleanroom");
  group.Leaf<CleanroomNameCmd<v1::ArchiveCleanroomRequest, rpc::v1::ArchiveCleanroom>, CliContext>(
      "archive", "Archive a cleanroom");
  group.Leaf<CleanroomNameCmd<v1::RejectCleanroomInviteRequest, rpc::v1::RejectCleanroomInvite>, CliContext>(
      "reject-invite", "Reject an invitation to a cleanroom");
  group.Leaf<CleanroomShareResultCmd, CliContext>("share-cleanroom-result", "Share the result of a cleanroom");
}

}  // namespace corvane::cli::commands
