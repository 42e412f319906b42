#include "service/cleanroom/resource/resource.h"

#include "lib/setup/slot.h"

namespace corvane::service::cleanroom::resource {
namespace {

using lib::errors::Code;
using lib::resource::v1::MustResourceName;

constexpr const char* kShortID = "[a-z][a-z0-9-]{2,63}";
constexpr const char* kUUID4 = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

Error Coded(Error err, Code code) { return lib::errors::WithCode(std::move(err), code); }
Error Coded(std::string text, Code code) { return Coded(lib::errors::New(std::move(text)), code); }

struct Values {
  ResourceName member, member_uuid, cleanroom, participant;
  Error member_not_found, invalid_member_id, invalid_member_name, cleanroom_not_found, invalid_cleanroom_id,
      invalid_cleanroom_description, invalid_cleanroom_title, invalid_cleanroom_name, missing_participants,
      too_many_participants, invalid_max_trait_keys, unspecified_view, invalid_expire_time, initiator_only,
      result_not_found, result_under_threshold, result_already_shared, invalid_share_participant,
      trait_key_not_found, source_audience_name_required, owner_cannot_accept, member_not_invited,
      cleanroom_not_in_progress, participant_state_not_accepted_or_uploading,
      cleanroom_not_draft_or_uploading, participant_not_found, invalid_source_data_table_name;
};

std::unique_ptr<const Values> Build();

constinit lib::setup::Slot<Values> values("cleanroom/resource", Build);

}  // namespace

namespace {

std::unique_ptr<const Values> Build() {
  auto v = std::make_unique<Values>();
  v->member = MustResourceName("members", kShortID);
  v->member_uuid = MustResourceName("members", kUUID4);
  v->member_not_found = Coded("member not found", Code::kNotFound);
  v->invalid_member_id = Coded(
      lib::errors::New("invalid Member's identifier, it must match '{}'", v->member->IDPattern()),
      Code::kInvalidArgument);
  v->invalid_member_name = Coded(
      lib::errors::New("invalid Member's resource name, it must match '{}'", v->member->NamePattern()),
      Code::kInvalidArgument);
  v->cleanroom = MustResourceName("cleanrooms", std::string("(") + kShortID + "|" + kUUID4 + ")");
  v->participant = MustResourceName("participants", "[1-9][0-9]{0,19}");
  v->cleanroom_not_found = Coded("cleanroom not found", Code::kNotFound);
  v->invalid_cleanroom_id = Coded(
      lib::errors::New("invalid Cleanroom's identifier, it must match '{}'", v->cleanroom->IDPattern()),
      Code::kInvalidArgument);
  v->invalid_cleanroom_description = Coded("invalid Cleanroom description", Code::kInvalidArgument);
  v->invalid_cleanroom_title = Coded("invalid Cleanroom Cleanroom Title", Code::kInvalidArgument);
  v->invalid_cleanroom_name = Coded(
      lib::errors::New("invalid Cleanroom's resource name, it must match '{}'", v->cleanroom->NamePattern()),
      Code::kInvalidArgument);
  v->missing_participants = Coded("missing participants", Code::kInvalidArgument);
  v->too_many_participants = Coded("too many participants", Code::kInvalidArgument);
  v->invalid_max_trait_keys = Coded("invalid maximum trait keys", Code::kInvalidArgument);
  v->unspecified_view = Coded("unspecified view", Code::kInvalidArgument);
  v->invalid_expire_time =
      Coded("expire time should be in future but no more than 7 days", Code::kInvalidArgument);
  v->initiator_only = Coded("cleanroom operation reserved for initiator only", Code::kPermissionDenied);
  v->result_not_found = Coded("cleanroom result not found", Code::kNotFound);
  v->result_under_threshold = Coded("cleanroom result under threshold", Code::kInvalidArgument);
  v->result_already_shared = Coded("cleanroom result already shared", Code::kInvalidArgument);
  v->invalid_share_participant =
      Coded("invalid participant to share cleanroom result with", Code::kInvalidArgument);
  v->trait_key_not_found = Coded("trait key not found in cleanroom result", Code::kNotFound);
  v->source_audience_name_required = Coded("source audience name required", Code::kInvalidArgument);
  v->owner_cannot_accept = Coded("owner cannot accept cleanroom", Code::kPermissionDenied);
  v->member_not_invited = Coded("member not invited", Code::kPermissionDenied);
  v->cleanroom_not_in_progress = Coded("cleanroom state must be in progress", Code::kNotFound);
  v->participant_state_not_accepted_or_uploading =
      Coded("participant state must be accepted or in the data uploading state", Code::kNotFound);
  v->cleanroom_not_draft_or_uploading =
      Coded("cleanroom state must be draft or in the data uploading state", Code::kNotFound);
  v->participant_not_found = Coded("participant not found", Code::kNotFound);
  v->invalid_source_data_table_name = Coded("invalid source data table name", Code::kInvalidArgument);
  return v;
}

}  // namespace

const ResourceName& MemberResource() { return values.Get().member; }
const ResourceName& MemberUUIDResource() { return values.Get().member_uuid; }
const ResourceName& CleanroomResource() { return values.Get().cleanroom; }
const ResourceName& ParticipantResource() { return values.Get().participant; }

const Error& ErrMemberNotFound() { return values.Get().member_not_found; }
const Error& ErrInvalidMemberID() { return values.Get().invalid_member_id; }
const Error& ErrInvalidMemberName() { return values.Get().invalid_member_name; }
const Error& ErrCleanroomNotFound() { return values.Get().cleanroom_not_found; }
const Error& ErrInvalidCleanroomID() { return values.Get().invalid_cleanroom_id; }
const Error& ErrInvalidCleanroomDescription() { return values.Get().invalid_cleanroom_description; }
const Error& ErrInvalidCleanroomTitle() { return values.Get().invalid_cleanroom_title; }
const Error& ErrInvalidCleanroomName() { return values.Get().invalid_cleanroom_name; }
const Error& ErrMissingParticipants() { return values.Get().missing_participants; }
const Error& ErrTooManyParticipants() { return values.Get().too_many_participants; }
const Error& ErrInvalidMaxTraitKeys() { return values.Get().invalid_max_trait_keys; }
const Error& ErrUnspecifiedView() { return values.Get().unspecified_view; }
const Error& ErrInvalidExpireTime() { return values.Get().invalid_expire_time; }
const Error& ErrInitiatorOnly() { return values.Get().initiator_only; }
const Error& ErrResultNotFound() { return values.Get().result_not_found; }
const Error& ErrResultUnderThreshold() { return values.Get().result_under_threshold; }
const Error& ErrResultAlreadyShared() { return values.Get().result_already_shared; }
const Error& ErrInvalidShareParticipant() { return values.Get().invalid_share_participant; }
const Error& ErrTraitKeyNotFound() { return values.Get().trait_key_not_found; }
const Error& ErrSourceAudienceNameRequired() { return values.Get().source_audience_name_required; }
const Error& ErrOwnerCannotAccept() { return values.Get().owner_cannot_accept; }
const Error& ErrMemberNotInvited() { return values.Get().member_not_invited; }
const Error& ErrCleanroomNotInProgress() { return values.Get().cleanroom_not_in_progress; }
const Error& ErrParticipantStateNotAcceptedOrUploading() {
  return values.Get().participant_state_not_accepted_or_uploading;
}
const Error& ErrCleanroomNotDraftOrUploading() { return values.Get().cleanroom_not_draft_or_uploading; }
const Error& ErrParticipantNotFound() { return values.Get().participant_not_found; }
const Error& ErrInvalidSourceDataTableName() { return values.Get().invalid_source_data_table_name; }

}  // namespace corvane::service::cleanroom::resource
