// Errors of work that ended because someone asked it to stop.
#ifndef CORVANE_LIB_ABORT_ABORT_H_
#define CORVANE_LIB_ABORT_ABORT_H_

#include "lib/errors/errors.h"

namespace corvane::lib::abort {

// "operation aborted by user": the user declined to go on.
const errors::Error& ErrAbortedByUser();
// "client closed request: context canceled": the caller went away. Its chain
// holds context::ErrCanceled(), so a test for cancellation matches it.
const errors::Error& ErrClientClosedRequest();

}  // namespace corvane::lib::abort

#endif  // CORVANE_LIB_ABORT_ABORT_H_
