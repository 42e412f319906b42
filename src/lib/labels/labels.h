// Resource labels: their errors and the pattern of characters a label may
// not hold.
#ifndef CORVANE_LIB_LABELS_LABELS_H_
#define CORVANE_LIB_LABELS_LABELS_H_

#include <re2/re2.h>

#include "lib/errors/errors.h"

namespace corvane::lib::labels {

const errors::Error& ErrEmptyLabelName();        // "label name is empty"
const errors::Error& ErrTooManyLabels();         // "too many labels"
const errors::Error& ErrRequestFieldNotFound();  // "request field not found in metadata"
const errors::Error& ErrParseNodeID();           // "error parsing node id from operation metadata"
const errors::Error& ErrMemberNodeIDNotFound();  // "member node id not found in operation metadata"

// "[^a-zA-Z0-9_-]+": a run of characters other than ASCII letters, digits, "_" and "-".
const RE2& LabelSanitizePattern();

}  // namespace corvane::lib::labels

#endif  // CORVANE_LIB_LABELS_LABELS_H_
