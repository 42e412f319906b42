#include "lib/oauthx/oauthx.h"

#include "lib/base/no_destructor.h"

namespace corvane::lib::oauthx {

const errors::Error& ErrTokenNotYetAvailable() {
  return base::MadeOnce([] { return errors::New("token not yet available"); });
}

const errors::Error& ErrTokenSourceNotFound() {
  return base::MadeOnce([] { return errors::New("token source not found"); });
}

}  // namespace corvane::lib::oauthx
