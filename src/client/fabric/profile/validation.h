// Validation of the profiles and events of a push.
//
// Every rule runs on every record and every failure is collected: the
// result is one error listing each failed field with its path and a fixed
// message. Beside the field errors, each failure also yields a `FieldDebug`
// record whose path names the failing input field in the terms of the
// pipeline's per-field statistics ("identifier", "trait[3]", "event_type").
#ifndef CORVANE_CLIENT_FABRIC_PROFILE_VALIDATION_H_
#define CORVANE_CLIENT_FABRIC_PROFILE_VALIDATION_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fabric/profile.pb.h"
#include "lib/errors/errors.h"
#include "lib/validation/validation.h"

namespace corvane::client::fabric::profile {

namespace errors = corvane::lib::errors;
namespace validation = corvane::lib::validation;

// One failure of a record: the offending value (or a text that describes
// it), the reason, and the input-field path.
struct FieldDebug {
  std::string value;
  std::string reason;
  std::string path;

  friend bool operator==(const FieldDebug&, const FieldDebug&) = default;
};

// The field errors and debug records of one record.
struct ValidationResult {
  std::vector<FieldDebug> debug;
  validation::Errors errs;
};

// Validates an event (non-empty event type) or a profile. `skip_id` skips
// the rule on the record's own identifier (neighbour identifiers are still
// checked). No error when nothing failed; otherwise the field-error list,
// whose text is ": fields: [...]".
errors::Error ValidateFabricProfile(const ::fabric::Profile& profile, bool skip_id);

ValidationResult validateProfile(const ::fabric::Profile& profile, bool skip_id);
ValidationResult validateEvent(const ::fabric::Profile& profile, bool skip_id);

// The identifier parsed with the default registry; on failure one entry
// "id" with the parser's text.
validation::Errors validateProfileID(std::string_view id);
// The rules of one neighbour, trait or property, with paths relative to it.
validation::Errors validateNeighborWithAcc(const ::fabric::Neighbor& neighbor, std::string_view profile_id);
validation::Errors validateTraitWithAcc(const ::fabric::Trait& trait);
validation::Errors validatePropWithAcc(const ::fabric::Property& prop);

// The platform's hidden trait key, "oevs": counted and checked for
// duplicates, but its key and value are not validated.
bool IsPlatformHiddenTrait(std::string_view key);

// The kinds of indexed input-field paths: "neighbor[%d]", "trait[%d]",
// "property[%d]".
enum class ListKind { kNeighbor, kTrait, kProperty };
inline constexpr size_t kIndexedPaths = 64;
// The path of entry `i`; the first kIndexedPaths of each kind are made once,
// later ones are formatted into `scratch`.
std::string_view indexedPath(ListKind kind, size_t i, std::string& scratch);

// Counts UTF-8 characters; each byte that does not begin a valid sequence
// counts as one.
size_t RuneCount(std::string_view text);

}  // namespace corvane::client::fabric::profile

#endif  // CORVANE_CLIENT_FABRIC_PROFILE_VALIDATION_H_
