// `cleanroom`: the node's clean rooms through the version-0 API. The
// initiator creates one on an audience and invites partners; each invited
// partner takes part with an audience of its own or rejects; the initiator
// changes, ends and archives it.
#include <optional>
#include <string>
#include <vector>

#include "admin/v0/cleanrooms.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/cleanroom/group.h"
#include "cmd/corvane-cli/cli/id_kind_flags.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::cli::KeyValues;
using lib::errors::Error;

constexpr char kIdHelp[] = "Cleanroom unique identifier.";
constexpr char kTraitKeysHelp[] =
    "Comma separated list of trait keys associated with the specified audience. E.g.: [gender,city,favorite_sport, "
    "...].";
constexpr char kIdentifiersHelp[] =
    "Comma separated identifier types. Defaults to all matchable types. Possible values: [email, phone, idfa, gaid, "
    "ipv4, ipv6, tifa, rida, afai, netid, postal_code, id5, utiq].";
constexpr char kAudienceIdHelp[] = "Selected audience identifier.";
constexpr int32_t kDefaultThreshold = 3000;

std::vector<std::string> Thresholds() { return {"0", "50", "3000", "4000", "5000", "7000", "10000"}; }

const WordTable<::cleanroom::CleanroomView>& Views() {
  static const WordTable<::cleanroom::CleanroomView> table = {
      {"basic", ::cleanroom::BASIC},
      {"full", ::cleanroom::FULL},
      {"participants", ::cleanroom::PARTICIPANTS},
  };
  return table;
}

::cleanroom::CleanroomView ViewOf(const std::string& word) {
  const auto* view = Views().Find(word);
  return view ? *view : ::cleanroom::CLEANROOM_VIEW_UNSPECIFIED;
}

const WordTable<::cleanroom::CleanroomState>& InitiatorStates() {
  static const WordTable<::cleanroom::CleanroomState> table = {
      {"error", ::cleanroom::CLEANROOM_STATE_ERRORED},
      {"draft", ::cleanroom::CLEANROOM_STATE_DRAFT},
      {"data_uploading", ::cleanroom::CLEANROOM_STATE_DATA_UPLOADING},
      {"in_progress", ::cleanroom::CLEANROOM_STATE_IN_PROGRESS},
      {"ended", ::cleanroom::CLEANROOM_STATE_ENDED},
      {"ending", ::cleanroom::CLEANROOM_STATE_ENDING},
      {"archived", ::cleanroom::CLEANROOM_STATE_ARCHIVED},
  };
  return table;
}

const WordTable<::cleanroom::ParticipantState>& ParticipantStates() {
  static const WordTable<::cleanroom::ParticipantState> table = {
      {"error", ::cleanroom::PARTICIPANT_STATE_ERRORED},
      {"invited", ::cleanroom::PARTICIPANT_STATE_INVITED},
      {"done", ::cleanroom::PARTICIPANT_STATE_DONE},
      {"rejected", ::cleanroom::PARTICIPANT_STATE_REJECTED},
      {"revoked", ::cleanroom::PARTICIPANT_STATE_REVOKED},
      {"accepted", ::cleanroom::PARTICIPANT_STATE_ACCEPTED},
      {"data_uploading", ::cleanroom::PARTICIPANT_STATE_DATA_UPLOADING},
  };
  return table;
}

template <typename Value, typename Field>
Error ConvertStates(const std::vector<std::string>& words, const WordTable<Value>& table, Field* out) {
  for (const std::string& word : words) {
    const Value* value = table.Find(word);
    if (value == nullptr) return lib::errors::New("unknown cleanroom state");
    out->Add(*value);
  }
  return Error();
}

// The audience a member brings into a clean room.
::admin::CleanroomAudience SelectedAudience(int32_t audience_id, const std::vector<IDKindFlag>& identifiers,
                                            const std::vector<std::string>& trait_keys) {
  ::admin::CleanroomAudience audience;
  audience.set_audience_id(audience_id);
  for (::fabric::IdKind kind : IdKindFlagsToProto(identifiers, /*matchable_only=*/true)) {
    audience.add_identifiers_filter(kind);
  }
  for (const std::string& key : trait_keys) audience.add_primary_traits(key);
  return audience;
}

struct ListCmd {
  pagination::ListOptions list;
  std::string order_by;
  std::optional<int64_t> initiator_id;
  std::optional<std::vector<std::string>> initiator_state, participant_state, report_type, cleanroom_types;
  std::string ownership, name_pattern, view;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("order-by", &order_by)
        .Default("create_time")
        .Help("Sort by name, create time, expire time. Comma separated list of fields. Possible values: [name, "
              "create_time, expire_time, update_time, participant_update_time, is_initiator]. Default order is "
              "ascending. To show descending order add '-' at the beginning of the selection, e.g.'-name'.");
    c.Flag("initiator-id", &initiator_id)
        .Placeholder("<id>")
        .Help("Filter Cleanrooms for a specific initiator by providing the initiator's partner id.");
    c.Flag("initiator-state", &initiator_state)
        .Placeholder("<states>")
        .Help("Filter Cleanrooms that you are the initiator by state. Comma separated list of states. Possible "
              "values: [data_uploading, in_progress, ending, ended, archived].");
    c.Flag("participant-state", &participant_state)
        .Placeholder("<states>")
        .Help("Filter Cleanrooms that you are a participant by state. Comma separated list of states. Possible "
              "values: [invited, accepted, rejected, revoked, data_uploading, done, archived].");
    c.Flag("ownership", &ownership)
        .Default("all")
        .Enum({"initiator", "participant", "all"})
        .Help("Filter Cleanrooms by 'initiator', 'participant' or 'all.'");
    c.Flag("name-pattern", &name_pattern)
        .Placeholder("<pattern>")
        .Help("Filter Cleanrooms where the name contains a pattern.");
    c.Flag("report-type", &report_type)
        .Placeholder("<reports>")
        .Help("Filter Cleanrooms by generated report types. Possible values: [summary, participant, none].");
    c.Flag("cleanroom-types", &cleanroom_types)
        .Help("Comma separated list of cleanroom types, choices are: [analysis,match,prospecting]");
    c.Flag("view", &view)
        .Default("participants")
        .Enum({"basic", "full", "participants"})
        .Help("Specify view of cleanroom: Possible values: [basic, participants, full].");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListCleanroomsRequest req;
    req.set_view(ViewOf(view));
    ::cleanroom::CleanroomFilters* filters = req.mutable_filters();
    filters->set_title_pattern(name_pattern);
    if (initiator_id) filters->set_initiator(std::to_string(*initiator_id));
    if (initiator_state) {
      if (Error err = ConvertStates(*initiator_state, InitiatorStates(), filters->mutable_states())) return err;
    }
    if (order_by == "name") {
      req.set_order_by("cleanroom_title");
    } else if (order_by == "-name") {
      req.set_order_by("-cleanroom_title");
    } else {
      req.set_order_by(order_by);
    }
    if (participant_state) {
      if (Error err = ConvertStates(*participant_state, ParticipantStates(),
                                    filters->mutable_own_participant_states())) {
        return err;
      }
    }
    if (ownership == "initiator") {
      filters->set_membership(::cleanroom::CLEANROOM_MEMBERSHIP_INITIATOR);
    } else if (ownership == "participant") {
      filters->set_membership(::cleanroom::CLEANROOM_MEMBERSHIP_PARTICIPANT);
    } else {
      filters->set_membership(::cleanroom::CLEANROOM_MEMBERSHIP_ALL);
    }
    if (report_type) {
      for (const std::string& word : *report_type) {
        if (word == "summary") {
          filters->add_report_states(::cleanroom::CLEANROOM_REPORT_TYPE_ANALYSIS_AGGREGATE);
        } else if (word == "participant") {
          filters->add_report_states(::cleanroom::CLEANROOM_REPORT_TYPE_ANALYSIS_PAIR);
        } else {
          filters->add_report_states(::cleanroom::CLEANROOM_REPORT_TYPE_UNKNOWN);
        }
      }
    }
    if (cleanroom_types) {
      for (const std::string& word : *cleanroom_types) {
        if (word == "analysis") {
          filters->add_types(::cleanroom::CLEANROOM_TYPE_ANALYSIS);
        } else if (word == "match") {
          filters->add_types(::cleanroom::CLEANROOM_TYPE_MATCH);
        } else if (word == "prospecting") {
          filters->add_types(::cleanroom::CLEANROOM_TYPE_PROSPECTING);
        } else {
          // Any other word asks for both kinds of insight clean rooms.
          filters->add_types(::cleanroom::CLEANROOM_TYPE_ANALYSIS);
          filters->add_types(::cleanroom::CLEANROOM_TYPE_MATCH);
        }
      }
    }
    return ListV0(ctx, list, rpc::v0::ListCleanrooms, req,
                  [](const auto& r) -> auto& { return r.cleanrooms(); });
  }
};

struct GetCmd {
  std::string id, view;
  void Declare(Command& c) {
    c.Arg("id", &id).Help(kIdHelp);
    c.Flag("view", &view)
        .Default("full")
        .Enum({"basic", "full", "participants"})
        .Help("Specify view of Cleanrooms. Possible values: [basic, participants, full].");
  }
  Error Run(CliContext& ctx) {
    ::admin::GetCleanroomRequest req;
    req.set_cleanroom_id(id);
    req.set_view(ViewOf(view));
    return CallAndPrint(ctx, rpc::v0::GetCleanroom, req);
  }
};

// The trait-key maxima of create and update, each sent only when given.
struct CleanroomParam {
  std::optional<int32_t> max_initiator_trait_keys, max_participant_trait_keys;
  void Declare(Command& c) {
    c.Flag("max-initiator-trait-keys", &max_initiator_trait_keys)
        .Placeholder("<max>")
        .Help("Maximum number of trait keys for the initiator.");
    c.Flag("max-participant-trait-keys", &max_participant_trait_keys)
        .Placeholder("<max>")
        .Help("Maximum number of trait keys for the participants.");
  }
  template <typename Message>
  void Apply(Message& m) const {
    if (max_initiator_trait_keys) m.set_max_initiator_trait_keys(*max_initiator_trait_keys);
    if (max_participant_trait_keys) m.set_max_partner_trait_keys(*max_participant_trait_keys);
  }
};

struct CreateCmd {
  std::string name;
  int32_t audience_id = 0;
  std::string id, description, cleanroom_type;
  int32_t duration_in_days = 7;
  std::vector<std::string> trait_keys;
  std::vector<int32_t> participants;
  std::vector<IDKindFlag> matchable_identifiers;
  CleanroomParam param;
  int32_t threshold = kDefaultThreshold;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Friendly name to identify the Cleanroom, e.g.: 'AcmeCo Summer Campaign'.");
    c.Arg("audience-id", &audience_id).Help(kAudienceIdHelp);
    c.Flag("id", &id).Help(
        "This will set the fully qualified Cleanroom name to be <yqw-unique-node-id>-<id>.");
    c.Flag("description", &description).Help("Detailed description of the Cleanroom.");
    c.Flag("cleanroom-type", &cleanroom_type)
        .Default("analysis")
        .Enum({"analysis", "prospecting"})
        .Help("Cleanroom type, default to analysis, choices are: [analysis,prospecting]");
    c.Flag("duration-in-days", &duration_in_days)
        .Default("7")
        .Help("Cleanroom duration in days. Defaults to 7 days. Possible values: [1-7].");
    c.Flag("trait-keys", &trait_keys).Placeholder("<keys>").Help(kTraitKeysHelp);
    c.Flag("participants", &participants)
        .Help("Comma separated list of participants' partner ids to be invited to the Cleanroom.");
    c.Flag("matchable-identifiers", &matchable_identifiers).Placeholder("<identifiers>").Help(kIdentifiersHelp);
    param.Declare(c);
    c.Flag("threshold", &threshold)
        .Default("3000")
        .Enum(Thresholds())
        .Help("Minimum privacy threshold. Defaults to 3000. Possible values: [0, 50, 3000, 4000, 5000, 7000, 10000].");
  }
  Error Run(CliContext& ctx) {
    ::admin::CreateCleanroomRequest req;
    req.set_cleanroom_id(id);
    req.set_cleanroom_title(name);
    req.set_description(description);
    for (int32_t partner : participants) req.add_partner_ids(partner);
    req.set_start(true);
    req.set_duration_in_days(duration_in_days);
    req.set_type(cleanroom_type == "prospecting" ? ::cleanroom::CLEANROOM_TYPE_PROSPECTING
                                                 : ::cleanroom::CLEANROOM_TYPE_ANALYSIS);
    *req.mutable_selected_audience() = SelectedAudience(audience_id, matchable_identifiers, trait_keys);
    param.Apply(req);
    req.set_threshold(threshold);
    return CallAndPrint(ctx, rpc::v0::CreateCleanroom, req);
  }
};

// Invites and removes participants of `room`; the revoked ones are dropped
// from the list as soon as either list is given.
Error ChangeParticipants(::admin::Cleanroom& room, const std::vector<int32_t>& invite,
                         const std::vector<int32_t>& remove) {
  if (invite.empty() && remove.empty()) return Error();
  for (int32_t id : invite) {
    for (int32_t other : remove) {
      if (id == other) return lib::errors::New("cannot invite and remove the same member in the same update");
    }
  }
  std::vector<::admin::Participant> members;
  for (const ::admin::Participant& p : room.participants()) {
    if (p.state() != ::cleanroom::PARTICIPANT_STATE_REVOKED) members.push_back(p);
  }
  auto find = [&](int32_t id) {
    for (auto it = members.begin(); it != members.end(); ++it) {
      if (it->partner_id() == id) return it;
    }
    return members.end();
  };
  for (int32_t id : invite) {
    if (find(id) != members.end()) return lib::errors::New("partner already invited");
    ::admin::Participant invited;
    invited.set_partner_id(id);
    invited.set_state(::cleanroom::PARTICIPANT_STATE_INVITED);
    members.push_back(std::move(invited));
  }
  for (int32_t id : remove) {
    auto it = find(id);
    if (it == members.end()) return lib::errors::New("cannot remove participants not in cleanroom");
    members.erase(it);
  }
  room.clear_participants();
  for (auto& p : members) *room.add_participants() = std::move(p);
  return Error();
}

struct UpdateCmd {
  std::string id;
  std::optional<std::string> name, description;
  std::vector<std::string> trait_keys;
  std::vector<int32_t> participants_to_invite, participants_to_remove;
  std::optional<int32_t> audience_id;
  std::vector<IDKindFlag> matchable_identifiers;
  std::optional<int32_t> duration_in_days;
  CleanroomParam param;
  int32_t threshold = kDefaultThreshold;
  void Declare(Command& c) {
    c.Arg("id", &id).Help(kIdHelp);
    c.Flag("name", &name).Help("Friendly name to identify the Cleanroom.");
    c.Flag("description", &description).Help("Detailed description of the Cleanroom.");
    c.Flag("trait-keys", &trait_keys).Placeholder("<keys>").Help(kTraitKeysHelp);
    c.Flag("participants-to-invite", &participants_to_invite)
        .Placeholder("<participants>")
        .Help("Comma separated list of partcipants' partner ids to be invited to the Cleanroom.");
    c.Flag("participants-to-remove", &participants_to_remove)
        .Placeholder("<participants>")
        .Help("Comma separated list of participants' partner ids to be removed of the Cleanroom.");
    c.Flag("audience-id", &audience_id).Placeholder("<id>").Help(kAudienceIdHelp);
    c.Flag("matchable-identifiers", &matchable_identifiers)
        .Placeholder("<identifiers>")
        .Help("Comma separated identifier types. Possible values: [email, phone, idfa, gaid, ipv4, ipv6, tifa, rida, "
              "afai, netid, postal_code, id5, utiq]");
    c.Flag("duration-in-days", &duration_in_days)
        .Placeholder("<days>")
        .Help("Cleanroom duration in days. Possible values: [1-7].");
    param.Declare(c);
    c.Flag("threshold", &threshold)
        .Default("3000")
        .Enum(Thresholds())
        .Help("Minimum privacy threshold. Possible values: [0, 50, 3000, 4000, 5000, 7000, 10000].");
  }
  Error Run(CliContext& ctx) {
    ::admin::GetCleanroomRequest get;
    get.set_cleanroom_id(id);
    auto room = ctx.Call(rpc::v0::GetCleanroom, get);
    if (!room) return room.error();
    if (audience_id) {
      const ::admin::CleanroomAudience& old = room->selected_audience();
      ::admin::CleanroomAudience audience = SelectedAudience(*audience_id, matchable_identifiers, trait_keys);
      audience.set_submitted(old.submitted());
      audience.set_errored(old.errored());
      *room->mutable_selected_audience() = std::move(audience);
    }
    if (description) room->set_description(*description);
    if (name) room->set_cleanroom_title(*name);
    if (duration_in_days) room->set_duration_in_days(*duration_in_days);
    param.Apply(*room);
    room->set_threshold(threshold);
    if (Error err = ChangeParticipants(*room, participants_to_invite, participants_to_remove)) return err;
    ::admin::UpdateCleanroomRequest req;
    *req.mutable_cleanroom() = std::move(*room);
    req.set_start(true);
    return CallAndPrint(ctx, rpc::v0::UpdateCleanroom, req);
  }
};

// archive, end and reject-invite: the clean room's id, the reply printed.
template <typename Request, const auto& kMethod>
struct ByIdCmd {
  std::string id;
  void Declare(Command& c) { c.Arg("id", &id).Help(kIdHelp); }
  Error Run(CliContext& ctx) {
    Request req;
    req.set_cleanroom_id(id);
    return CallAndPrint(ctx, kMethod, req);
  }
};

struct ParticipateCmd {
  std::string id;
  int32_t audience_id = 0;
  std::vector<std::string> trait_keys;
  std::vector<IDKindFlag> matchable_identifiers;
  void Declare(Command& c) {
    c.Arg("id", &id).Help(kIdHelp);
    c.Arg("audience-id", &audience_id).Help(kAudienceIdHelp);
    c.Flag("trait-keys", &trait_keys).Placeholder("<keys>").Help(kTraitKeysHelp);
    c.Flag("matchable-identifiers", &matchable_identifiers).Help(kIdentifiersHelp);
  }
  Error Run(CliContext& ctx) {
    ::admin::CleanroomDataUploadRequest req;
    req.set_cleanroom_id(id);
    *req.mutable_selected_audience() = SelectedAudience(audience_id, matchable_identifiers, trait_keys);
    return CallAndPrint(ctx, rpc::v0::CleanroomDataUpload, req);
  }
};

struct ShareResultCmd {
  std::string id;
  int32_t partner_id = 0;
  std::string source_audience_name;
  KeyValues trait_key_rename_map;
  void Declare(Command& c) {
    c.Arg("cleanroom-name", &id).Help(kIdHelp);
    c.Arg("participant-name", &partner_id).Help("Partner's identifier with whom to share the result with");
    c.Arg("source-audience-name", &source_audience_name).Help("Source audience name shared with the partner.");
    c.Flag("trait-key-rename-map", &trait_key_rename_map)
        .Help("A map of trait key names, it is a list of ';' separated <key>=<value>, where <key> is the name of the "
              "trait key to share with the partner from your report, <value> is the trait key name received at the "
              "partner side.");
  }
  Error Run(CliContext& ctx) {
    ::admin::ShareCleanroomResultRequest req;
    req.set_cleanroom_id(id);
    req.set_partner_id(partner_id);
    ::admin::CleanroomResultMetadata* metadata = req.mutable_metadata();
    metadata->set_source_audience_name(source_audience_name);
    for (const auto& [original, renamed] : trait_key_rename_map.entries) {
      auto* mapping = metadata->add_trait_key_mappings();
      mapping->set_original_trait_key(original);
      mapping->set_renamed_trait_key(renamed);
    }
    return CallAndPrint(ctx, rpc::v0::ShareCleanroomResult, req);
  }
};

}  // namespace

void DeclareCleanroom(Command& root) {
  Command& group = root.Group("cleanroom", "Cleanroom commands");
  group.Leaf<ListCmd, CliContext>("list", "List all Cleanrooms.");
  group.Leaf<GetCmd, CliContext>("get", "Get a specified Cleanroom.");
  group.Leaf<CreateCmd, CliContext>("create", "Create a Cleanroom.");
  group.Leaf<UpdateCmd, CliContext>("update", "Update a specified Cleanroom.");
  group.Leaf<ByIdCmd<::admin::ArchiveCleanroomRequest, rpc::v0::ArchiveCleanroom>, CliContext>(
      "archive", "Archives an ended Cleanroom.");
  group.Leaf<ByIdCmd<::admin::CloseCleanroomRequest, rpc::v0::CloseCleanroom>, CliContext>(
      "end", "End a specified Cleanroom.");
  group.Leaf<ByIdCmd<::admin::RejectCleanroomInviteRequest, rpc::v0::RejectCleanroomInvite>, CliContext>(
      "reject-invite", "Reject invitation to an Cleanroom.");
  group.Leaf<ParticipateCmd, CliContext>("participate", "Participate in an Cleanroom.");
  group.HiddenLeaf<ShareResultCmd, CliContext>("share-cleanroom-result", "Share cleanroom result");
}

}  // namespace corvane::cli::commands
