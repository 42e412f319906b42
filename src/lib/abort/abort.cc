#include "lib/abort/abort.h"

#include "lib/base/no_destructor.h"
#include "lib/context/context.h"

namespace corvane::lib::abort {

const errors::Error& ErrAbortedByUser() {
  static const base::NoDestructor<errors::Error> err(errors::New("operation aborted by user"));
  return *err;
}

const errors::Error& ErrClientClosedRequest() {
  static const base::NoDestructor<errors::Error> err(errors::Wrap(context::ErrCanceled(), "client closed request"));
  return *err;
}

}  // namespace corvane::lib::abort
