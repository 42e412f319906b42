// The clean-room service's resource names and its table of failures, each
// carrying a gRPC status code. Made once, on first use; compared by identity.
#ifndef CORVANE_SERVICE_CLEANROOM_RESOURCE_RESOURCE_H_
#define CORVANE_SERVICE_CLEANROOM_RESOURCE_RESOURCE_H_

#include <memory>

#include "lib/errors/errors.h"
#include "lib/resource/resource.h"

namespace corvane::service::cleanroom::resource {

using Error = lib::errors::Error;
using ResourceName = std::shared_ptr<const lib::resource::v1::RootResourceName>;

const ResourceName& MemberResource();       // members/[a-z][a-z0-9-]{2,63}
const ResourceName& MemberUUIDResource();   // members/<lower-case version-4 UUID>
const ResourceName& CleanroomResource();    // cleanrooms/<short id or version-4 UUID>
const ResourceName& ParticipantResource();  // participants/<1 to 20 digits>

const Error& ErrMemberNotFound();                          // NotFound
const Error& ErrInvalidMemberID();                         // InvalidArgument
const Error& ErrInvalidMemberName();                       // InvalidArgument
const Error& ErrCleanroomNotFound();                       // NotFound
const Error& ErrInvalidCleanroomID();                      // InvalidArgument
const Error& ErrInvalidCleanroomDescription();             // InvalidArgument
const Error& ErrInvalidCleanroomTitle();                   // InvalidArgument
const Error& ErrInvalidCleanroomName();                    // InvalidArgument
const Error& ErrMissingParticipants();                     // InvalidArgument
const Error& ErrTooManyParticipants();                     // InvalidArgument
const Error& ErrInvalidMaxTraitKeys();                     // InvalidArgument
const Error& ErrUnspecifiedView();                         // InvalidArgument
const Error& ErrInvalidExpireTime();                       // InvalidArgument
const Error& ErrInitiatorOnly();                           // PermissionDenied
const Error& ErrResultNotFound();                          // NotFound
const Error& ErrResultUnderThreshold();                    // InvalidArgument
const Error& ErrResultAlreadyShared();                     // InvalidArgument
const Error& ErrInvalidShareParticipant();                 // InvalidArgument
const Error& ErrTraitKeyNotFound();                        // NotFound
const Error& ErrSourceAudienceNameRequired();              // InvalidArgument
const Error& ErrOwnerCannotAccept();                       // PermissionDenied
const Error& ErrMemberNotInvited();                        // PermissionDenied
const Error& ErrCleanroomNotInProgress();                  // NotFound
const Error& ErrParticipantStateNotAcceptedOrUploading();  // NotFound
const Error& ErrCleanroomNotDraftOrUploading();            // NotFound
const Error& ErrParticipantNotFound();                     // NotFound
const Error& ErrInvalidSourceDataTableName();              // InvalidArgument

}  // namespace corvane::service::cleanroom::resource

#endif  // CORVANE_SERVICE_CLEANROOM_RESOURCE_RESOURCE_H_
