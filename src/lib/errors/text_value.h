// The error of a text value that SQL cannot carry.
#ifndef CORVANE_LIB_ERRORS_TEXT_VALUE_H_
#define CORVANE_LIB_ERRORS_TEXT_VALUE_H_

#include "lib/errors/errors.h"

namespace corvane::lib::errors {

// "text value holds a NUL byte": SQL text cannot store a NUL, and a
// PostgreSQL client would cut the value at it. The data-access runtime and
// the filter compiler refuse such a value with this error (compare with Is)
// before any statement is sent.
const Error& ErrNULInText();

}  // namespace corvane::lib::errors

#endif  // CORVANE_LIB_ERRORS_TEXT_VALUE_H_
