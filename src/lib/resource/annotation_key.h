// The patterns of annotation keys and the field error that reports a key
// that does not follow them. Made at first use and only read afterwards.
// They are applied as searches (RE2::PartialMatch); the first two carry their
// own anchors.
#ifndef CORVANE_LIB_RESOURCE_ANNOTATION_KEY_H_
#define CORVANE_LIB_RESOURCE_ANNOTATION_KEY_H_

#include <re2/re2.h>

#include "lib/validation/validation.h"

namespace corvane::lib::resource::v1 {

// A name: 1 to 63 characters, a letter or digit at both ends, letters,
// digits, "_", "-" and "." between.
const RE2& AnnotationNameMatcher();
// A DNS label: 1 to 63 letters, digits and "-", a letter or digit at both ends.
const RE2& AnnotationLabelMatcher();
// Two of "-", "_", "." in a row, anywhere.
const RE2& RepeatedSeparatorMatcher();

// FIELD_CODE_MALFORMED with "invalid annotation key, annotation key must
// follow <the address of the public description of the key syntax>".
const validation::Error& ErrInvalidAnnotationKey();

}  // namespace corvane::lib::resource::v1

#endif  // CORVANE_LIB_RESOURCE_ANNOTATION_KEY_H_
