#include "lib/oauthx/oauthx.h"

namespace corvane::lib::oauthx {

const errors::Error& ErrTokenNotYetAvailable() {
  static const errors::Error* err = new errors::Error(errors::New("token not yet available"));
  return *err;
}

const errors::Error& ErrTokenSourceNotFound() {
  static const errors::Error* err = new errors::Error(errors::New("token source not found"));
  return *err;
}

}  // namespace corvane::lib::oauthx
