// Values the clean-room service builds once and shares: the filter compilers
// of the clean-room and member lists, and the errors and member names it
// takes over from the resource package (the same values).
#ifndef CORVANE_SERVICE_CLEANROOM_INTERNAL_INTERNAL_H_
#define CORVANE_SERVICE_CLEANROOM_INTERNAL_INTERNAL_H_

#include "lib/errors/errors.h"
#include "lib/filtering/compiler.h"
#include "service/cleanroom/resource/resource.h"

namespace corvane::service::cleanroom::internal {

using resource::ErrCleanroomNotDraftOrUploading;
using resource::ErrCleanroomNotFound;
using resource::ErrCleanroomNotInProgress;
using resource::ErrInitiatorOnly;
using resource::ErrMemberNotFound;
using resource::ErrMemberNotInvited;
using resource::ErrOwnerCannotAccept;
using resource::ErrParticipantNotFound;
using resource::ErrParticipantStateNotAcceptedOrUploading;
using resource::ErrResultAlreadyShared;
using resource::ErrResultNotFound;
using resource::ErrResultUnderThreshold;
using resource::ErrSourceAudienceNameRequired;
using resource::ErrTraitKeyNotFound;
using resource::ErrUnspecifiedView;

using resource::ErrInvalidMemberID;
using resource::ErrInvalidMemberName;
using resource::MemberResource;
using resource::MemberUUIDResource;

// The clean-room list's filter (PostgreSQL). Its statement must offer the
// columns of "cleanrooms" and "participants" under those table names and an
// array of result type texts under the name "result_types".
const lib::filtering::Compiler& CleanroomFilterCompiler();

// The member list's filter (PostgreSQL), over the table "members".
const lib::filtering::Compiler& MemberFilterCompiler();

// "Contributed data below the minimum threshold" (no status code).
const lib::errors::Error& ErrContributedDataBelowThreshold();

}  // namespace corvane::service::cleanroom::internal

#endif  // CORVANE_SERVICE_CLEANROOM_INTERNAL_INTERNAL_H_
