#include "lib/oauthx/oauthx.h"

#include "lib/base/no_destructor.h"

namespace corvane::lib::oauthx {

const errors::Error& ErrTokenNotYetAvailable() {
  static const base::NoDestructor<errors::Error> err(errors::New("token not yet available"));
  return *err;
}

const errors::Error& ErrTokenSourceNotFound() {
  static const base::NoDestructor<errors::Error> err(errors::New("token source not found"));
  return *err;
}

}  // namespace corvane::lib::oauthx
