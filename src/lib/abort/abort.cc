#include "lib/abort/abort.h"

#include "lib/base/no_destructor.h"
#include "lib/context/context.h"

namespace corvane::lib::abort {

const errors::Error& ErrAbortedByUser() {
  return base::MadeOnce([] { return errors::New("operation aborted by user"); });
}

const errors::Error& ErrClientClosedRequest() {
  return base::MadeOnce([] { return errors::Wrap(context::ErrCanceled(), "client closed request"); });
}

}  // namespace corvane::lib::abort
