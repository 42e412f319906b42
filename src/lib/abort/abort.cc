#include "lib/abort/abort.h"

#include "lib/context/context.h"

namespace corvane::lib::abort {

const errors::Error& ErrAbortedByUser() {
  static const errors::Error* err = new errors::Error(errors::New("operation aborted by user"));
  return *err;
}

const errors::Error& ErrClientClosedRequest() {
  static const errors::Error* err =
      new errors::Error(errors::Wrap(context::ErrCanceled(), "client closed request"));
  return *err;
}

}  // namespace corvane::lib::abort
