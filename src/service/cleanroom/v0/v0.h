// The clean-room service's version-0 package: the resource names and errors
// it takes over from the resource package (the same values, so identity
// comparisons hold across both) and its own field errors.
#ifndef CORVANE_SERVICE_CLEANROOM_V0_V0_H_
#define CORVANE_SERVICE_CLEANROOM_V0_V0_H_

#include "lib/validation/validation.h"
#include "service/cleanroom/resource/resource.h"

namespace corvane::service::cleanroom::v0 {

using resource::CleanroomResource;
using resource::MemberResource;
using resource::MemberUUIDResource;

using resource::ErrCleanroomNotFound;
using resource::ErrInitiatorOnly;
using resource::ErrInvalidCleanroomDescription;
using resource::ErrInvalidCleanroomID;
using resource::ErrInvalidCleanroomName;
using resource::ErrInvalidCleanroomTitle;
using resource::ErrInvalidExpireTime;
using resource::ErrInvalidMaxTraitKeys;
using resource::ErrInvalidMemberID;
using resource::ErrInvalidMemberName;
using resource::ErrInvalidShareParticipant;
using resource::ErrInvalidSourceDataTableName;
using resource::ErrMemberNotFound;
using resource::ErrMemberNotInvited;
using resource::ErrMissingParticipants;
using resource::ErrOwnerCannotAccept;
using resource::ErrResultAlreadyShared;
using resource::ErrResultNotFound;
using resource::ErrResultUnderThreshold;
using resource::ErrSourceAudienceNameRequired;
using resource::ErrTooManyParticipants;
using resource::ErrUnspecifiedView;

// FIELD_CODE_NOT_FOUND: "Request message is missing".
const lib::validation::Error& RequestMissingError();
// FIELD_CODE_MALFORMED, naming the clean-room name pattern.
const lib::validation::Error& InvalidCleanroomNameError();
// FIELD_CODE_MALFORMED, naming the member name pattern.
const lib::validation::Error& InvalidMemberNameError();

}  // namespace corvane::service::cleanroom::v0

#endif  // CORVANE_SERVICE_CLEANROOM_V0_V0_H_
